// Recording through the write pipeline on instant virtual recorders that keep no data
// (--discard), against decoding alone, in the same run:
// - one 10-minute MP3 to one recorder, against decoding it with XvWaveRead alone (target 0.85);
// - the same to 8 recorders: CPU time against one recorder (target at most 1.3);
// - a 10-minute WAV to 48 recorders: aggregate and per-recorder throughput in CD speeds, the
//   recorders that failed (underruns), and the resident memory the recording added.
// Usage: xv_record_bench [FOLDER]   (default /tmp; the system root is made inside it)
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/recorder_root.h"
#include "decoder/include/xvwave/xvwave.h"
#include "engine/include/xv/xv.h"
#include "engine/tests/fake_unit.h"
#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"

namespace {

using namespace vexa;
using xv::testing::proc;
namespace fsys = std::filesystem;

// One CD speed: 44100 frames a second × 2 channels × 2 bytes = 176400 bytes a second.
constexpr double kCdBytesPerSecond = 176400;
// Ten minutes, so one pass of audio is 600 × 176400 = 105840000 bytes.
constexpr int kSeconds = 600;

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

// Wall-clock and process CPU time of one measured region, both in seconds.
struct Cost {
    double wall = 0, cpu = 0;
};

// CPU time used by the whole process across all its threads, in seconds.
double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Returns the wall and CPU time spent inside f, measured as differences taken around the call.
template <typename F>
Cost measure(F f) {
    const double cpu = cpuNow();
    const auto begin = std::chrono::steady_clock::now();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
            cpuNow() - cpu};
}

// ru_maxrss is the process's peak resident size so far, not its current size, so a later
// difference shows only growth beyond any earlier peak.
long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The DLL is loaded and its entry points found by ordinal. The sector count is read before the
// timing starts, so only open, the reads and close are measured.
Cost decodeAlone(const fsys::path& mp3) {
    module::Handle wave = module::load("XVWAVE.DLL");
    require(wave != nullptr, "loading XVWAVE.DLL");
    auto info =
        reinterpret_cast<XvWaveGetFileInfoProc>(module::byOrdinal(wave, XVWAVE_ORD_GET_FILE_INFO));
    auto open = reinterpret_cast<XvWaveOpenProc>(module::byOrdinal(wave, XVWAVE_ORD_OPEN));
    auto read = reinterpret_cast<XvWaveReadProc>(module::byOrdinal(wave, XVWAVE_ORD_READ));
    auto close = reinterpret_cast<XvWaveCloseProc>(module::byOrdinal(wave, XVWAVE_ORD_CLOSE));
    const std::string path = fs::toHostDrive(mp3);
    int32_t usable = 0, sectors = 0;
    info(path.c_str(), nullptr, &usable, nullptr, nullptr, &sectors);
    std::vector<uint8_t> buffer(16 * 2352);
    return measure([&] {
        XvWaveStream* stream = nullptr;
        require(open(&stream, path.c_str()) == XVWAVE_OPENED, "XvWaveOpen");
        // Reads 16 sectors at a time, with a shorter last read: for 1000 sectors that is 62 reads
        // of 16, then one of 8.
        for (int32_t done = 0; done < sectors; done += 16) {
            int32_t got = 0, ended = 0;
            read(stream, std::min(16, sectors - done), &got, buffer.data(), &ended);
        }
        close(stream);
    });
}

// Adds `count` discarding recorders with blank discs (E: is one of them).
void addRecorders(int count) {
    // The loop starts at 1, so count − 1 units are added and E: counts as the first. The calls 8
    // and then 41 give 8 and then 48 units in all.
    for (int i = 1; i < count; ++i) {
        vdrive::UnitConfig c;
        c.readyDelayMs = 0;
        c.discard = true;
        c.product = "VIRTUAL CD-R";
        c.rewriter = false;
        std::string id;
        require(vdrive::addUnit(c, &id).ok(), "adding a recorder");
    }
}

// Every listed unit gets a fresh 80-minute CD-R before each recording, so every recording starts
// on blank media.
void blankAll() {
    std::vector<vdrive::UnitListing> units;
    require(vdrive::listUnits(&units).ok(), "listing the recorders");
    for (const auto& u : units)
        require(vdrive::insertBlank(u.id, vdrive::Media::kCdr80).ok(), "a blank disc");
}

// Holds the cost of the write and how many units did not end with XV_OK.
struct Recording {
    Cost cost;
    int failed = 0;
};

