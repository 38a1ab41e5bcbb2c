/*
 * Implements the shared test helpers. xvwave() resolves the library's exports once. run() and
 * pipedOutput() start the audio tools without a shell. stderrDuring() redirects descriptor 2 into
 * a temporary file. fileInfo() and readStream() drive the exports the way a host would.
 * FixtureTest::SetUp must pass before a test uses xvwave(), because it is where a failed load
 * shows up as null pointers.
 */
#include "decoder/tests/fixtures.h"

#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vexa::xvwave::test {

// The lambda initialises a function-local static, so the library loads on the first call only and
// every later call shares the same pointers. If the load fails, every field stays nullptr.
const Exports& xvwave() {
    static const Exports exports = [] {
        Exports e;
        vexa::module::Handle library = vexa::module::load("XVWAVE.DLL");
        if (!library) return e;
        auto at = [library](int32_t ordinal) { return vexa::module::byOrdinal(library, ordinal); };
        e.getFileInfo = reinterpret_cast<XvWaveGetFileInfoProc>(at(XVWAVE_ORD_GET_FILE_INFO));
        e.open = reinterpret_cast<XvWaveOpenProc>(at(XVWAVE_ORD_OPEN));
        e.read = reinterpret_cast<XvWaveReadProc>(at(XVWAVE_ORD_READ));
        e.close = reinterpret_cast<XvWaveCloseProc>(at(XVWAVE_ORD_CLOSE));
        e.mp3ToWav = reinterpret_cast<XvWaveMp3ToWavProc>(at(XVWAVE_ORD_MP3_TO_WAV));
        return e;
    }();
    return exports;
}

// Splits PATH on ':' and checks each folder for an executable entry (X_OK). An unset PATH finds
// nothing. An empty entry yields the bare name, which access() then checks against the current
// directory.
bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Standard input is null, so a tool never waits on the terminal, and its diagnostics are
// discarded. Any negative exit code from process::run is folded into -1, the one failure value
// callers compare against.
int run(const std::vector<std::string>& args, const std::filesystem::path& stdoutFile) {
    process::Options options;
    options.in = process::Input::kNull;
    options.err = process::Output::kDiscard;
    if (!stdoutFile.empty()) {
        options.out = process::Output::kFile;
        options.outFile = stdoutFile.string();
    }
    const int code = process::run(args, options).exitCode;
    return code < 0 ? -1 : code;
}

// A nonzero exit gives empty bytes rather than partial output. Callers therefore see a failed tool
// as a too-short file.
Bytes pipedOutput(const std::vector<std::string>& args) {
    process::Options options;
    options.in = process::Input::kNull;
    options.out = process::Output::kCapture;
    options.err = process::Output::kDiscard;
    const process::Result result = process::run(args, options);
    return result.exitCode == 0 ? Bytes(result.out.begin(), result.out.end()) : Bytes{};
}

// The first flush sends text already buffered to the real stderr, not the capture. The second
// flush sends what work() buffered into the temporary file before descriptor 2 is restored.
// Because the descriptor itself is swapped, writes made by the library are captured as well.
std::string stderrDuring(const std::function<void()>& work) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    work();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(char(c));
    std::fclose(capture);
    return text;
}

// A file that cannot be opened reads as empty bytes rather than failing.
Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string windowsPath(const std::filesystem::path& file) {
    return vexa::fs::toWindows(file);
}

// For stereo the left channel is a 440 Hz sine and the right a 660 Hz one, so equal channels mean
// a mono source. A sox failure is recorded with EXPECT, and the path is still returned.
std::filesystem::path makeToneWav(const std::filesystem::path& folder, const std::string& name,
                                  double seconds, int rate, int channels) {
    auto file = folder / name;
    std::vector<std::string> args = {"sox",
                                     "-n",
                                     "-r",
                                     std::to_string(rate),
                                     "-c",
                                     std::to_string(channels),
                                     "-b",
                                     "16",
                                     file.string(),
                                     "synth",
                                     std::to_string(seconds),
                                     "sine",
                                     "440"};
    if (channels == 2) args.insert(args.end(), {"sine", "660"});
    args.insert(args.end(), {"vol", "0.5"});
    EXPECT_EQ(run(args), 0) << "sox failed for " << name;
    return file;
}

void FixtureTest::SetUp() {
    std::filesystem::create_directories(folder());
    ASSERT_NE(xvwave().getFileInfo, nullptr) << "XVWAVE.DLL not loaded";
}

// Marks the test skipped at the first tool missing from PATH.
void FixtureTest::requireTools(const std::vector<std::string>& tools) {
    for (const auto& tool : tools) {
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
}

// The second output is always passed as null. Outputs the library does not write keep the -7
// defaults.
FileInfoResult fileInfo(const std::filesystem::path& file) {
    FileInfoResult r;
    r.kind = xvwave().getFileInfo(windowsPath(file).c_str(), nullptr, &r.isUsable, &r.channels,
                                  &r.sampleRate, &r.sectors);
    return r;
}

// Request sizes cycle, and the last one is clipped to the sectors left. For example, 20 sectors
// with {16} become requests of 16 and 4. Each buffer starts as 0xA5, so bytes the library did not
// write show up in audio. The loop stops at the first negative result, and close must answer 1.
StreamResult readStream(const std::filesystem::path& file, int32_t sectors,
                        const std::vector<int32_t>& requestSizes) {
    StreamResult r;
    XvWaveStream* stream = nullptr;
    r.openResult = xvwave().open(&stream, windowsPath(file).c_str());
    if (r.openResult != XVWAVE_OPENED) return r;
    for (size_t i = 0; sectors > 0; ++i) {
        int32_t want = std::min(sectors, requestSizes[i % requestSizes.size()]);
        Bytes buffer(size_t(want) * XVWAVE_SECTOR_BYTES, 0xA5);
        int32_t got = -1, ended = -1;
        int32_t result = xvwave().read(stream, want, &got, buffer.data(), &ended);
        r.results.push_back(result);
        r.ended.push_back(ended);
        if (result < 0) break;
        EXPECT_EQ(got, want);
        r.audio.insert(r.audio.end(), buffer.begin(), buffer.end());
        sectors -= want;
    }
    EXPECT_EQ(xvwave().close(stream), 1);
    return r;
}

// Only grows the bytes with zeros; a size below the current length leaves them unchanged.
Bytes padded(Bytes bytes, size_t size) {
    bytes.resize(std::max(size, bytes.size()), 0);
    return bytes;
}

}  // namespace vexa::xvwave::test
