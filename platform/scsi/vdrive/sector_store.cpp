/*
 * Turns host data into raw 2352-byte CD sectors and keeps them in one file through SectorStore.
 * SectorStore gathers consecutive blocks in a buffer of about 1 MB and writes them with pwrite
 * when a block does not follow on, when the buffer would overflow, or when flush, read, sync or
 * close runs. A writer calls reserve for room, fills it (fillRawBlocks does this), and leaves the
 * writing to a later flush. After a write fails, reserve refuses and flush reports false until
 * open or clear. rawBlock answers reads: recorded blocks come from the file, and the others get
 * headers built from the disc model.
 */
#include "platform/scsi/vdrive/sector_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/scsi/vdrive/bytes.h"

namespace vexa::vdrive {
namespace {

// 448 * 2352 = 1,053,696 bytes; reserve refuses any single request larger than this.
constexpr uint32_t kBufferBlocks = 448;  // about 1 MB

// EDC of ECMA-130: CRC-32 with polynomial x^32+x^31+x^16+x^15+x^4+x^3+x+1, reflected.
const std::array<uint32_t, 256>& edcTable() {
    // Built once, on first use. Entry i is byte i put through eight steps of the reflected
    // shift-and-xor, so finishMode1Sector can take a whole byte per lookup.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (r & 1 ? 0xD8018001u : 0);
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Block -150 lands at offset 0, so block 0 lands at 150 * 2352 = 352800.
off_t offsetOf(int32_t lba) {
    return off_t(lba - kFirstStoredBlock) * kRawBlock;
}

// pwrite may write less than asked, so each partial write moves the pointer, count and offset on
// and tries again for the rest; a return of zero or less gives false.
bool fullPwrite(int fd, const uint8_t* p, size_t n, off_t at) {
    while (n) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w <= 0) return false;
        p += w, n -= size_t(w), at += w;
    }
    return true;
}

}  // namespace

// Only the first 16 bytes are written: zeros at 0 and 11 with ten 0xFF between, then the BCD
// address from lbaToMsf and the mode byte. Callers clear or fill the rest themselves.
void formatDataSector(uint8_t* raw, int32_t lba, uint8_t modeByte) {
    raw[0] = 0;
    std::memset(raw + 1, 0xFF, 10);
    raw[11] = 0;
    Msf t = lbaToMsf(lba);
    raw[12] = toBcd(t.minute);
    raw[13] = toBcd(t.second);
    raw[14] = toBcd(t.frame);
    raw[15] = modeByte;
}

// 2064 = 16 header bytes + 2048 user bytes. The CRC starts at zero and is stored low byte first in
// bytes 2064..2067; the bytes after it are not computed here.
void finishMode1Sector(uint8_t* raw) {
    const auto& table = edcTable();
    uint32_t edc = 0;
    for (int i = 0; i < 2064; ++i) edc = (edc >> 8) ^ table[(edc ^ raw[i]) & 0xFF];
    for (int i = 0; i < 4; ++i) raw[2064 + i] = uint8_t(edc >> (8 * i));
}

void fillRawBlocks(const uint8_t* data, int32_t lba, uint32_t count, uint32_t hostBytes,
                   TrackMode mode, uint8_t dataOffset, uint8_t* raw) {
    // A 2352-byte host block is already a whole sector, so it is copied as is, with no header or
    // EDC made.
    if (hostBytes == kRawBlock) {
        std::memcpy(raw, data, size_t(count) * kRawBlock);
        return;
    }
    for (uint32_t i = 0; i < count; ++i, raw += kRawBlock, data += hostBytes) {
        formatDataSector(raw, lba + int32_t(i), uint8_t(mode));
        // The buffer is reused between writes, so everything past the header is cleared before the
        // host bytes go in.
        std::memset(raw + 16, 0, kRawBlock - 16);
        // For example, mode 1 with 2048-byte host blocks and dataOffset 16 puts the user data at
        // 16..2063, just before the EDC.
        std::memcpy(raw + dataOffset, data, hostBytes);
        if (mode == TrackMode::kMode1) finishMode1Sector(raw);
    }
}

// The buffer is allocated once here, so reserve and flush never allocate.
SectorStore::SectorStore() : buffer_(size_t(kBufferBlocks) * kRawBlock) {}
SectorStore::~SectorStore() {
    close();
}

