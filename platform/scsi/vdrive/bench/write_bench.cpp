// Writing 1 GB to a virtual recorder in 16-block WRITE(10) commands (disc at once, audio,
// instant mode) against dd writing the same amount to the same file system, in one run.
// The recorder is driven directly through its SCSI unit. Prints both throughputs and the ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/support/dd_peer.h"
#include "bench/support/recorder_root.h"
#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/recorder.h"
#include "platform/scsi/vdrive/vdrive.h"

namespace {

using namespace vexa;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlocksPerCommand = 16;
constexpr uint64_t kTotalBytes = 1000ull * 1000 * 1000;
constexpr uint32_t kPasses = 2;  // a CD holds less than 1 GB: two discs' worth

scsi::Result run(vdrive::Recorder& unit, std::vector<uint8_t> cdb,
                 scsi::Direction dir = scsi::Direction::kNone,
                 std::vector<uint8_t>* data = nullptr) {
    scsi::Command c;
    std::copy(cdb.begin(), cdb.end(), c.cdb.begin());
    c.cdbLength = uint8_t(cdb.size());
    c.direction = dir;
    if (data) c.data = data->data(), c.dataLength = uint32_t(data->size());
    return unit.execute(c);
}

void check(const scsi::Result& r, const char* what) {
    if (r.status == scsi::kStatusGood && !r.timedOut) return;
    std::fprintf(stderr, "%s failed: %X/%02X/%02X\n", what, r.sense.key(), r.sense.asc(),
                 r.sense.ascq());
    std::exit(1);
}

std::vector<uint8_t> cueEntry(uint8_t track, uint8_t index, int32_t lba) {
    vdrive::Msf m = vdrive::lbaToMsf(lba);
    return {0x01, track, index, 0, 0, m.minute, m.second, m.frame};
}

// One disc-at-once pass of `blocks` audio blocks; answers the seconds it took.
double writeDisc(vdrive::Recorder& unit, uint32_t blocks) {
    std::vector<uint8_t> page(8 + 52, 0);
    page[8] = 0x05, page[9] = 0x32, page[10] = 0x02;  // session at once, audio
    check(run(unit, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(page.size()), 0}, scsi::Direction::kOut,
              &page),
          "MODE SELECT");
    std::vector<uint8_t> cue;
    for (auto e : {
             cueEntry(0, 0, -150),
             cueEntry(1, 0, -150),
             cueEntry(1, 1, 0),
             cueEntry(0xAA, 1, int32_t(blocks)),
         })
        cue.insert(cue.end(), e.begin(), e.end());
    cue[3] = 0;
    check(
        run(unit, {0x5D, 0, 0, 0, 0, 0, 0, 0, uint8_t(cue.size()), 0}, scsi::Direction::kOut, &cue),
        "SEND CUE SHEET");
    std::vector<uint8_t> data(kBlocksPerCommand * 2352);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
    auto start = Clock::now();
    for (int32_t lba = -150; lba < int32_t(blocks); lba += kBlocksPerCommand) {
        std::vector<uint8_t> cdb(10, 0);
        cdb[0] = 0x2A;
        vdrive::putBe32(&cdb[2], uint32_t(lba));
        vdrive::putBe16(&cdb[7], kBlocksPerCommand);
        check(run(unit, cdb, scsi::Direction::kOut, &data), "WRITE(10)");
    }
    check(run(unit, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "SYNCHRONIZE CACHE");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp";
    const bench::RecorderRoot root(folder, "vdrive-bench-root");
    if (!root.ready()) return 1;
    const uint32_t blocks =
        uint32_t(kTotalBytes / 2352 / kPasses / kBlocksPerCommand * kBlocksPerCommand) - 150;
    double recorderSeconds = 0;
    uint64_t bytes = 0;
    for (uint32_t pass = 0; pass < kPasses; ++pass) {
        if (!vdrive::insertBlank(root.recorder().id, vdrive::Media::kCdrwHighSpeed).ok()) return 1;
        vdrive::Recorder unit(root.recorder());
        recorderSeconds += writeDisc(unit, blocks);
        bytes += uint64_t(blocks + 150) * 2352;
    }
    return bench::reportAgainstDd("virtual recorder", folder, bytes, kBlocksPerCommand * 2352,
                                  recorderSeconds);
}
