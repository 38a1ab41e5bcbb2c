// WAV streams: the data chunk as it stands, then silence; never a byte from outside it.
#include "decoder/tests/fixtures.h"
#include "decoder/tests/wav_builder.h"

#include <gtest/gtest.h>

namespace vexa::xvwave::test {
namespace {

// Adds nothing to FixtureTest; it only groups the WAV stream cases under one name.
class WavStreamTest : public FixtureTest {};

TEST_F(WavStreamTest, DeliversTheDataChunkThenZeros) {
    // Sixteen whole sectors plus 100 bytes, so the data chunk ends partway through a sector and
    // the last request must mix audio with zeros.
    const Bytes audio = pattern(16 * XVWAVE_SECTOR_BYTES + 100);
    struct Case {
        std::string name;
        Bytes file;
        Bytes expected;  // before the zeros
    } cases[] = {
        {"trailing chunk after data",
         riff({chunk("fmt ", cdFormat()), chunk("data", audio), chunk("LIST", pattern(999, 50))}),
         audio},
        {"file shorter than its data chunk claims",
         riff({chunk("fmt ", cdFormat()), chunk("data", audio, 40 * XVWAVE_SECTOR_BYTES)}), audio},
        {"odd-sized data chunk followed by another chunk",
         riff({chunk("fmt ", cdFormat()), chunk("data", pattern(101)), chunk("cue ", Bytes(8, 9))}),
         pattern(101)},
    };
    // Every case is written to the same file name, so each one replaces the one before.
    for (const auto& c : cases) {
        writeFile(path("case.wav"), c.file);
        // Twenty sectors is more than the longest data chunk here (16 sectors plus 100 bytes), so
        // every case reads past the end of its data and must get zeros.
        const int32_t sectors = 20;
        // The same stream is read once with requests of 16 sectors and once with requests of 1, 3
        // and 7 sectors, so the bytes delivered must not depend on how the requests are cut.
        for (const auto& sizes : {std::vector<int32_t>{16}, std::vector<int32_t>{1, 3, 7}}) {
            StreamResult r = readStream(path("case.wav"), sectors, sizes);
            ASSERT_EQ(r.openResult, XVWAVE_OPENED) << c.name;
            // In the second case the header claims 40 sectors but only the real audio may come
            // back; in the third, the pad byte that chunk() adds after the 101 bytes must not
            // appear.
            EXPECT_EQ(r.audio, padded(c.expected, sectors * XVWAVE_SECTOR_BYTES)) << c.name;
            for (size_t i = 0; i < r.results.size(); ++i) {
                // Reads past the data still return the WAV success code and never report an end,
                // so a WAV stream runs on as silence.
                EXPECT_EQ(r.results[i], XVWAVE_READ_WAV_OK) << c.name;
                EXPECT_EQ(r.ended[i], 0) << c.name;
            }
        }
    }
}

// 16 sectors asked with 100 data bytes left: those bytes, then 37532 zeros.
TEST_F(WavStreamTest, LastPartialRequest) {
    const Bytes audio = pattern(16 * XVWAVE_SECTOR_BYTES + 100);
    writeFile(path("a.wav"), riff({chunk("fmt ", cdFormat()), chunk("data", audio)}));
    // Thirty-two sectors with the default request size give two requests, and the next assertion
    // checks that count.
    StreamResult r = readStream(path("a.wav"), 32);
    ASSERT_EQ(r.results.size(), 2u);
    // The second request's bytes start right after the first 16 sectors.
    Bytes second(r.audio.begin() + 16 * XVWAVE_SECTOR_BYTES, r.audio.end());
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 100), Bytes(audio.end() - 100, audio.end()));
    EXPECT_EQ(Bytes(second.begin() + 100, second.end()), Bytes(37532, 0));
}

TEST_F(WavStreamTest, BadRequestsAreRefused) {
    writeFile(path("a.wav"), riff({chunk("fmt ", cdFormat()), chunk("data", pattern(10))}));
    XvWaveStream* stream = nullptr;
    ASSERT_EQ(xvwave().open(&stream, windowsPath(path("a.wav")).c_str()), XVWAVE_OPENED);
    int32_t got = -1, ended = -1;
    uint8_t buffer[4] = {};
    // A negative sector count is refused.
    EXPECT_EQ(xvwave().read(stream, -1, &got, buffer, &ended), XVWAVE_ERR_NOT_USABLE);
    EXPECT_EQ(xvwave().read(nullptr, 1, &got, buffer, &ended), XVWAVE_ERR_NOT_USABLE);
    // A zero count is accepted and reports zero sectors read.
    EXPECT_EQ(xvwave().read(stream, 0, &got, buffer, &ended), XVWAVE_READ_WAV_OK);
    EXPECT_EQ(got, 0);
    // Every output of a read is required: a null one fails the call and nothing is written.
    got = ended = -1;
    EXPECT_EQ(xvwave().read(stream, 1, nullptr, buffer, &ended), XVWAVE_ERR_NOT_USABLE);
    EXPECT_EQ(xvwave().read(stream, 1, &got, buffer, nullptr), XVWAVE_ERR_NOT_USABLE);
    EXPECT_EQ(xvwave().read(stream, 1, &got, nullptr, &ended), XVWAVE_ERR_NOT_USABLE);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(ended, -1);
    // Open also refuses a null place to put the stream.
    EXPECT_EQ(xvwave().open(nullptr, windowsPath(path("a.wav")).c_str()), XVWAVE_ERR_NOT_USABLE);
    // The stream still closes normally, returning 1, after all the refused calls on it.
    EXPECT_EQ(xvwave().close(stream), 1);
}

}  // namespace
}  // namespace vexa::xvwave::test
