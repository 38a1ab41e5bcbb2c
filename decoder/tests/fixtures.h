// Shared test support: the library loaded by its Windows name, fixtures made with the audio
// tools of the system (lame, sox, ffmpeg, mpg123) and readers of whole streams.
#pragma once

#include "decoder/include/xvwave/xvwave.h"
#include "platform/testing/testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vexa::xvwave::test {

using Bytes = std::vector<uint8_t>;

// The five exports, resolved by ordinal from "XVWAVE.DLL".
struct Exports {
    XvWaveGetFileInfoProc getFileInfo = nullptr;
    XvWaveOpenProc open = nullptr;
    XvWaveReadProc read = nullptr;
    XvWaveCloseProc close = nullptr;
    XvWaveMp3ToWavProc mp3ToWav = nullptr;
};
const Exports& xvwave();

bool haveTool(const std::string& name);
// Runs the program with the arguments (no shell); stdout goes to stdoutFile when given.
// Answers the exit status, or -1 when it could not run.
int run(const std::vector<std::string>& args, const std::filesystem::path& stdoutFile = {});

// The program's standard output as it comes through a pipe (a writer cannot seek back), or
// nothing when it fails.
Bytes pipedOutput(const std::vector<std::string>& args);
// Everything written to this process's standard error while work() runs.
std::string stderrDuring(const std::function<void()>& work);

Bytes readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const Bytes& bytes);
// The Windows form of a host path ("Z:\...").
std::string windowsPath(const std::filesystem::path& file);

// A sine tone as a 16-bit WAV file made by sox: a left/right pair of tones, or one for mono.
std::filesystem::path makeToneWav(const std::filesystem::path& folder, const std::string& name,
                                  double seconds, int rate, int channels);

// A fixture folder in a temporary root; tests skip when a needed tool is missing.
class FixtureTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void requireTools(const std::vector<std::string>& tools);
    std::filesystem::path folder() const { return root_.path() / "fixtures"; }
    std::filesystem::path path(const std::string& name) const { return folder() / name; }

  private:
    vexa::testing::TempRoot root_;
};

struct FileInfoResult {
    int32_t kind = 0;
    int32_t isUsable = -7, channels = -7, sampleRate = -7, sectors = -7;  // -7: not written
};
FileInfoResult fileInfo(const std::filesystem::path& file);

// Opens the file, reads `sectors` sectors in requests of the given sizes (cycled), closes.
struct StreamResult {
    int32_t openResult = 0;
    Bytes audio;
    std::vector<int32_t> results, ended;
};
StreamResult readStream(const std::filesystem::path& file, int32_t sectors,
                        const std::vector<int32_t>& requestSizes = {16});

// Bytes followed by zeros up to `size`.
Bytes padded(Bytes bytes, size_t size);

}  // namespace vexa::xvwave::test
