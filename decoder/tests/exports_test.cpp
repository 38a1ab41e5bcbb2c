// The library's binary interface and the MP3-to-WAV conversion.
#include "decoder/tests/failing_allocation.h"
#include "decoder/tests/fixtures.h"
#include "decoder/tests/wav_builder.h"
#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace vexa::xvwave::test {
namespace {

// VEXA_LIB, when set, names the folder holding the library; otherwise "../lib" is used.
std::filesystem::path libraryFile() {
    const char* lib = std::getenv("VEXA_LIB");
    return std::filesystem::path(lib ? lib : "../lib") / "libxvwave.so";
}

class ExportsTest : public FixtureTest {};

TEST_F(ExportsTest, OnlyTheOrdinalTableIsExported) {
    requireTools({"nm"});
    auto listing = path("symbols.txt");
    // Lists only the symbols the library defines in its dynamic table, one per line.
    ASSERT_EQ(run({"nm", "-D", "--defined-only", libraryFile().string()}, listing), 0);
    Bytes text = readFile(listing);
    std::string symbols(text.begin(), text.end());
    // The leading space and trailing newline make this match the whole name only.
    EXPECT_NE(symbols.find(" OrdinalTable\n"), std::string::npos) << symbols;
    // One line means OrdinalTable is the sole exported symbol.
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), '\n'), 1) << symbols;
}

TEST_F(ExportsTest, OrdinalsResolve) {
    vexa::module::Handle library = vexa::module::load("XVWAVE.DLL");
    ASSERT_NE(library, nullptr);
    // Every ordinal from file information through conversion must resolve.
    for (int32_t ordinal = XVWAVE_ORD_GET_FILE_INFO; ordinal <= XVWAVE_ORD_MP3_TO_WAV; ++ordinal)
        EXPECT_NE(vexa::module::byOrdinal(library, ordinal), nullptr) << ordinal;
    // Numbers outside that range, such as 999 and 1005, must not resolve.
    EXPECT_EQ(vexa::module::byOrdinal(library, 999), nullptr);
    EXPECT_EQ(vexa::module::byOrdinal(library, 1005), nullptr);
    // Exports are reachable by ordinal only, not by name.
    EXPECT_EQ(vexa::module::byName(library, "XvWaveOpen"), nullptr);
}

