// Writing 1 GB in 16-block WRITE(10) commands through the helper device to a virtual recorder
// in instant mode (track at once, audio), against dd writing the same amount to the same file
// system in the same run. Prints both throughputs and their ratio (target 0.8).
// Usage: helper_write_bench [FOLDER]   (default /tmp; the system root is made inside it)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/dd_peer.h"
#include "bench/support/recorder_root.h"
#include "platform/helper/tests/helper_client.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"

namespace {

using namespace vexa;
using helper::testing::runCommand;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlock = 2352;
constexpr uint32_t kBlocksPerCommand = 16;
constexpr uint64_t kTotalBytes = 1000ull * 1000 * 1000;
constexpr uint32_t kDiscs = 2;  // a disc holds less than 1 GB
constexpr uint8_t kDirOut = 2, kDirIn = 1;

void require(bool ok, const char* what) {
    if (ok) return;
    const auto& s = helper::testing::lastSense;
    std::fprintf(stderr, "%s failed (sense %X/%02X/%02X)\n", what, s[2] & 0x0F, s[12], s[13]);
    std::exit(1);
}

// Unit attention of the new disc answered, page 5 set to track at once with audio blocks.
void prepare(helper::Device device) {
    for (int i = 0; i < 10 && runCommand(device, 0, 0, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0); ++i) {
    }
    std::vector<uint8_t> page(256);
    require(runCommand(device, 0, 0, {0x5A, 0x08, 0x05, 0, 0, 0, 0, 1, 0, 0}, kDirIn, page.data(),
                       256) == 0,
            "MODE SENSE");
    std::vector<uint8_t> select(page.begin(), page.begin() + 10 + page[9]);
    std::fill(select.begin(), select.begin() + 8, 0);
    select[10] = uint8_t((select[10] & 0xE0) | 0x01);
    select[11] = select[12] = 0;
    require(runCommand(device, 0, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(select.size()), 0},
                       kDirOut, select.data(), uint32_t(select.size())) == 0,
            "MODE SELECT");
}

// One track of `blocks` audio blocks and the cache flushed; the seconds it took.
double writeTrack(helper::Device device, uint32_t blocks) {
    std::vector<uint8_t> data(kBlocksPerCommand * kBlock);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
    const auto start = Clock::now();
    for (uint32_t lba = 0; lba < blocks; lba += kBlocksPerCommand) {
        const std::vector<uint8_t> cdb{0x2A,
                                       0,
                                       uint8_t(lba >> 24),
                                       uint8_t(lba >> 16),
                                       uint8_t(lba >> 8),
                                       uint8_t(lba),
                                       0,
                                       0,
                                       kBlocksPerCommand,
                                       0};
        require(
            runCommand(device, 0, 0, cdb, kDirOut, data.data(), uint32_t(data.size()), 180000) == 0,
            "WRITE(10)");
    }
    require(runCommand(device, 0, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0, 200000) == 0,
            "SYNCHRONIZE CACHE");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp";
    const bench::RecorderRoot root(folder, "helper-bench-root");
    require(root.ready(), "adding the recorder");
    scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
    helper::Device device = helper::open(helper::kDevicePathNt);
    require(device != nullptr, "opening the helper device");

    const uint32_t blocks =
        uint32_t(kTotalBytes / kBlock / kDiscs) / kBlocksPerCommand * kBlocksPerCommand;
    double helperSeconds = 0;
    for (uint32_t disc = 0; disc < kDiscs; ++disc) {
        require(vdrive::insertBlank(root.recorder().id, vdrive::Media::kCdrwHighSpeed).ok(),
                "inserting a disc");
        prepare(device);
        helperSeconds += writeTrack(device, blocks);
    }
    helper::close(device);
    return bench::reportAgainstDd("helper device", folder, uint64_t(blocks) * kDiscs * kBlock,
                                  kBlocksPerCommand * kBlock, helperSeconds);
}