bool SectorStore::open(const std::filesystem::path& file) {
    // Blocks still buffered for a previous file are written to that file before the new one opens.
    close();
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // An earlier write failure is forgotten, and an existing file keeps its content because there
    // is no O_TRUNC.
    failed_ = false;
    return fd_ >= 0;
}

void SectorStore::close() {
    if (fd_ < 0) return;
    // The result of this flush is dropped, so callers that need to know it call flush or sync
    // first.
    flush();
    ::close(fd_);
    fd_ = -1;
}

uint8_t* SectorStore::reserve(int32_t lba, uint32_t count) {
    if (fd_ < 0 || failed_ || count > kBufferBlocks) return nullptr;
    // Blocks join the buffer only when they continue it directly. With 10 blocks buffered from lba
    // 100, lba 110 joins them. Any other lba, or a count that would pass 448 blocks, writes the
    // buffer out first.
    bool follows = bufferBlocks_ && lba == bufferLba_ + int32_t(bufferBlocks_);
    if (bufferBlocks_ && (!follows || bufferBlocks_ + count > kBufferBlocks) && !flush())
        return nullptr;
    if (!bufferBlocks_) bufferLba_ = lba;
    uint8_t* room = buffer_.data() + size_t(bufferBlocks_) * kRawBlock;
    // The returned room stays valid only until the next flush, read or close, or a reserve that
    // flushes, because each of these refills the buffer from its start.
    bufferBlocks_ += count;
    return room;
}

bool SectorStore::flush() {
    if (!bufferBlocks_) return !failed_;
    // On failure the buffered blocks are still dropped, and failed_ stays set until open or clear.
    if (!fullPwrite(fd_, buffer_.data(), size_t(bufferBlocks_) * kRawBlock, offsetOf(bufferLba_)))
        failed_ = true;
    bufferBlocks_ = 0;
    return !failed_;
}

bool SectorStore::sync() {
    // fdatasync runs only when the flush succeeded.
    return flush() && ::fdatasync(fd_) == 0;
}

bool SectorStore::read(int32_t lba, uint32_t count, uint8_t* raw) {
    // Flushing first lets pread see blocks that are still in the buffer.
    if (fd_ < 0 || lba < kFirstStoredBlock || !flush()) return false;
    size_t want = size_t(count) * kRawBlock;
    ssize_t got = ::pread(fd_, raw, want, offsetOf(lba));
    if (got < 0) return false;
    // Asking for 2 blocks when only 1 lies inside the file returns the second as 2352 zero bytes.
    std::memset(raw + got, 0, want - size_t(got));  // a sparse tail reads as zeros
    return true;
}

bool SectorStore::clear() {
    // Buffered blocks are dropped without being written, so nothing old lands in the file after
    // the truncation.
    bufferBlocks_ = 0;
    failed_ = false;
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0;
}

bool rawBlock(const Disc& disc, SectorStore& store, int32_t lba, uint8_t* raw) {
    BlockPlace where = disc.place(lba);
    if (where.kind == BlockKind::kUnrecorded) return false;
    // A recorded block is read from the file only when the disc keeps its data and the store is
    // open; in every other case it is built below.
    if (where.kind == BlockKind::kRecorded && disc.dataKept && store.isOpen())
        return store.read(lba, 1, raw);
    std::memset(raw, 0, kRawBlock);
    const Track& t = *where.track;
    uint8_t mode = uint8_t(t.mode);
    // For example, a first run-out block of a mode 1 track gets 0xE0 | 1 = 0xE1 as its mode byte,
    // and a second one gets 0xC1.
    if (where.kind == BlockKind::kRunOut) {
        // Block indicator in the mode byte's top bits: 111 first run-out, 110 second; after
        // an audio track too, whose run-out blocks are formatted as mode 0 blocks.
        formatDataSector(raw, lba, uint8_t((where.runOutIndex ? 0xC0 : 0xE0) | mode));
        return true;
    }
    // Audio blocks stay all zeros. Data blocks get a header, and in mode 1 an EDC computed over
    // zero user data.
    if (t.isData()) {
        formatDataSector(raw, lba, mode);
        if (t.mode == TrackMode::kMode1) finishMode1Sector(raw);
    }
    return true;
}

}  // namespace vexa::vdrive
