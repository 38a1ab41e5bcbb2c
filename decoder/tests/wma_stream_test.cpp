// WMA streams through the reader stand-in: ffmpeg's own decode, cut into sectors.
#include "decoder/tests/fixtures.h"
#include "decoder/tests/wav_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vexa::xvwave::test {
namespace {

// Both helpers write their files into the test folder and return paths inside it; a nonzero ffmpeg
// exit fails the test but the path is still returned.
class WmaStreamTest : public FixtureTest {
  protected:
    // Makes a tone WAV of the given length, rate and channels, then has ffmpeg encode it to wmav2
    // at 128 kbit/s under the given name.
    std::filesystem::path makeWma(const std::string& name, double seconds, int rate, int channels) {
        auto wav = makeToneWav(folder(), name + ".wav", seconds, rate, channels);
        EXPECT_EQ(run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(), "-c:a",
                       "wmav2", "-b:a", "128k", path(name).string()}),
                  0);
        return path(name);
    }
    // ffmpeg's decode at 44100 Hz, in the file's own channels.
    Bytes ffmpegDecode(const std::filesystem::path& wma, int channels = 2) {
        // The raw output is named after the WMA file plus ".pcm", so reference decodes of
        // different files do not overwrite each other.
        auto pcm = path(wma.filename().string() + ".pcm");
        // Raw signed 16-bit little-endian output, resampled to 44100 Hz, with the channel count
        // taken from the argument.
        EXPECT_EQ(run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wma.string(), "-f",
                       "s16le", "-ar", "44100", "-ac", std::to_string(channels), pcm.string()}),
                  0);
        return readFile(pcm);
    }
};

// Mono samples as stereo frames, the same sample on both sides.
Bytes onBothSides(const Bytes& mono) {
    // Each 2-byte sample is written twice: bytes [a b] become [a b a b]. A lone trailing byte is
    // dropped.
    Bytes stereo;
    for (size_t i = 0; i + 1 < mono.size(); i += 2)
        stereo.insert(stereo.end(), {mono[i], mono[i + 1], mono[i], mono[i + 1]});
    return stereo;
}

// Reads both buffers as 16-bit samples over their first `bytes` bytes and returns the largest
// absolute difference. For example, samples 100 and 98 give 2. It returns 0 when `bytes` is under
// 2, and both buffers must hold at least `bytes` bytes.
int maxSampleDifference(const Bytes& a, const Bytes& b, size_t bytes) {
    int worst = 0;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        int16_t x, y;
        std::memcpy(&x, &a[i], 2);
        std::memcpy(&y, &b[i], 2);
        worst = std::max(worst, std::abs(int(x) - int(y)));
    }
    return worst;
}

TEST_F(WmaStreamTest, MatchesFfmpegWithinRoundingThenZeros) {
    requireTools({"sox", "ffmpeg"});
    // One file at CD rate in stereo and one at 22050 Hz in mono, so both resampling and the
    // filling of two channels from one are checked.
    for (const auto& [name, rate, channels] :
         {std::tuple{"cd.wma", 44100, 2}, std::tuple{"mono22.wma", 22050, 1}}) {
        auto wma = makeWma(name, 2.5, rate, channels);
        // A mono file sounds at full level on both sides, as its one channel does.
        const Bytes expected =
            channels == 1 ? onBothSides(ffmpegDecode(wma, 1)) : ffmpegDecode(wma);
        FileInfoResult info = fileInfo(wma);
        EXPECT_EQ(info.kind, XVWAVE_KIND_WMA) << name;
        ASSERT_EQ(info.isUsable, 1) << name;
        // The reader reports stereo at 44100 Hz whatever the source file holds.
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleRate, 44100);
        // The sector count must cover the reference decode to within one sector.
        const size_t streamBytes = size_t(info.sectors) * XVWAVE_SECTOR_BYTES;
        EXPECT_GE(streamBytes + XVWAVE_SECTOR_BYTES, expected.size()) << name;

        // Reads two sectors past the reported length, with requests of 16 and then 3 sectors, so
        // the stream's tail and the end signal can be seen.
        StreamResult r = readStream(wma, info.sectors + 2, {16, 3});
        ASSERT_EQ(r.openResult, XVWAVE_OPENED) << name;
        // The audio is taken to end just after its last nonzero byte: if that byte sits at index
        // 999, audioBytes is 1000.
        auto last = std::find_if(r.audio.rbegin(), r.audio.rend(), [](uint8_t b) { return b; });
        size_t audioBytes = size_t(r.audio.rend() - last);
        // A tolerance of 256 bytes is 64 stereo frames of 4 bytes each.
        EXPECT_NEAR(double(audioBytes), double(expected.size()), 4.0 * 64) << name;
        size_t common = std::min(audioBytes, expected.size());
        // Only the part both decodes share is compared, and each sample may differ by at most 1
        // for rounding.
        EXPECT_LE(maxSampleDifference(r.audio, expected, common), 1) << name;
        EXPECT_EQ(r.ended.back(), 1) << name;
        // WMA reads return XVWAVE_READ_OK, not the WAV success code used by the WAV tests.
        EXPECT_TRUE(std::all_of(r.results.begin(), r.results.end(),
                                [](int32_t v) { return v == XVWAVE_READ_OK; }));
    }
}