Recording record(const fsys::path& file, int recorders, int32_t trackFlags) {
    blankAll();
    // The backend is set before XvInit, so the scan sees every virtual unit added so far.
    scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
    require(proc<XvInitProc>(XV_ORD_INIT)(XV_TRANSPORT_HELPER) == XV_TRANSPORT_HELPER, "XvInit");
    const int32_t count = proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)();
    // The scan may find more units than are used; only the first `recorders` of them take part.
    require(count >= recorders, "XvScanUnits");
    const int32_t session = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    std::vector<int32_t> units;
    // Waits on each unit in turn until it is ready, and collects the unit numbers for the track
    // list.
    for (int32_t u = 0; u < recorders; ++u) {
        while (proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session, u) != XV_READY) {
        }
        units.push_back(u);
    }
    require(proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(session, 0, 0, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr,
                                                                nullptr, nullptr) == XV_OK,
            "XvReadDiscLayout");
    // Disc-at-once, and the disc is closed after writing.
    require(proc<XvBeginTrackListProc>(XV_ORD_BEGIN_TRACK_LIST)(
                session, recorders, units.data(), 0x80000000, XV_FLAG_DAO | XV_FLAG_CLOSE_DISC) ==
                XV_OK,
            "XvBeginTrackList");
    const std::string path = fs::toHostDrive(file);
    require(proc<XvAddTrackProc>(XV_ORD_ADD_TRACK)(session, path.c_str(), trackFlags, 150,
                                                   nullptr) == XV_OK,
            "XvAddTrack");
    Recording r;
    // The measured region runs from the start of the write until the session stops reporting
    // XV_RUNNING, polled every 5 ms.
    r.cost = measure([&] {
        require(proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session, 128) == XV_STARTED,
                "XvWriteTrackList");
        while (proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session, 0, nullptr, nullptr) ==
               XV_RUNNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Each unit's own final state is checked, so a unit that failed while others finished is still
    // counted.
    for (int32_t u : units) {
        if (proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(session, u, nullptr, nullptr) !=
            XV_OK)
            ++r.failed;
    }
    proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session);
    proc<XvExitProc>(XV_ORD_EXIT)();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const fsys::path folder = argc > 1 ? argv[1] : "/tmp";
    bench::RecorderRoot root(folder, "xv-record-bench");
    require(root.ready(), "adding the recorder");
    {
        // E: is replaced with a copy of its own configuration that discards data, so nothing
        // recorded is kept.
        vdrive::UnitConfig e = root.recorder();
        e.discard = true;
        require(vdrive::removeUnit("E").ok() && vdrive::addUnit(e, &e.id).ok(), "a discarding E:");
    }
    const fsys::path work = folder / "xv-record-bench-files";
    fsys::remove_all(work);
    fsys::create_directories(work);
    const fsys::path wav = work / "ten.wav", mp3 = work / "ten.mp3";
    // Six hundred seconds of pink noise at 44100 Hz, 2 channels, 16 bits, at volume 0.3, which
    // lame then turns into a 192 kbit/s MP3.
    require(process::run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth",
                          std::to_string(kSeconds), "pinknoise", "vol", "0.3"})
                    .exitCode == 0,
            "sox");
    require(
        process::run({"lame", "--quiet", "-b", "192", wav.string(), mp3.string()}).exitCode == 0,
        "lame");
    const double audioBytes = kSeconds * kCdBytesPerSecond;

    // The ratio decode.wall / one.cost.wall is 1 when recording takes as long as decoding alone;
    // at least 0.85 means recording runs at 85% or more of the decoding speed.
    const Cost decode = decodeAlone(mp3);
    const Recording one = record(mp3, 1, XV_TRACK_MP3);
    std::printf(
        "10-minute MP3 to 1 recorder: %.2f s; decoding alone %.2f s; speed ratio %.2f (target >= "
        "0.85)\n",
        one.cost.wall, decode.wall, decode.wall / one.cost.wall);
    addRecorders(8);
    const Recording eight = record(mp3, 8, XV_TRACK_MP3);
    std::printf(
        "same to 8 recorders: CPU %.2f s against %.2f s for 1, ratio %.2f (target <= 1.3), %d "
        "failed\n",
        eight.cost.cpu, one.cost.cpu, eight.cost.cpu / one.cost.cpu, eight.failed);
    // Adds 40 more recorders, which makes 48 with the 8 already there.
    addRecorders(48 - 8 + 1);
    // The baseline is the peak left by the earlier runs, so only memory above that peak shows up
    // as growth.
    const long rssBefore = maxRssKb();
    const Recording many = record(wav, 48, XV_TRACK_WAVE);
    // Forty-eight copies of 105840000 bytes divided by the wall time; dividing by 176400 turns it
    // into CD speeds.
    const double aggregate = 48 * audioBytes / many.cost.wall;
    std::printf(
        "10-minute WAV to 48 recorders: %.2f s, aggregate %.1f MB/s (%.0fx), per recorder %.1fx "
        "(goal 52x), %d failed (underruns or other), peak memory grew %.1f MB "
        "(ring 4.8 MB + at most 1 MB a recorder: 52.8 MB)\n",
        many.cost.wall, aggregate / 1e6, aggregate / kCdBytesPerSecond,
        audioBytes / many.cost.wall / kCdBytesPerSecond, many.failed,
        double(maxRssKb() - rssBefore) / 1024);
    reg::closeDatabase();
    fsys::remove_all(work);
    return 0;
}
