// MP3 streams: the decoder's output cut into sectors, silence after the end, clean stops.
#include "decoder/src/mpeg_kit.h"
#include "decoder/tests/fixtures.h"
#include "decoder/tests/wav_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vexa::xvwave::test {
namespace {

class Mp3StreamTest : public FixtureTest {
  protected:
    std::filesystem::path makeMp3(const std::string& name, double seconds, int rate, int channels,
                                  std::vector<std::string> lameOptions) {
        auto wav = makeToneWav(folder(), name + ".wav", seconds, rate, channels);
        std::vector<std::string> args = {"lame", "--quiet"};
        args.insert(args.end(), lameOptions.begin(), lameOptions.end());
        args.insert(args.end(), {wav.string(), path(name).string()});
        EXPECT_EQ(run(args), 0) << name;
        return path(name);
    }
    Bytes mpg123Decode(const std::filesystem::path& mp3) {
        auto pcm = path(mp3.filename().string() + ".pcm");
        EXPECT_EQ(run({"mpg123", "-q", "-s", mp3.string()}, pcm), 0);
        return readFile(pcm);
    }
};

// The bytes of CD audio the decoding thread's decoder delivers for the file, counted exactly.
size_t cdAudioBytes(const std::filesystem::path& mp3) {
    int32_t code = 0;
    auto decoder = mpeg::Decoder::create(mpeg::Output::kCdAudio, &code);
    EXPECT_EQ(decoder->nameInput(windowsPath(mp3)), 0);
    EXPECT_EQ(decoder->openInput(), 0);
    size_t total = 0;
    const uint8_t* pcm = nullptr;
    for (size_t bytes = 0; decoder->decodeFrame(&pcm, &bytes) == 0;) total += bytes;
    return total;
}

// Where the audio of a stream ends: its last non-zero byte.
size_t audibleBytes(const Bytes& audio) {
    auto last = std::find_if(audio.rbegin(), audio.rend(), [](uint8_t b) { return b; });
    return size_t(audio.rend() - last);
}

// The reported length covers the delivered audio with the margin of its rounding: the
// playing time in sectors rounded up, plus 3.
void expectLengthOf(const std::string& name, int32_t sectors, size_t delivered) {
    EXPECT_NEAR(double(sectors - 3), double(delivered) / double(XVWAVE_SECTOR_BYTES), 1.0) << name;
}

// The sector stream equals what mpg123 decodes, byte for byte, then zeros up to the sectors
// the file information reports, whatever the request sizes.
TEST_F(Mp3StreamTest, MatchesMpg123ThenZeros) {
    requireTools({"sox", "lame", "mpg123"});
    auto cbr = makeMp3("cbr.mp3", 3.3, 44100, 2, {"-b", "192"});
    auto vbr = makeMp3("vbr.mp3", 3.3, 44100, 2, {"-V", "2"});
    auto noTag = makeMp3("notag.mp3", 2.0, 44100, 2, {"-t", "-b", "128"});
    Bytes cut = readFile(vbr);
    cut.resize(cut.size() * 3 / 4);
    writeFile(path("cut.mp3"), cut);
    for (const auto& file : {cbr, vbr, noTag, path("cut.mp3")}) {
        const Bytes expected = mpg123Decode(file);
        FileInfoResult info = fileInfo(file);
        ASSERT_EQ(info.isUsable, 1) << file;
        const size_t streamBytes = size_t(info.sectors) * XVWAVE_SECTOR_BYTES;
        // The length covers the audio, with at most the few sectors of margin it promises.
        EXPECT_GE(streamBytes, expected.size()) << file;
        EXPECT_LE(streamBytes, expected.size() + 5 * XVWAVE_SECTOR_BYTES) << file;
        for (const auto& sizes : {std::vector<int32_t>{16}, std::vector<int32_t>{1, 5, 16, 2}}) {
            StreamResult r = readStream(file, info.sectors, sizes);
            ASSERT_EQ(r.openResult, XVWAVE_OPENED);
            EXPECT_TRUE(r.audio == padded(expected, streamBytes)) << file;
            EXPECT_TRUE(std::all_of(r.results.begin(), r.results.end(),
                                    [](int32_t v) { return v == XVWAVE_READ_OK; }));
            // Ended turns 1 with the request where the audio runs out and stays 1.
            size_t firstEnded =
                size_t(std::find(r.ended.begin(), r.ended.end(), 1) - r.ended.begin());
            ASSERT_LT(firstEnded, r.ended.size()) << file;
            EXPECT_TRUE(std::all_of(r.ended.begin() + firstEnded, r.ended.end(),
                                    [](int32_t v) { return v == 1; }));
        }
    }
}

// 16 sectors of 44100 Hz stereo layer III take 8 frames and 768 bytes of a ninth; the next
// request starts with the rest of that frame.
TEST_F(Mp3StreamTest, CarriesAFrameOverToTheNextRequest) {
    requireTools({"sox", "lame", "mpg123"});
    auto mp3 = makeMp3("a.mp3", 2.0, 44100, 2, {"-b", "128"});
    const Bytes expected = mpg123Decode(mp3);
    StreamResult r = readStream(mp3, 32, {16});
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_TRUE(Bytes(r.audio.begin(), r.audio.end()) ==
                Bytes(expected.begin(), expected.begin() + 32 * XVWAVE_SECTOR_BYTES));
}

// Files that are not 44100 Hz stereo come out as CD audio of the same playing time: the
// tone keeps its pitch and a mono source fills both channels alike.
TEST_F(Mp3StreamTest, ConvertsOtherRatesAndMonoToCdAudio) {
    requireTools({"sox", "lame"});
    struct Case {
        std::string name;
        int rate, channels;
        std::vector<std::string> lameOptions;
    } cases[] = {
        {"mono22.mp3", 22050, 1, {"-b", "64", "-m", "m"}},
        {"stereo48.mp3", 48000, 2, {"-b", "192"}},
        {"mono441.mp3", 44100, 1, {"-b", "96", "-m", "m"}},
    };
    const double seconds = 2.0;
    for (const auto& c : cases) {
        auto mp3 = makeMp3(c.name, seconds, c.rate, c.channels, c.lameOptions);
        FileInfoResult info = fileInfo(mp3);
        ASSERT_EQ(info.isUsable, 1) << c.name;
        StreamResult r = readStream(mp3, info.sectors + 4);
        // Where the audio ends: the last non-zero byte.
        auto last = std::find_if(r.audio.rbegin(), r.audio.rend(), [](uint8_t b) { return b; });
        size_t audioBytes = size_t(r.audio.rend() - last);
        EXPECT_NEAR(double(audioBytes), seconds * 44100 * 4, 2 * XVWAVE_SECTOR_BYTES) << c.name;
        EXPECT_LE(audioBytes, size_t(info.sectors) * XVWAVE_SECTOR_BYTES) << c.name;
        // Zero crossings of the left channel in the first 1.5 s: a 440 Hz tone has 2 per cycle.
        std::vector<int16_t> samples(audioBytes / 2);
        std::memcpy(samples.data(), r.audio.data(), samples.size() * 2);
        int crossings = 0;
        bool channelsEqual = true;
        for (size_t i = 2; i < size_t(1.5 * 44100) * 2; i += 2) {
            crossings += (samples[i - 2] < 0) != (samples[i] < 0);
            channelsEqual = channelsEqual && samples[i] == samples[i + 1];
        }
        EXPECT_NEAR(crossings, 1.5 * 880, 10) << c.name;
        EXPECT_EQ(channelsEqual, c.channels == 1) << c.name;
    }
}

// Two files joined, the sample rate changing where they meet: the length is the sum of the
// frames' samples each over its own rate, and the stream delivers exactly that, then ends.
TEST_F(Mp3StreamTest, SampleRateChangeReportsWhatItStreams) {
    requireTools({"sox", "lame"});
    auto cd = makeMp3("cd.mp3", 10.0, 44100, 2, {"-b", "128"});
    auto half = makeMp3("half.mp3", 10.0, 22050, 2, {"-b", "64"});
    auto mono = makeMp3("mono.mp3", 10.0, 22050, 1, {"-b", "32", "-m", "m"});
    struct Case {
        std::string name;
        std::filesystem::path first, second;
    } cases[] = {
        {"44.1 kHz then 22.05 kHz", cd, half},
        {"22.05 kHz mono then 44.1 kHz", mono, cd},
    };
    for (const auto& c : cases) {
        writeFile(path("joined.mp3"), concat({readFile(c.first), readFile(c.second)}));
        FileInfoResult info = fileInfo(path("joined.mp3"));
        ASSERT_EQ(info.isUsable, 1) << c.name;
        const size_t delivered = cdAudioBytes(path("joined.mp3"));
        // Each part keeps its encoder's delay and padding, some 50 ms.
        EXPECT_NEAR(double(delivered), 20.0 * 44100 * 4, 0.2 * 44100 * 4) << c.name;
        expectLengthOf(c.name, info.sectors, delivered);
        StreamResult r = readStream(path("joined.mp3"), info.sectors);
        EXPECT_EQ(r.ended.back(), 1) << c.name;
        EXPECT_NEAR(double(audibleBytes(r.audio)), double(delivered), XVWAVE_SECTOR_BYTES)
            << c.name;
    }
}

// A few bytes damaged in the middle of a real file, a frame header among them: the file stays
// usable, loses at most the damaged frame, and plays through to its end.
TEST_F(Mp3StreamTest, DamagedMiddlePlaysThrough) {
    requireTools({"sox", "lame"});
    auto mp3 = makeMp3("whole.mp3", 5.0, 44100, 2, {"-b", "128"});
    Bytes bytes = readFile(mp3);
    // A frame header: a sync word with another one a frame (417 or 418 bytes) further on.
    auto sync = [&](size_t at) { return bytes[at] == 0xFF && bytes[at + 1] == 0xFB; };
    size_t header = bytes.size() / 2;
    while (!(sync(header) && (sync(header + 417) || sync(header + 418)))) ++header;
    std::fill_n(bytes.begin() + long(header), 3, 0x00);
    std::fill_n(bytes.begin() + long(header) + 200, 5, 0x55);
    writeFile(path("damaged.mp3"), bytes);

    const FileInfoResult whole = fileInfo(mp3);
    const FileInfoResult damaged = fileInfo(path("damaged.mp3"));
    ASSERT_EQ(damaged.isUsable, 1);
    EXPECT_NEAR(damaged.sectors, whole.sectors, 2);  // a frame is 1152 / 588 sectors
    const size_t delivered = cdAudioBytes(path("damaged.mp3"));
    expectLengthOf("damaged", damaged.sectors, delivered);
    StreamResult r = readStream(path("damaged.mp3"), damaged.sectors);
    EXPECT_NEAR(double(audibleBytes(r.audio)), double(delivered), XVWAVE_SECTOR_BYTES);
}

TEST_F(Mp3StreamTest, FileRemovedBeforeOpenMakesEveryReadFail) {
    requireTools({"sox", "lame"});
    auto mp3 = makeMp3("gone.mp3", 1.0, 44100, 2, {"-b", "128"});
    ASSERT_EQ(fileInfo(mp3).isUsable, 1);
    std::filesystem::remove(mp3);
    StreamResult r = readStream(mp3, 48, {16});
    ASSERT_EQ(r.openResult, XVWAVE_OPENED);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0], XVWAVE_MPEG_ERR_FILE_NOT_FOUND);
    XvWaveStream* stream = nullptr;
    ASSERT_EQ(xvwave().open(&stream, windowsPath(mp3).c_str()), XVWAVE_OPENED);
    Bytes buffer(XVWAVE_SECTOR_BYTES);
    int32_t got = 0, ended = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(xvwave().read(stream, 1, &got, buffer.data(), &ended),
                  XVWAVE_MPEG_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(xvwave().close(stream), 1);
}

