// XvExtractWave of a 74-minute audio disc from an instant virtual recorder into a WAV file,
// against dd copying the disc's sector file with the same request size, both flushed to the
// disk, in the same run. Prints both throughputs and their ratio (target 0.8).
// Usage: xv_extract_bench [FOLDER]   (default /tmp; the system root is made inside it)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/recorder_root.h"
#include "engine/include/xv/xv.h"
#include "engine/tests/fake_unit.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/vdrive_backend.h"

namespace {

using namespace vexa;
using xv::testing::proc;
namespace fsys = std::filesystem;

// 74 minutes × 60 seconds × 75 blocks a second gives 333000 blocks.
constexpr int32_t kDiscBlocks = 74 * 60 * 75;
// One audio block is 2352 bytes, so the disc holds 333000 × 2352 = 783216000 bytes.
constexpr uint32_t kBlockBytes = 2352;
// Sixteen blocks make 37632 bytes; dd uses this same number as its block size.
constexpr uint32_t kRequestBytes = 16 * kBlockBytes;

// Prints which step failed and ends the process with exit code 1, without cleaning up.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

// A BIN/CUE of one audio track filling 74 minutes, pressed into E:.
void pressDisc(const fsys::path& folder) {
    // The image is written in pieces of 64 requests (2408448 bytes); the last piece is cut to
    // whatever remains of the total.
    const fsys::path bin = folder / "disc74.bin", cue = folder / "disc74.cue";
    {
        std::ofstream out(bin, std::ios::binary);
        std::vector<char> chunk(kRequestBytes * 64);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 7 + i / 4096);
        const uint64_t total = uint64_t(kDiscBlocks) * kBlockBytes;
        for (uint64_t at = 0; at < total; at += chunk.size()) {
            out.write(chunk.data(), std::streamsize(std::min<uint64_t>(chunk.size(), total - at)));
        }
        // The stream state is checked once, after all the writes.
        require(bool(out), "writing the image");
    }
    // A single audio track that starts at 00:00:00 and runs the whole length of the image.
    std::ofstream(cue) << "FILE \"disc74.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    require(vdrive::insertImage("E", cue).ok(), "pressing the disc");
    // The .bin file is removed after pressing, and dd later reads the unit's own sector file.
    fsys::remove(bin);
}

// Forces the written data to the disk, so the extraction time includes that work just as dd's
// conv=fdatasync does.
void flush(const fsys::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0 && ::fdatasync(fd) == 0, "flushing the output");
    ::close(fd);
}

double extractSeconds(const fsys::path& wav) {
    // The virtual drive backend must be in place before XvInit, so that the scan finds the pressed
    // unit.
    scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
    require(proc<XvInitProc>(XV_ORD_INIT)(XV_TRANSPORT_HELPER) == XV_TRANSPORT_HELPER, "XvInit");
    require(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)() > 0, "XvScanUnits");
    const int32_t session = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    // Busy-waits until unit 0 reports it is ready.
    while (proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session, 0) != XV_READY) {
    }
    int32_t tracks = 0;
    require(proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(session, 0, 0, nullptr, nullptr,
                                                                &tracks, nullptr, nullptr, nullptr,
                                                                nullptr, nullptr) == XV_OK,
            "XvReadDiscLayout");
    // The start and length of track 0 set exactly what is extracted.
    int32_t s, mode, pregap, start, length;
    proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(session, 0, &s, &mode, &pregap, &start,
                                                    &length);
    require(length == kDiscBlocks, "the disc's length");
    const std::string path = fs::toHostDrive(wav);
    // The clock starts just before the extraction begins and stops only after the flush.
    const auto begin = std::chrono::steady_clock::now();
    require(proc<XvExtractWaveProc>(XV_ORD_EXTRACT_WAVE)(session, 0, start, length, 0, 0, 0,
                                                         path.c_str(), 0) == XV_STARTED,
            "XvExtractWave");
    int32_t done, total, state;
    // Polls every millisecond until the state is no longer XV_RUNNING, and keeps that final state
    // for the check below.
    while ((state = proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session, 0, &done, &total)) ==
           XV_RUNNING) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session, 0, &done, &total);
    require(state == XV_OK, "the extraction");
    flush(wav);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The session is freed and the library exited, so the measurement leaves nothing behind.
    proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session);
    proc<XvExitProc>(XV_ORD_EXIT)();
    return seconds;
}

// Both sides flush their output: dd through conv=fdatasync, the extraction through flush().
double ddSeconds(const fsys::path& from, const fsys::path& to) {
    const std::vector<std::string> args{"dd",
                                        "if=" + from.string(),
                                        "of=" + to.string(),
                                        "bs=" + std::to_string(kRequestBytes),
                                        "conv=fdatasync",
                                        "status=none"};
    const auto begin = std::chrono::steady_clock::now();
    require(process::run(args).exitCode == 0, "dd");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fsys::path folder = argc > 1 ? argv[1] : "/tmp";
    bench::RecorderRoot root(folder, "xv-extract-bench");
    require(root.ready(), "adding the recorder");
    const fsys::path work = folder / "xv-extract-bench-files";
    // Any work folder left from an earlier run is cleared first.
    fsys::remove_all(work);
    fsys::create_directories(work);
    pressDisc(work);
    const fsys::path sectors = vdrive::UnitPaths::of("E").sectors;
    const double ours = extractSeconds(work / "disc.wav");
    // The extracted WAV is deleted before dd runs.
    fsys::remove(work / "disc.wav");
    const double peer = ddSeconds(sectors, work / "dd-copy.bin");
    // The 783216000 bytes of the disc are used for both throughputs.
    const double bytes = double(kDiscBlocks) * kBlockBytes;
    std::printf(
        "XvExtractWave, 74-minute disc: %.1f MB/s, dd copying the sector file %.1f MB/s, "
        "ratio %.2f (target 0.80)\n",
        bytes / ours / 1e6, bytes / peer / 1e6, peer / ours);
    reg::closeDatabase();
    fsys::remove_all(work);
    return 0;
}
