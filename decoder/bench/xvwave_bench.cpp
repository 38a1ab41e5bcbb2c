// XvWave speed and memory against mpg123 on the same machine in the same run:
//   xvwave_bench [file.mp3]
// Without a file it makes a 10-minute 192 kbit/s 44.1 kHz stereo MP3 with ffmpeg.
// Prints: the stream's speed as a ratio of `mpg123 -s file > /dev/null` (target >= 0.9),
// the time of XvWaveGetFileInfo (target < 50 ms) and the memory of one open stream (< 4 MB).
#include "decoder/include/xvwave/xvwave.h"
#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/testing/testing.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// bestTime keeps the fastest of three runs, so one run slowed by a cold cache or the scheduler
// does not set the figure.
constexpr int kRuns = 3;
// Each read asks for 16 sectors, a buffer of 16 x 2352 = 37632 bytes.
constexpr int kSectorsPerRead = 16;
// memoryPerStream divides the resident growth of this many open streams by this count.
constexpr int kStreamsForMemory = 8;

// Runs a program with both output streams discarded; its exit status, or -1.
int run(const std::vector<std::string>& args) {
    vexa::process::Options quiet;
    quiet.out = quiet.err = vexa::process::Output::kDiscard;
    const int code = vexa::process::run(args, quiet).exitCode;
    // Any negative code from vexa::process::run is reported as -1, so callers only need to compare
    // with 0.
    return code < 0 ? -1 : code;
}

// The best of kRuns wall-clock times, in seconds.
double bestTime(const std::function<void()>& work) {
    // Starts far above any real time, so the first run always replaces it.
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Reads the second field of /proc/self/statm (resident pages) and multiplies it by the page size;
// the first field (total pages) is read only to skip it.
long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

struct Exports {
    XvWaveGetFileInfoProc info;
    XvWaveOpenProc open;
    XvWaveReadProc read;
    XvWaveCloseProc close;
};

// Resolves ordinals 1000 to 1003, the XVWAVE_ORD_* values for info, open, read and close; when the
// library cannot be loaded every pointer stays null.
Exports loadExports() {
    auto library = vexa::module::load("XVWAVE.DLL");
    if (!library) return {};
    return {reinterpret_cast<XvWaveGetFileInfoProc>(vexa::module::byOrdinal(library, 1000)),
            reinterpret_cast<XvWaveOpenProc>(vexa::module::byOrdinal(library, 1001)),
            reinterpret_cast<XvWaveReadProc>(vexa::module::byOrdinal(library, 1002)),
            reinterpret_cast<XvWaveCloseProc>(vexa::module::byOrdinal(library, 1003))};
}

void readWhole(const Exports& x, const std::string& path) {
    XvWaveStream* stream = nullptr;
    // A file that does not open ends the timed work at once.
    if (x.open(&stream, path.c_str()) != XVWAVE_OPENED) return;
    std::vector<uint8_t> buffer(kSectorsPerRead * XVWAVE_SECTOR_BYTES);
    int32_t got = 0, ended = 0;
    // The loop body is empty: the condition reads until the stream reports its end or a read
    // returns a negative code.
    while (!ended && x.read(stream, kSectorsPerRead, &got, buffer.data(), &ended) >= 0) {
    }
    x.close(stream);
}

// Takes resident bytes before and after opening kStreamsForMemory streams, then averages the
// growth; for example, 16 MB of growth over 8 streams gives 2 MB per stream.
double memoryPerStream(const Exports& x, const std::string& path) {
    std::vector<uint8_t> buffer(kSectorsPerRead * XVWAVE_SECTOR_BYTES);
    long before = residentBytes();
    std::vector<XvWaveStream*> streams(kStreamsForMemory);
    int32_t got = 0, ended = 0;
    for (auto& s : streams) {
        x.open(&s, path.c_str());
        // Each stream is read once before the second measurement, so the figure includes memory
        // its first read takes.
        x.read(s, kSectorsPerRead, &got, buffer.data(), &ended);
    }
    long after = residentBytes();
    for (auto* s : streams) x.close(s);
    return double(after - before) / kStreamsForMemory;
}

}  // namespace

int main(int argc, char** argv) {
    vexa::testing::TempRoot root;
    std::string mp3 = argc > 1 ? argv[1] : (root.path() / "ten-minutes.mp3").string();
    // Only without an argument: ffmpeg writes 600 s (10 minutes) of pink noise at 44100 Hz as a
    // 2-channel 192 kbit/s MP3 into the temporary root.
    if (argc <= 1 &&
        run({"ffmpeg", "-nostdin", "-f", "lavfi", "-i", "anoisesrc=d=600:c=pink:r=44100:a=0.2",
             "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k", mp3}) != 0) {
        std::fprintf(stderr, "cannot make the MP3 fixture with ffmpeg\n");
        return 1;
    }
    Exports x = loadExports();
    if (!x.read) {
        std::fprintf(stderr, "XVWAVE.DLL not found\n");
        return 1;
    }
    // The library takes Windows paths, while mpg123 gets the host path.
    std::string windowsPath = vexa::fs::toWindows(mp3);
    // mpg123 -s writes decoded samples to standard output, which run discards, so only decoding is
    // timed.
    double mpg123 = bestTime([&] { run({"mpg123", "-q", "-s", mp3}); });
    double ours = bestTime([&] { readWhole(x, windowsPath); });
    int32_t sectors = 0, usable = 0;
    double info = bestTime(
        [&] { x.info(windowsPath.c_str(), nullptr, &usable, nullptr, nullptr, &sectors); });
    std::printf("mpg123 -s:            %.3f s\n", mpg123);
    std::printf("XvWaveOpen/Read (16): %.3f s\n", ours);
    // Above 1 means XvWave is faster; for example, mpg123 2.0 s against 2.2 s gives 0.91, which
    // meets the target.
    std::printf("speed ratio:          %.2f (target >= 0.9)\n", mpg123 / ours);
    std::printf("XvWaveGetFileInfo:    %.1f ms (target < 50), %d sectors, usable %d\n", info * 1000,
                sectors, usable);
    std::printf("memory per stream:    %.2f MB (target < 4)\n",
                memoryPerStream(x, windowsPath) / (1024.0 * 1024.0));
    return 0;
}
