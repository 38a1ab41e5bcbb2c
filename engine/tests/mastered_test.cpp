// Mastered data into files: a plain image file (mode 1 and mode 2 blocks) and an engine image
// file of one data track, each padded to the image's blocks + 150 (at least 300); failures
// leave no file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/image_file.h"
#include "engine/tests/fake_unit.h"
#include "mastering/include/xvmas/xvmas.h"
#include "platform/fs/fs.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

using testing::proc;
namespace fsys = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, because the
// unopened stream yields no characters.
std::string fileText(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh engine session and a source folder holding src/a.txt. master() opens the
// test's one mastering handle, and TearDown closes it if it is still open.
class Mastered : public ::testing::Test {
  protected:
    void SetUp() override {
        // The ASSERT in SetUp stops the test when the engine gives no positive session number.
        session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
        ASSERT_GT(session_, 0);
        fsys::create_directories(root_.path() / "src");
        std::ofstream(root_.path() / "src" / "a.txt") << std::string(5000, 'a');
    }
    void TearDown() override {
        // Tests that close the handle themselves set handle_ back to 0, so it is never closed
        // twice.
        if (handle_ > 0) XvMas_Close(handle_);
    }

    // A handle over one folder and one file (src/a.txt, 5000 bytes unless given).
    void* master(int flags, int size = 5000) {
        // The list and cache files live under the temporary root. The handle is kept in handle_ so
        // that TearDown can close it.
        handle_ = XvMas_Open(flags, 0, fs::toHostDrive(root_.path() / "list").c_str(),
                             fs::toHostDrive(root_.path() / "cache").c_str());
        EXPECT_GT(handle_, 0);
        EXPECT_EQ(XvMas_Folder(handle_, "\\DOCS\\", 16, 0, 0), XVMAS_OK);
        const std::string source = fs::toHostDrive(root_.path() / "src" / "a.txt");
        EXPECT_EQ(XvMas_File(handle_, "\\DOCS\\A.TXT", source.c_str(), 0, size, 0, 0), XVMAS_OK);
        // The engine's master-to-file call takes the mastering handle as a pointer, so the int is
        // widened through intptr_t.
        return reinterpret_cast<void*>(intptr_t(handle_));
    }

    // Masters into `out` and follows the worker to its end, asking it to abort when told.
    int32_t run(int32_t ordinal, void* handle, const fsys::path& out, int32_t trackFlags = 0,
                int32_t abort = 0) {
        // Any result other than XV_STARTED means no worker ran, and it is returned unchanged.
        const int32_t r =
            proc<XvMasterToFileProc>(ordinal)(session_, handle, fs::toHostDrive(out).c_str(),
                                              trackFlags, "LABEL", "PUB", nullptr, "APP", 0);
        if (r != XV_STARTED) return r;
        auto progress = proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS);
        int32_t done = 0, total = 0;
        // Polls every millisecond and passes the abort flag on each poll. Once the state leaves
        // XV_RUNNING, one more call with 0 reads the ended state.
        while (progress(session_, abort, &done, &total) == XV_RUNNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return progress(session_, 0, &done, &total);
    }

    // engine_ is declared first, so it is built before the temporary root and the session and is
    // destroyed after them.
    testing::FakeEngine engine_{{}};
    ::vexa::testing::TempRoot root_;
    int32_t session_ = 0;
    int handle_ = 0;
};

TEST_F(Mastered, PlainImageFileIsTheImagePaddedBy150Blocks) {
    const fsys::path out = root_.path() / "out.iso";
    // 5000 bytes make a volume well under 150 blocks, so the 300-block minimum decides the length.
    ASSERT_EQ(run(XV_ORD_MASTER_TO_ISO, master(XVMAS_UPPER_CASE), out), XV_OK);
    const std::string iso = fileText(out);
    // The plain image is made of 2048-byte mode 1 blocks with no headers.
    ASSERT_EQ(iso.size() % 2048, 0u);
    const size_t blocks = iso.size() / 2048;
    EXPECT_EQ(blocks, 300u);  // a small image: the shortest track
    // ISO 9660 places the primary volume descriptor at block 16: "CD001" at byte 1 and the volume
    // identifier at byte 40.
    EXPECT_EQ(iso.compare(16 * 2048 + 1, 5, "CD001"), 0);
    EXPECT_EQ(iso.compare(16 * 2048 + 40, 5, "LABEL"), 0);
    // Reads the low 16 bits of the little-endian volume space size at byte 80. Every byte from the
    // end of the volume to the end of the file must be zero, because that is the padding.
    const uint32_t volumeBlocks = uint8_t(iso[16 * 2048 + 80]) | uint8_t(iso[16 * 2048 + 81]) << 8;
    EXPECT_EQ(iso.find_first_not_of('\0', size_t(volumeBlocks) * 2048), std::string::npos);
    // The 5000 source bytes must appear as one contiguous run in the image.
    EXPECT_NE(iso.find(std::string(5000, 'a')), std::string::npos);
}

TEST_F(Mastered, Mode2FileHoldsWhole2336ByteBlocks) {
    const fsys::path out = root_.path() / "out.bin";
    // With the XA flag on the handle and track flags 0x100 on the call, the file still has 300
    // blocks, but each block is 2336 bytes.
    ASSERT_EQ(run(XV_ORD_MASTER_TO_ISO, master(XVMAS_UPPER_CASE | XVMAS_XA), out, 0x100), XV_OK);
    const std::string bin = fileText(out);
    ASSERT_EQ(bin.size(), 300u * 2336);
    // The descriptor's data after its 8-byte subheader (submode 0x09).
    EXPECT_EQ(uint8_t(bin[16 * 2336 + 2]), 0x09);
    EXPECT_EQ(bin.compare(16 * 2336 + 8 + 1, 5, "CD001"), 0);
}

TEST_F(Mastered, EngineImageFileOfOneDataTrack) {
    const fsys::path out = root_.path() / "out.xvi";
    ASSERT_EQ(run(XV_ORD_MASTER_TO_IMAGE, master(XVMAS_UPPER_CASE), out), XV_OK);
    Session s;
    std::vector<image::TrackData> data;
    // readLayout fills the session's layout and tracks from the file and gives, for each track,
    // where its data lies.
    ASSERT_EQ(image::readLayout(out, s, &data), XV_OK);
    EXPECT_EQ(s.layout.trackCount, 1);
    EXPECT_TRUE(s.layout.writtenTrackAtOnce);
    EXPECT_EQ(s.tracks[0].mode, 1);
    EXPECT_EQ(s.tracks[0].start, 0);
    EXPECT_EQ(s.tracks[0].length, 300);
    EXPECT_TRUE(image::pregapsAreStandard(s));
    const std::string file = fileText(out);
    // data[0].offset is the byte where the track's blocks begin. The file must end exactly after
    // 300 blocks of 2048 bytes.
    EXPECT_EQ(file.size(), data[0].offset + 300 * 2048);
    EXPECT_EQ(file.compare(data[0].offset + 16 * 2048 + 1, 5, "CD001"), 0);
}

TEST_F(Mastered, AbortEndsWith81AndLeavesNoFile) {
    constexpr int kGigabyte = 1 << 30;
    // A gigabyte source keeps the worker busy long enough that the abort passed on each poll ends
    // it before completion.
    fsys::resize_file(root_.path() / "src" / "a.txt", kGigabyte);
    for (int32_t ordinal : {XV_ORD_MASTER_TO_ISO, XV_ORD_MASTER_TO_IMAGE}) {
        const fsys::path out = root_.path() / "out.img";
        // Both ordinals must end with XV_ABORTED and leave nothing at the output path.
        EXPECT_EQ(run(ordinal, master(XVMAS_UPPER_CASE, kGigabyte), out, 0, 1), XV_ABORTED);
        EXPECT_FALSE(fsys::exists(out));
        // The handle is closed and zeroed here so that the next ordinal's master() opens a fresh
        // one and TearDown closes nothing.
        XvMas_Close(handle_);
        handle_ = 0;
    }
}

// The file gets its name only when it is complete: a process killed while writing leaves no
// partial file under it, and a file already there stays until it is replaced.
TEST_F(Mastered, FileIsNamedOnlyWhenComplete) {
    // 65536 blocks of 2048 bytes (128 MiB) make the write last long enough to be polled while it
    // is in progress.
    constexpr int kBlocks = 64 * 1024;
    fsys::resize_file(root_.path() / "src" / "a.txt", kBlocks * 2048);
    const fsys::path out = root_.path() / "out.iso";
    // A file already at the destination must survive until the finished image replaces it.
    std::ofstream(out) << "earlier image";
    ASSERT_EQ(proc<XvMasterToFileProc>(XV_ORD_MASTER_TO_ISO)(
                  session_, master(XVMAS_UPPER_CASE, kBlocks * 2048), fs::toHostDrive(out).c_str(),
                  0, "LABEL", nullptr, nullptr, nullptr, 0),
              XV_STARTED);
    auto progress = proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS);
    int32_t done = 0, total = 0, state;
    bool seenWhileWriting = false;
    // Polls without sleeping. Whenever some blocks but not all are done, the destination must
    // still read as the earlier text.
    while ((state = progress(session_, 0, &done, &total)) == XV_RUNNING) {
        if (done > 0 && done < total) {
            seenWhileWriting = true;
            EXPECT_EQ(fileText(out), "earlier image");
        }
    }
    ASSERT_EQ(state, XV_OK);
    // Shows that at least one poll landed mid-write; otherwise the check inside the loop never
    // ran.
    EXPECT_TRUE(seenWhileWriting);
    const std::string iso = fileText(out);
    // The image holds the 134217728-byte source, its file-system structures and the 150 padding
    // blocks, so it exceeds (65536 + 150) * 2048 bytes.
    EXPECT_GT(iso.size(), size_t(kBlocks + 150) * 2048);
    EXPECT_EQ(iso.compare(16 * 2048 + 1, 5, "CD001"), 0);
}

TEST_F(Mastered, FailuresLeaveNoFile) {
    const fsys::path out = root_.path() / "out.iso";
    // The output folder "no" does not exist, so the file cannot be created and the run ends with
    // XV_ERR_OUTPUT.
    EXPECT_EQ(run(XV_ORD_MASTER_TO_ISO, master(0), root_.path() / "no" / "x.iso"), XV_ERR_OUTPUT);
    // A handle that is not open: fixing up fails with the library's code.
    EXPECT_EQ(run(XV_ORD_MASTER_TO_ISO, reinterpret_cast<void*>(intptr_t(9999)), out),
              XVMAS_ERR_HANDLE);
    // Neither failure may leave out.iso behind.
    EXPECT_FALSE(fsys::exists(out));
    // Session 77 was never handed out, so the call is refused with XV_ERR_BAD_SESSION.
    EXPECT_EQ(proc<XvMasterToFileProc>(XV_ORD_MASTER_TO_ISO)(77, nullptr, "x", 0, nullptr, nullptr,
                                                             nullptr, nullptr, 0),
              XV_ERR_BAD_SESSION);
}

}  // namespace
}  // namespace vexa::xv