// Inputs with no decodable audio: silence with ended set, no error, no hang.
TEST_F(Mp3StreamTest, NoAudioGivesSilence) {
    for (const auto& [name, bytes] :
         {std::pair{"empty.mp3", Bytes{}}, std::pair{"junk.mp3", pattern(300000)}}) {
        writeFile(path(name), bytes);
        StreamResult r = readStream(path(name), 20, {16});
        ASSERT_EQ(r.openResult, XVWAVE_OPENED);
        EXPECT_EQ(r.audio, Bytes(20 * XVWAVE_SECTOR_BYTES, 0)) << name;
        EXPECT_EQ(r.results, (std::vector<int32_t>{0, 0})) << name;
        EXPECT_EQ(r.ended, (std::vector<int32_t>{1, 1})) << name;
    }
}

// Close ends the decoding thread at any moment: before any read, between reads.
TEST_F(Mp3StreamTest, CloseAtAnyMoment) {
    requireTools({"sox", "lame"});
    auto mp3 = makeMp3("a.mp3", 3.0, 44100, 2, {"-b", "128"});
    for (int reads : {0, 1, 3}) {
        XvWaveStream* stream = nullptr;
        ASSERT_EQ(xvwave().open(&stream, windowsPath(mp3).c_str()), XVWAVE_OPENED);
        Bytes buffer(16 * XVWAVE_SECTOR_BYTES);
        int32_t got = 0, ended = 0;
        for (int i = 0; i < reads; ++i)
            ASSERT_EQ(xvwave().read(stream, 16, &got, buffer.data(), &ended), XVWAVE_READ_OK);
        EXPECT_EQ(xvwave().close(stream), 1);
    }
}

}  // namespace
}  // namespace vexa::xvwave::test
