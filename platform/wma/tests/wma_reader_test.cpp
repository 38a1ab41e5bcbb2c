// The WMA reader: creation, the "Duration" attribute, delivery and stopping.
#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/testing/testing.h"
#include "platform/wma/wma.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs a program with its standard error discarded; its exit status, or -1.
int runQuiet(const std::vector<std::string>& args) {
    vexa::process::Options options;
    options.err = vexa::process::Output::kDiscard;
    const int code = vexa::process::run(args, options).exitCode;
    // Any negative exit code becomes -1, so callers need to compare only with 0.
    return code < 0 ? -1 : code;
}

// Records what the reader calls back with; stops the delivery after `stopAfter` samples.
struct Recorder {
    // Must stay first: the reader hands back &base, and recorder() casts that pointer back to the
    // whole Recorder.
    WmaCallback base;
    uint64_t bytes = 0;
    int samples = 0;
    int stopAfter = -1;
    // Written on the reader's thread and polled by the test's thread.
    std::atomic<int> endStatuses{0};
    // Each sample adds the current end count, so any sample that arrives after the end makes this
    // nonzero.
    int samplesAfterEnd = 0;
    WmaReader* reader = nullptr;
};

Recorder& recorder(WmaCallback* c) {
    return *reinterpret_cast<Recorder*>(c);
}

int32_t queryInterface(WmaCallback*, const void*, void**) {
    return WMA_E_NOINTERFACE;
}
uint32_t noCount(WmaCallback*) {
    return 0;
}
int32_t onSample(WmaCallback* c, const uint8_t*, uint32_t length, uint64_t) {
    Recorder& r = recorder(c);
    r.samplesAfterEnd += r.endStatuses;
    r.bytes += length;
    // On the stopAfter-th sample this calls Stop from inside the callback, on the reader's own
    // thread, where it only asks the thread to end, and it also refuses the sample.
    if (++r.samples == r.stopAfter) {
        r.reader->table->Stop(r.reader);
        return WMA_E_UNEXPECTED;
    }
    return WMA_S_OK;
}
int32_t onStatus(WmaCallback* c, int32_t status, int32_t, const void*) {
    if (status == WMA_STATUS_END_OF_AUDIO) ++recorder(c).endStatuses;
    return WMA_S_OK;
}
// Slots in table order: QueryInterface, AddRef and Release (both noCount), OnSample, OnStatus.
constexpr WmaCallbackTable kTable = {queryInterface, noCount, noCount, onSample, onStatus};

class WmaReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg"}) {
            if (runQuiet({"which", tool}) != 0) GTEST_SKIP() << tool << " is not installed";
        }
        // The reader library is found under its DLL name, as the host would look for it.
        auto library = vexa::module::load("WMAUDSDK.DLL");
        ASSERT_NE(library, nullptr);
        create_ = reinterpret_cast<WMAudioCreateReaderProc>(
            vexa::module::byName(library, "WMAudioCreateReader"));
        ASSERT_NE(create_, nullptr);
        auto wav = (root_.path() / "a.wav").string();
        wma_ = root_.path() / "a.wma";
        ASSERT_EQ(
            runQuiet({"sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "2", "sine", "440"}), 0);
        ASSERT_EQ(runQuiet({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav, "-c:a", "wmav2",
                            wma_.string()}),
                  0);
    }
    std::u16string wide(const std::filesystem::path& p) {
        std::string w = vexa::fs::toWindows(p);
        return std::u16string(w.begin(), w.end());  // the paths here are ASCII
    }

    vexa::testing::TempRoot root_;
    WMAudioCreateReaderProc create_ = nullptr;
    std::filesystem::path wma_;
};

TEST_F(WmaReaderTest, DeliversCdAudioThenTheEndOnce) {
    // Aggregate initialisation sets base.table to &kTable; every other field keeps its default.
    Recorder r{{&kTable}};
    ASSERT_EQ(create_(wide(wma_).c_str(), &r.base, &r.reader, 0), WMA_S_OK);
    int32_t type = 0;
    uint8_t value[512] = {};
    uint16_t length = sizeof value;
    ASSERT_EQ(r.reader->table->GetAttributeByName(r.reader, u"Duration", &type, value, &length),
              WMA_S_OK);
    EXPECT_EQ(type, WMA_TYPE_QWORD);
    // Only the low four bytes of the eight-byte little-endian value are read; 2000 ms fits in
    // them.
    uint32_t ms = value[0] | value[1] << 8 | value[2] << 16 | uint32_t(value[3]) << 24;
    EXPECT_NEAR(ms, 2000, 100);
    EXPECT_LT(r.reader->table->GetAttributeByName(r.reader, u"Title", &type, value, &length), 0);
    ASSERT_EQ(r.reader->table->Start(r.reader), WMA_S_OK);
    // Polls for up to 500 × 10 ms = 5 s for the end status.
    for (int i = 0; i < 500 && !r.endStatuses; ++i) vexa::sync::sleepMs(10);
    r.reader->table->Release(r.reader);
    EXPECT_EQ(r.endStatuses, 1);
    EXPECT_EQ(r.samplesAfterEnd, 0);
    // 2 s at 44100 Hz stereo 16-bit, give or take the codec's last block.
    EXPECT_NEAR(double(r.bytes), 2 * 44100 * 4, 2048 * 4);
    // The byte count must hold only whole 4-byte stereo frames.
    EXPECT_EQ(r.bytes % 4, 0u);
}

TEST_F(WmaReaderTest, RefusedSampleStopsTheDelivery) {
    Recorder r{{&kTable}};
    r.stopAfter = 2;
    ASSERT_EQ(create_(wide(wma_).c_str(), &r.base, &r.reader, 0), WMA_S_OK);
    ASSERT_EQ(r.reader->table->Start(r.reader), WMA_S_OK);
    EXPECT_EQ(r.reader->table->Stop(r.reader), WMA_S_OK);  // waits for the reader's thread
    // At most two samples, since the second one stops the delivery.
    EXPECT_LE(r.samples, 2);
    EXPECT_EQ(r.endStatuses, 0);
    r.reader->table->Release(r.reader);
}

TEST_F(WmaReaderTest, RefusesWhatIsNotAnAsfFile) {
    std::ofstream(root_.path() / "b.wma") << "not an asf file";
    struct Case {
        std::filesystem::path file;
        int32_t result;
    } cases[] = {
        {root_.path() / "missing.wma", WMA_E_FILE_NOT_FOUND},
        {root_.path() / "b.wma", WMA_E_FAIL},
        {root_.path() / "a.wav", WMA_E_FAIL},
    };
    for (const auto& c : cases) {
        Recorder r{{&kTable}};
        EXPECT_EQ(create_(wide(c.file).c_str(), &r.base, &r.reader, 0), c.result) << c.file;
        EXPECT_EQ(r.reader, nullptr);
    }
}

}  // namespace
