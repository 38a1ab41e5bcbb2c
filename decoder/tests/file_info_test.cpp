// XvWaveGetFileInfo and the open-time classification: kinds, usability and lengths.
#include "decoder/tests/fixtures.h"
#include "decoder/tests/wav_builder.h"

#include <gtest/gtest.h>

namespace vexa::xvwave::test {
namespace {

// Equals the -7 that FileInfoResult starts its outputs with, so an expected kUnwritten means the
// library left that output untouched.
constexpr int32_t kUnwritten = -7;

class FileInfoTest : public FixtureTest {
  protected:
    // Every call writes to the same name, overwriting the previous case's file before it is
    // queried.
    FileInfoResult infoOf(const std::string& name, const Bytes& bytes) {
        writeFile(path(name), bytes);
        return fileInfo(path(name));
    }
};

// Every case writes the same valid WAV bytes, so only the name decides. Matching ignores case
// ("song.Wav"). Matching uses only the final extension ("song.wav.bak"), never a dot in a folder
// name ("dir.old/song"), and the whole extension ("song.wavx").
TEST_F(FileInfoTest, ClassifiesByTheWholeLastExtension) {
    const Bytes wav = riff({chunk("fmt ", cdFormat()), chunk("data", pattern(100))});
    // The folder must exist before writeFile can create "dir.old/song" inside it.
    std::filesystem::create_directories(path("dir.old"));
    struct Case {
        std::string name;
        int32_t kind, openResult;
    } cases[] = {
        {"song.Wav", XVWAVE_KIND_WAV, XVWAVE_OPENED},
        {"song.wav.bak", XVWAVE_KIND_NOT_USABLE, XVWAVE_ERR_NOT_USABLE},
        {"dir.old/song", XVWAVE_KIND_NOT_USABLE, XVWAVE_ERR_NOT_USABLE},
        {"song", XVWAVE_KIND_NOT_USABLE, XVWAVE_ERR_NOT_USABLE},
        {"song.ogg", XVWAVE_KIND_NOT_USABLE, XVWAVE_ERR_NOT_USABLE},
        {"song.wavx", XVWAVE_KIND_NOT_USABLE, XVWAVE_ERR_NOT_USABLE},
    };
    for (const auto& c : cases) {
        writeFile(path(c.name), wav);
        EXPECT_EQ(fileInfo(path(c.name)).kind, c.kind) << c.name;
        XvWaveStream* stream = nullptr;
        int32_t opened = xvwave().open(&stream, windowsPath(path(c.name)).c_str());
        EXPECT_EQ(opened, c.openResult) << c.name;
        // Only a stream that opened is closed.
        if (opened == XVWAVE_OPENED) xvwave().close(stream);
    }
}

// Unreadable is reported even for an extension the WAV tests never use, which shows existence is
// checked before the extension picks a format.
TEST_F(FileInfoTest, MissingFilesAreUnreadableBeforeAnyFormatTest) {
    for (const char* name : {"missing.mp3", "missing.wav", "missing.wma"})
        EXPECT_EQ(fileInfo(path(name)).kind, XVWAVE_KIND_UNREADABLE) << name;
    XvWaveStream* stream = nullptr;
    // Open tells a missing file (CANNOT_OPEN) apart from one of the wrong kind (NOT_USABLE).
    EXPECT_EQ(xvwave().open(&stream, windowsPath(path("missing.wav")).c_str()),
              XVWAVE_ERR_CANNOT_OPEN);
    // A folder is not a readable file either.
    std::filesystem::create_directories(path("folder.wav"));
    EXPECT_EQ(fileInfo(path("folder.wav")).kind, XVWAVE_KIND_UNREADABLE);
}

// With every output null the kind is still returned. A null path is classed as not usable.
TEST_F(FileInfoTest, NullOutputsAreNotWritten) {
    writeFile(path("a.wav"), riff({chunk("fmt ", cdFormat()), chunk("data", pattern(10))}));
    EXPECT_EQ(xvwave().getFileInfo(windowsPath(path("a.wav")).c_str(), nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              XVWAVE_KIND_WAV);
    EXPECT_EQ(xvwave().getFileInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              XVWAVE_KIND_NOT_USABLE);
}

// Every header a WAV file may have, honest or not: kind 4 always, with what can be read.
TEST_F(FileInfoTest, WavHeaderWalk) {
    // cdFormat() is a 16-byte body, as the 512-byte case shows: 16 + 496. Sectors round up from
    // the data bytes actually present: 2352 bytes give 1, 2353 give 2.
    const Bytes fmt = chunk("fmt ", cdFormat());
    const Bytes data = chunk("data", pattern(2353));
    // Formats other than 44100 Hz stereo 16-bit PCM still report channels and rate but leave
    // sectors unwritten. Broken structure leaves all three unwritten. A declared data size past
    // the end counts only the bytes present: 100 bytes give 1 sector, and 23521 bytes give 11.
    struct Case {
        std::string name;
        Bytes file;
        int32_t usable, channels, rate, sectors;
    } cases[] = {
        {"cd audio, 2353 bytes", riff({fmt, data}), 1, 2, 44100, 2},
        {"cd audio, 2352 bytes", riff({fmt, chunk("data", pattern(2352))}), 1, 2, 44100, 1},
        {"22050 Hz", riff({chunk("fmt ", formatBody(1, 2, 22050, 16)), data}), 0, 2, 22050,
         kUnwritten},
        {"mono", riff({chunk("fmt ", formatBody(1, 1, 44100, 16)), data}), 0, 1, 44100, kUnwritten},
        {"8 bits", riff({chunk("fmt ", formatBody(1, 2, 44100, 8)), data}), 0, 2, 44100,
         kUnwritten},
        {"not PCM", riff({chunk("fmt ", formatBody(3, 2, 44100, 16)), data}), 0, 2, 44100,
         kUnwritten},
        {"chunks before, between and after",
         riff({chunk("LIST", pattern(5)), fmt, chunk("fact", pattern(3)), data,
               chunk("id3 ", pattern(9))}),
         1, 2, 44100, 2},
        {"top-level junk before RIFF", concat({chunk("JUNK", pattern(11)), riff({fmt, data})}), 1,
         2, 44100, 2},
        {"RIFF of another form first", concat({riff({fmt, data}, {}, "AVI "), riff({fmt, data})}),
         1, 2, 44100, 2},
        {"RIFF size beyond the file", riff({fmt, data}, 0xFFFFFFF0u), 1, 2, 44100, 2},
        {"fmt body of 512 bytes", riff({chunk("fmt ", concat({cdFormat(), Bytes(496)})), data}), 1,
         2, 44100, 2},
        {"data size beyond the file", riff({fmt, chunk("data", pattern(100), 23520)}), 1, 2, 44100,
         1},
        {"data size 0xFFFFFFFF", riff({fmt, chunk("data", pattern(23521), 0xFFFFFFFFu)}), 1, 2,
         44100, 11},
        {"data before fmt", riff({data, fmt}), 0, kUnwritten, kUnwritten, kUnwritten},
        {"fmt body of 513 bytes", riff({chunk("fmt ", concat({cdFormat(), Bytes(497)})), data}), 0,
         kUnwritten, kUnwritten, kUnwritten},
        {"fmt body cut short", concat({riff({}, 40), Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0, 1}}), 0,
         kUnwritten, kUnwritten, kUnwritten},
        {"data chunk of size 0", riff({fmt, chunk("data", {})}), 0, kUnwritten, kUnwritten,
         kUnwritten},
        {"no data chunk", riff({fmt}), 0, kUnwritten, kUnwritten, kUnwritten},
        {"RIFF too small for its chunks", riff({fmt, data}, 4), 0, kUnwritten, kUnwritten,
         kUnwritten},
        {"zero sample rate", riff({chunk("fmt ", formatBody(1, 2, 0, 16)), data}), 0, kUnwritten,
         kUnwritten, kUnwritten},
        {"zero channels", riff({chunk("fmt ", formatBody(1, 0, 44100, 16)), data}), 0, kUnwritten,
         kUnwritten, kUnwritten},
        {"fmt body too short for its fields", riff({chunk("fmt ", Bytes{1, 0, 2, 0}), data}), 0,
         kUnwritten, kUnwritten, kUnwritten},
        {"not RIFF", pattern(300), 0, kUnwritten, kUnwritten, kUnwritten},
        {"empty", {}, 0, kUnwritten, kUnwritten, kUnwritten},
    };
    for (const auto& c : cases) {
        FileInfoResult r = infoOf("case.wav", c.file);
        EXPECT_EQ(r.kind, XVWAVE_KIND_WAV) << c.name;
        EXPECT_EQ(r.isUsable, c.usable) << c.name;
        EXPECT_EQ(r.channels, c.channels) << c.name;
        EXPECT_EQ(r.sampleRate, c.rate) << c.name;
        EXPECT_EQ(r.sectors, c.sectors) << c.name;
        XvWaveStream* stream = nullptr;
        int32_t opened = xvwave().open(&stream, windowsPath(path("case.wav")).c_str());
        // Open succeeds exactly when the header was parsed far enough to write channels. The 22050
        // Hz, mono, 8-bit and non-PCM files therefore open although isUsable is 0.
        EXPECT_EQ(opened, c.channels == kUnwritten ? XVWAVE_ERR_NOT_USABLE : XVWAVE_OPENED)
            << c.name;
        if (opened == XVWAVE_OPENED) xvwave().close(stream);
    }
}

// MP3 lengths: floor((75 x ms + 3999) / 1000) sectors from the playing time of what mpg123
// decodes (lame trims its MPEG-1 files to the exact input length; MPEG-2 files keep padding).
TEST_F(FileInfoTest, Mp3FormatAndLength) {
    // Without these tools on PATH the test is marked skipped.
    requireTools({"sox", "lame", "mpg123"});
    struct Case {
        std::string name;
        double seconds;
        int rate, channels;
        std::vector<std::string> lameOptions;
        int32_t sectors;
    } cases[] = {
        {"cbr.mp3", 1.0, 44100, 2, {"-b", "192"}, 78},
        {"vbr.mp3", 1.0, 44100, 2, {"-V", "2"}, 78},
        {"mono22.mp3", 2.0, 22050, 1, {"-b", "64", "-m", "m"}, -1},
        {"mpeg25.mp3", 1.0, 8000, 1, {"-b", "16", "-m", "m"}, -1},
    };
    for (const auto& c : cases) {
        auto wav = makeToneWav(folder(), c.name + ".wav", c.seconds, c.rate, c.channels);
        std::vector<std::string> args = {"lame", "--quiet"};
        args.insert(args.end(), c.lameOptions.begin(), c.lameOptions.end());
        args.insert(args.end(), {wav.string(), path(c.name).string()});
        ASSERT_EQ(run(args), 0) << c.name;
        // mpg123 -s writes raw 16-bit samples to the file "pcm", so its size gives the decoded
        // length.
        ASSERT_EQ(run({"mpg123", "-q", "-s", path(c.name).string()}, path("pcm")), 0);
        // Bytes per sample frame are 2 per channel. For example, 88200 bytes of mono is 44100
        // samples, which is 2000 ms at 22050 Hz.
        uint64_t samples = std::filesystem::file_size(path("pcm")) / (2 * c.channels);
        uint64_t ms = samples * 1000 / c.rate;
        FileInfoResult r = fileInfo(path(c.name));
        EXPECT_EQ(r.kind, XVWAVE_KIND_MP3) << c.name;
        EXPECT_EQ(r.isUsable, 1) << c.name;
        EXPECT_EQ(r.channels, c.channels) << c.name;
        EXPECT_EQ(r.sampleRate, c.rate) << c.name;
        // 75 sectors per second, plus 3999/1000 for margin and round-up. For 1000 ms: (75000 +
        // 3999) / 1000 = 78.
        EXPECT_EQ(r.sectors, int32_t((75 * ms + 3999) / 1000)) << c.name;
        // Fixed counts are checked only for the MPEG-1 files. The -1 cases keep encoder padding,
        // so only the formula applies to them.
        if (c.sectors > 0) {
            EXPECT_EQ(r.sectors, c.sectors) << c.name;
        }
    }
}

// A WAV written to a pipe keeps the sizes its writer put first: 0x7FFFF000 (sox) or
// 0xFFFFFFFF (ffmpeg). Its length and its stream are the audio the file really holds.
TEST_F(FileInfoTest, WavWrittenToAPipe) {
    requireTools({"sox", "ffmpeg"});
    auto tone = makeToneWav(folder(), "tone.wav", 10.0, 44100, 2);
    // 10 s of CD audio is 1,764,000 bytes, exactly 750 sectors of 2352.
    const int32_t sectors = 750;  // 10 s
    ASSERT_EQ(fileInfo(tone).sectors, sectors);
    // Reads 2 sectors past the end, so the trailing silence is compared as well.
    const StreamResult honest = readStream(tone, sectors + 2);
    struct Case {
        std::string name;
        Bytes file;
    } cases[] = {
        {"sox", pipedOutput({"sox", tone.string(), "-t", "wav", "-"})},
        {"ffmpeg", pipedOutput({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", tone.string(),
                                "-f", "wav", "-"})},
    };
    for (const auto& c : cases) {
        // 1764000 is the raw audio alone; a shorter capture means the tool failed or was cut off.
        ASSERT_GT(c.file.size(), 1764000u) << c.name;
        FileInfoResult r = infoOf("piped.wav", c.file);
        EXPECT_EQ(r.isUsable, 1) << c.name;
        // The length comes from the bytes present, not from the size placeholders the writer left
        // in the header.
        EXPECT_EQ(r.sectors, sectors) << c.name;
        EXPECT_TRUE(readStream(path("piped.wav"), sectors + 2).audio == honest.audio) << c.name;
    }
}

// A file is MPEG audio only when frames cover it outside its tags: files of other kinds that
// merely hold sync patterns are not usable, stream silence, and the library stays silent on
// the host's standard error. Tags around real audio and the audio's own frames still pass.
TEST_F(FileInfoTest, HostileMp3Inputs) {
    requireTools({"sox", "lame"});
    auto wav = makeToneWav(folder(), "tone.wav", 1.0, 44100, 2);
    ASSERT_EQ(run({"lame", "--quiet", "-b", "128", wav.string(), path("tone.mp3").string()}), 0);
    ASSERT_EQ(run({"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", "Title", "--ta", "Artist",
                   wav.string(), path("tagged.mp3").string()}),
              0);
    const Bytes mp3 = readFile(path("tone.mp3"));
    const Bytes cdWav = readFile(makeToneWav(folder(), "cd.wav", 10.0, 44100, 2));
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path("quiet.wav").string(),
                   "synth", "10", "sine", "440", "vol", "0.00003", "dither"}),
              0);
    // An ID3v2 header whose syncsafe size claims 256 MB.
    const Bytes hugeTagHeader = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    // The syncsafe size bytes 0, 0x40, 0, 0 decode to 0x40 << 14 = 1,048,576, matching the 1 << 20
    // zero bytes that follow.
    const Bytes realTag = concat({Bytes{'I', 'D', '3', 4, 0, 0, 0, 0x40, 0, 0}, Bytes(1 << 20)});
    // An APE tag of one item, with its footer (no header).
    Bytes apeItems = concat({Bytes{5, 0, 0, 0, 0, 0, 0, 0}, Bytes{'T', 'i', 't', 'l', 'e', 0},
                             Bytes{'T', 'o', 'n', 'e', 's'}});
    // Footer fields follow the APEv2 layout: version 2000, tag size (items plus this 32-byte
    // footer), item count 1, and flags 0.
    Bytes apeFooter = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    for (uint32_t field : {2000u, uint32_t(apeItems.size() + 32), 1u, 0u})
        appendLe(apeFooter, field, 4);
    // Pads the 24 bytes written so far with the 8 reserved zero bytes.
    apeFooter.resize(32, 0);
    // A valid file surrounded by junk or by another format's bytes is rejected. Real ID3v2, ID3v1
    // and APE tags still give the bare file's 78 sectors.
    struct Case {
        std::string name;
        Bytes file;
        int32_t usable, sectors;
    } cases[] = {
        {"empty", {}, 0, kUnwritten},
        {"text", Bytes(70000, 'x'), 0, kUnwritten},
        {"zeros", Bytes(70000, 0), 0, kUnwritten},
        {"a 10-second CD audio WAV", cdWav, 0, kUnwritten},
        {"a dithered near-silent WAV", readFile(path("quiet.wav")), 0, kUnwritten},
        {"an ELF program", readFile("/bin/true"), 0, kUnwritten},
        {"huge ID3v2 tag and nothing else", concat({hugeTagHeader, Bytes(1000)}), 0, kUnwritten},
        {"truncated after the first bytes", Bytes(mp3.begin(), mp3.begin() + 3), 0, kUnwritten},
        {"half a megabyte of junk before the audio", concat({Bytes(500000, 'j'), mp3}), 0,
         kUnwritten},
        {"the audio followed by as much of a WAV",
         concat({mp3, Bytes(cdWav.begin(), cdWav.begin() + 16000)}), 0, kUnwritten},
        {"a real 1 MB ID3v2 tag before the audio", concat({realTag, mp3}), 1, 78},
        {"ID3v2 and ID3v1 tags", readFile(path("tagged.mp3")), 1, 78},
        {"an APE tag after the audio", concat({mp3, apeItems, apeFooter}), 1, 78},
    };
    for (const auto& c : cases) {
        FileInfoResult r;
        StreamResult stream;
        // Both the classification and the stream run inside the capture, so any library diagnostic
        // fails the empty-string check.
        const std::string errors = stderrDuring([&] {
            r = infoOf("case.mp3", c.file);
            // Only unusable files are streamed. They must still open, or readStream would return
            // empty audio.
            if (c.usable == 0) stream = readStream(path("case.mp3"), 3);
        });
        EXPECT_EQ(errors, "") << c.name;
        EXPECT_EQ(r.kind, XVWAVE_KIND_MP3) << c.name;
        EXPECT_EQ(r.isUsable, c.usable) << c.name;
        EXPECT_EQ(r.sectors, c.sectors) << c.name;
        if (c.usable == 0) {
            // 3 sectors fit in one request of 16, so a single zero-filled read with ended set to 1
            // is expected.
            EXPECT_EQ(stream.audio, Bytes(3 * XVWAVE_SECTOR_BYTES, 0)) << c.name;
            EXPECT_EQ(stream.ended, std::vector<int32_t>{1}) << c.name;
        }
    }
}

}  // namespace
}  // namespace vexa::xvwave::test