// A file the reader refuses: not usable in the information call, -4 from open.
TEST_F(WmaStreamTest, RefusedFiles) {
    // An empty file, 5000 bytes of pattern, and a well-formed WAV that carries a .wma name.
    for (const auto& [name, bytes] :
         {std::pair{"empty.wma", Bytes{}}, std::pair{"junk.wma", pattern(5000)},
          std::pair{"riff.wma", riff({chunk("fmt ", cdFormat()), chunk("data", pattern(99))})}}) {
        writeFile(path(name), bytes);
        FileInfoResult info = fileInfo(path(name));
        EXPECT_EQ(info.kind, XVWAVE_KIND_NOT_USABLE) << name;
        EXPECT_EQ(info.isUsable, 0) << name;
        XvWaveStream* stream = nullptr;
        EXPECT_EQ(xvwave().open(&stream, windowsPath(path(name)).c_str()), XVWAVE_ERR_NOT_USABLE)
            << name;
    }
}

// Close stops the reader at any moment; a second stream may be open beside the first.
TEST_F(WmaStreamTest, CloseAtAnyMomentAndTwoStreams) {
    requireTools({"sox", "ffmpeg"});
    auto wma = makeWma("a.wma", 3.0, 44100, 2);
    const Bytes expected = ffmpegDecode(wma);
    // Each stream pair is closed after 0, 1 or 4 reads of 16 sectors; with 0 it is closed before
    // anything is read.
    for (int reads : {0, 1, 4}) {
        XvWaveStream* first = nullptr;
        XvWaveStream* second = nullptr;
        // Two streams are open on the same file at once.
        ASSERT_EQ(xvwave().open(&first, windowsPath(wma).c_str()), XVWAVE_OPENED);
        ASSERT_EQ(xvwave().open(&second, windowsPath(wma).c_str()), XVWAVE_OPENED);
        Bytes a(16 * XVWAVE_SECTOR_BYTES), b(16 * XVWAVE_SECTOR_BYTES);
        int32_t got = 0, ended = 0;
        for (int i = 0; i < reads; ++i) {
            ASSERT_EQ(xvwave().read(first, 16, &got, a.data(), &ended), XVWAVE_READ_OK);
            ASSERT_EQ(xvwave().read(second, 16, &got, b.data(), &ended), XVWAVE_READ_OK);
            // After each step both streams must hold the same bytes, so neither stream affects the
            // other.
            EXPECT_EQ(a, b);
        }
        // Only after exactly one read do the buffers hold the start of the file, which is what the
        // reference decode can be compared with.
        if (reads == 1) {
            EXPECT_LE(maxSampleDifference(a, expected, a.size()), 1);
        }
        EXPECT_EQ(xvwave().close(first), 1);
        EXPECT_EQ(xvwave().close(second), 1);
    }
}

}  // namespace
}  // namespace vexa::xvwave::test
