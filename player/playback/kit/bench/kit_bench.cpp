// The cost of playing: ten minutes of a 44.1 kHz stereo MP3 decoded, shaped by the equalizer
// (a preset with every band away from 0 dB) and fed to the spectrum and the oscilloscope, as
// the wave output's thread does it, without the sound device. Prints the processor time over
// the audio time (target: at most 3% of one core) beside the peer, mpg123 decoding the same
// file with no output in the same run.
// Usage: lumetra_kit_bench [FOLDER]   (default /tmp)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/process/process.h"
#include "player/playback/kit/analysers.h"
#include "player/playback/kit/audio_file.h"
#include "player/playback/kit/eq.h"

namespace {

namespace fs = std::filesystem;
using namespace lumetra::kit;

constexpr double kEdges[12] = {0, 31.5, 63, 125, 190, 250, 500, 1000, 2200, 4500, 9000, 18000};
constexpr int kPreset[11] = {8, 10, 7, 2, 1, 2, 4, 5, 6, 8, 9};
constexpr size_t kFramesPerBuffer = 1024;  // a 4096-byte buffer of the output

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool run(const std::vector<std::string>& argv) {
    vexa::process::Options quiet;
    quiet.out = quiet.err = vexa::process::Output::kDiscard;
    return vexa::process::run(argv, quiet).exitCode == 0;
}

// Ten minutes of music-like sound: a chord with noise, so the encoder has work to keep.
fs::path makeMp3(const fs::path& folder) {
    const fs::path wav = folder / "kit_bench.wav";
    const fs::path mp3 = folder / "kit_bench.mp3";
    if (fs::exists(mp3)) return mp3;
    if (!run({"sox", "-n",         "-r",    "44100", "-c",    "2",   "-b",
              "16",  wav.string(), "synth", "600",   "sine",  "220", "sine",
              "330", "pinknoise",  "remix", "1,2,3", "1,2,3", "vol", "0.3"}) ||
        !run({"lame", "--quiet", "-b", "192", wav.string(), mp3.string()})) {
        std::fprintf(stderr, "cannot make the MP3 (sox and lame are needed)\n");
        std::exit(1);
    }
    fs::remove(wav);
    return mp3;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path mp3 = makeMp3(folder);

    AudioFile file;
    if (file.setFileName(mp3.string())) {
        std::fprintf(stderr, "cannot open %s\n", mp3.c_str());
        return 1;
    }
    file.setVolume(8231);
    EQ eq;
    for (int b = 0; b < 11; ++b) eq.addBand(kEdges[b], kEdges[b + 1], kPreset[b]);
    eq.apply();
    Spectrum spectrum;
    Scope scope;
    std::vector<int16_t> samples(kFramesPerBuffer * 2);
    std::vector<float> shaped(samples.size());

    const double cpuStart = threadCpuSeconds();
    uint64_t frames = 0;
    for (long got; (got = file.read(samples.data(), kFramesPerBuffer)) > 0;) {
        const size_t count = size_t(got) * 2;
        const float gain = float(file.volume()) / float(kFullFileVolume);
        for (size_t i = 0; i < count; ++i) shaped[i] = float(samples[i]) * gain / 32768.0f;
        eq.process(shaped.data(), size_t(got), 2, 44100);
        spectrum.feed(shaped.data(), size_t(got), 2, 44100);
        scope.feed(shaped.data(), size_t(got), 2, 44100);
        for (size_t i = 0; i < count; ++i) {
            samples[i] = int16_t(std::lrint(std::clamp(shaped[i] * 32768.0f, -32768.0f, 32767.0f)));
        }
        frames += uint64_t(got);
    }
    const double ours = threadCpuSeconds() - cpuStart;
    const double audioSeconds = double(frames) / 44100.0;

    vexa::process::Options quiet;
    quiet.out = quiet.err = vexa::process::Output::kDiscard;
    const vexa::process::Result peer =
        vexa::process::run({"mpg123", "-q", "-t", mp3.string()}, quiet);
    const double peerSeconds = peer.usage.cpuSeconds;

    std::printf("audio %.1f s\n", audioSeconds);
    std::printf(
        "decode, equalizer, spectrum, scope: %.3f s of processor time = %.2f%% of one core "
        "(target <= 3%%)\n",
        ours, 100.0 * ours / audioSeconds);
    std::printf("peer mpg123 -t (decoding only): %.3f s = %.2f%% of one core\n", peerSeconds,
                100.0 * peerSeconds / audioSeconds);
    std::printf("ratio ours/peer: %.2f\n", peerSeconds > 0 ? ours / peerSeconds : 0.0);
    return ours / audioSeconds <= 0.03 ? 0 : 1;
}
