// The blocks of a disc as raw 2352-byte sectors in one file (block b at (b + 150) * 2352, so
// that pregaps at negative addresses fit), written through a large buffer so that the write
// path makes few system calls and no allocations. Blocks the recorder makes itself (pauses,
// run-out, lead-out) are never stored: rawBlock() builds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/scsi/vdrive/disc.h"

namespace vexa::vdrive {

constexpr uint32_t kRawBlock = 2352;
constexpr int32_t kFirstStoredBlock = -150;

// Builds the sync pattern, the header (BCD address, mode byte) and, for mode 1, the EDC.
void formatDataSector(uint8_t* raw, int32_t lba, uint8_t modeByte);
void finishMode1Sector(uint8_t* raw);  // EDC over the first 2064 bytes
// Turns `count` host blocks of `hostBytes` each (2352: already raw) into raw blocks from `lba`,
// the host's bytes placed at `dataOffset` of each data block.
void fillRawBlocks(const uint8_t* data, int32_t lba, uint32_t count, uint32_t hostBytes,
                   TrackMode mode, uint8_t dataOffset, uint8_t* raw);

class SectorStore {
  public:
    SectorStore();
    ~SectorStore();
    SectorStore(const SectorStore&) = delete;
    SectorStore& operator=(const SectorStore&) = delete;

    bool open(const std::filesystem::path& file);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // Room for `count` consecutive raw blocks from `lba`, to be filled by the caller; null
    // when the blocks cannot be buffered (an earlier write failed).
    uint8_t* reserve(int32_t lba, uint32_t count);
    bool flush();
    bool sync();  // flush and make durable
    bool read(int32_t lba, uint32_t count, uint8_t* raw);
    bool clear();  // drop every block (blanking)

  private:
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    int32_t bufferLba_ = 0;
    uint32_t bufferBlocks_ = 0;
    bool failed_ = false;
};

// One block as READ CD sees it in raw form: stored blocks from the store, the others made
// from the disc model. False for blocks that hold nothing.
bool rawBlock(const Disc& disc, SectorStore& store, int32_t lba, uint8_t* raw);

}  // namespace vexa::vdrive