// A failed allocation or any other exception inside an export becomes the export's failure
// code; nothing is thrown across the boundary.
TEST_F(ExportsTest, NoExceptionCrossesAnExport) {
    // A well-formed CD-audio WAV, so each call can fail only through the allocation failure.
    writeFile(path("a.wav"), riff({chunk("fmt ", cdFormat()), chunk("data", pattern(10))}));
    const std::string wav = windowsPath(path("a.wav"));
    const std::string out = windowsPath(path("out.wav"));
    // Sentinel values show that a failing export writes nothing through its output pointers.
    int32_t usable = -7;
    XvWaveStream* stream = nullptr;
    struct Case {
        std::string name;
        std::function<int32_t()> call;
        int32_t result;
    } cases[] = {
        {"file information",
         [&] {
             return xvwave().getFileInfo(wav.c_str(), nullptr, &usable, nullptr, nullptr, nullptr);
         },
         XVWAVE_KIND_NOT_USABLE},
        {"open", [&] { return xvwave().open(&stream, wav.c_str()); }, XVWAVE_ERR_NO_MEMORY},
        {"conversion", [&] { return xvwave().mp3ToWav(wav.c_str(), out.c_str(), -1); },
         XVWAVE_MPEG_ERR_NO_MEMORY},
    };
    for (const auto& c : cases) {
        int32_t result = 0;
        bool thrown = false;
        failAllocations = true;
        try {
            result = c.call();
        } catch (...) {
            thrown = true;
        }
        // The flag is cleared before the expectations run, so the test's own allocations are not
        // affected.
        failAllocations = false;
        EXPECT_FALSE(thrown) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
    EXPECT_EQ(usable, -7);
    EXPECT_EQ(stream, nullptr);
    // The failed conversion must not leave its output behind.
    EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
}

class Mp3ToWavTest : public FixtureTest {};

// Reads a little-endian field of the given width from the output bytes.
uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

// The WAV file holds mpg123's decode at the stream's own rate behind a canonical header.
TEST_F(Mp3ToWavTest, WritesTheWholeDecodeBehindACanonicalHeader) {
    requireTools({"sox", "lame", "mpg123"});
    struct Case {
        // setting -1 keeps the source's channel count, while 2 and 1 force stereo or mono. Each
        // case gives mpg123 the matching option so the reference decode has the same layout.
        std::string name;
        int rate, channels, setting, outChannels;
        std::string bitrate;
        std::vector<std::string> mpg123Options;
    } cases[] = {
        {"stereo", 44100, 2, -1, 2, "192", {}},
        {"mono kept", 22050, 1, -1, 1, "64", {}},
        {"mono made stereo", 22050, 1, 2, 2, "64", {"--stereo"}},
        {"stereo mixed to mono", 32000, 2, 1, 1, "160", {"--mono"}},
    };
    for (const auto& c : cases) {
        auto wav = makeToneWav(folder(), "in.wav", 1.5, c.rate, c.channels);
        ASSERT_EQ(run({"lame", "--quiet", "-b", c.bitrate, wav.string(), path("in.mp3").string()}),
                  0);
        std::vector<std::string> args = {"mpg123", "-q", "-s"};
        args.insert(args.end(), c.mpg123Options.begin(), c.mpg123Options.end());
        args.push_back(path("in.mp3").string());
        ASSERT_EQ(run(args, path("expected.pcm")), 0);
        const Bytes expected = readFile(path("expected.pcm"));

        // A successful conversion returns 1.
        EXPECT_EQ(xvwave().mp3ToWav(windowsPath(path("in.mp3")).c_str(),
                                    windowsPath(path("out.wav")).c_str(), c.setting),
                  1)
            << c.name;
        const Bytes out = readFile(path("out.wav"));
        ASSERT_GE(out.size(), 44u) << c.name;
        EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
        // The RIFF size counts everything after its first 8 bytes.
        EXPECT_EQ(le(out, 4, 4), out.size() - 8) << c.name;
        EXPECT_EQ(std::memcmp(&out[8], "WAVEfmt ", 8), 0);
        EXPECT_EQ(le(out, 16, 4), 16u);
        EXPECT_EQ(le(out, 20, 2), 1u);
        EXPECT_EQ(le(out, 22, 2), uint32_t(c.outChannels)) << c.name;
        EXPECT_EQ(le(out, 24, 4), uint32_t(c.rate)) << c.name;
        // Byte rate, e.g. 32000 × 1 × 2 = 64000 for the mono mix.
        EXPECT_EQ(le(out, 28, 4), uint32_t(c.rate * c.outChannels * 2)) << c.name;
        EXPECT_EQ(le(out, 34, 2), 16u);
        EXPECT_EQ(std::memcmp(&out[36], "data", 4), 0);
        EXPECT_EQ(le(out, 40, 4), out.size() - 44) << c.name;
        // The audio after the header must equal mpg123's decode byte for byte.
        EXPECT_TRUE(Bytes(out.begin() + 44, out.end()) == expected) << c.name;
    }
}

// A failed conversion returns the decoder's code and leaves no output file behind.
TEST_F(Mp3ToWavTest, FailuresLeaveNoFile) {
    struct Case {
        std::string name, input, output;
        int32_t result;
    } cases[] = {
        {"missing input", "missing.mp3", "out.wav", XVWAVE_MPEG_ERR_FILE_NOT_FOUND},
        {"output folder missing", "any.mp3", "nofolder/out.wav", XVWAVE_MPEG_ERR_CANNOT_OPEN},
        {"input without audio", "any.mp3", "out.wav", XVWAVE_MPEG_ERR_INVALID_FRAME},
    };
    // 1000 bytes of pattern hold no MPEG frame, so the third case fails with an invalid frame.
    writeFile(path("any.mp3"), pattern(1000));
    for (const auto& c : cases) {
        EXPECT_EQ(xvwave().mp3ToWav(windowsPath(path(c.input)).c_str(),
                                    windowsPath(path(c.output)).c_str(), -1),
                  c.result)
            << c.name;
        // Counting every entry also catches a leftover hidden temporary file, not just the output
        // name.
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder())) {
            (void)e;
            ++entries;
        }
        EXPECT_EQ(entries, 1u) << c.name;  // any.mp3 alone
    }
}

}  // namespace
}  // namespace vexa::xvwave::test
