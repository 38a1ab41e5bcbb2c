// The configuration of one virtual recorder: who it says it is, which command sets it speaks,
// how it behaves (discard, real time) and the faults planted on it. Kept as a small text file
// in the unit's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/backend.h"

namespace vexa::vdrive {

// Command sets beyond standard MMC: the byte-count vendor write 0xE1 (families 2100-2102), or
// the family-2300 vendor set of vendor2300.h.
enum class Personality : uint8_t { kMmc, kE1Write, kV2300 };

struct SenseCode {
    uint8_t key, asc, ascq;
};

// Which sense a buffer underrun reports.
enum class UnderrunStyle : uint8_t { kStandard, kFamily1700, kFamily2300 };

// kC2: audio reads that ask for error information give the block with `c2Bits` in each of
// its C2 bytes and their union as the block error byte; other reads of it fail.
// kCorrupt: the block is kept with damaged contents, and the write reports success.
// Faults of the closing commands (the block is not looked at, except by kDrain):
// kCloseError: CLOSE TRACK/SESSION fails with 3B/0F (session fixation error);
// kSyncError: SYNCHRONIZE CACHE fails with a write error;
// kNoImmediate: SYNCHRONIZE CACHE with the immediate bit is refused (5/24/00);
// kDrain: after SYNCHRONIZE CACHE with the immediate bit, the next `block` commands that
// need the medium answer "long write in progress" (2/04/08) while the buffer drains;
// kNotReady: the first write of the block answers "not ready" (2/04/07) once.
enum class FaultKind : uint8_t {
    kUnderrun,
    kWriteError,
    kReadError,
    kTimeout,
    kC2,
    kCorrupt,
    kCloseError,
    kSyncError,
    kNoImmediate,
    kDrain,
    kNotReady,
};
struct Fault {
    int32_t block;
    FaultKind kind;
    uint8_t c2Bits = 0xFF;
    bool served = false;  // kNotReady: given once (not kept in the configuration)
};

struct UnitConfig {
    std::string id;   // folder name: the letter, or "vdN" for a unit without one
    char letter = 0;  // 'D'..'Z' or 0
    std::string vendor = "VEXA", product = "VIRTUAL CD-RW", revision = "1.00";
    scsi::Bus bus = scsi::Bus::kAtapi;
    bool rewriter = true;
    bool cdText = true;
    std::vector<int> writeSpeeds{1, 2, 4, 8};  // multiples of 176.4 kB/s, ascending
    Personality personality = Personality::kMmc;
    bool cddaD8 = false;  // answers vendor READ CD-DA 0xD8
    UnderrunStyle underrun = UnderrunStyle::kStandard;
    bool capabilitiesPage = true;  // answers MODE SENSE of page 0x2A
    bool shortModeHeader = false;  // MODE SENSE(10) answered with a 4-byte header (ATAPI)
    bool modeSense10 = true;       // false: MODE SENSE(10) refused as an invalid command
    bool runOutByRead10 = false;   // run-out blocks read by READ(10) only, refused by READ CD
    // In session-at-once mode the next writable address of a blank track lies 150 blocks before
    // the track's start, where the first pregap begins (MMC). Drives of some families answer the
    // track's start instead (their hosts subtract the pregap themselves). Absent from a
    // configuration: the vendor-write personality answers the start, the others the pregap.
    bool nwaAtPregap = true;
    bool discard = false;         // check and count, keep no data
    bool realtime = false;        // take as long as a real drive
    uint32_t readyDelayMs = 500;  // not ready for this long after a load
    uint32_t bufferKb = 2048;     // drive buffer
    std::vector<Fault> faults;

    int maxWriteSpeed() const { return writeSpeeds.empty() ? 1 : writeSpeeds.back(); }
    std::string serialize() const;
    bool parse(const std::string& text);  // false leaves *this untouched
};

const char* personalityName(Personality p);
std::optional<Personality> personalityByName(const std::string& name);
const char* underrunName(UnderrunStyle u);
std::optional<UnderrunStyle> underrunByName(const std::string& name);
SenseCode underrunSense(UnderrunStyle u);
const char* faultName(FaultKind k);
std::optional<FaultKind> faultByName(const std::string& name);
// "1,2,4,8": ascending positive multiples, else nullopt.
std::optional<std::vector<int>> parseSpeeds(const std::string& text);

}  // namespace vexa::vdrive
