/*
 * Reads the engine's image file into a session and builds each piece a writer puts into one.
 * readLayout opens the file through ImageReader, whose every read is bounded by the file's size.
 * BlockIndex then makes one pass over the block headers, keeping the first place of each wanted
 * kind and track number. load fills a copy of the session from the disc, track, pregap and CD-TEXT
 * blocks in that order, and only when all succeed are the copy's fields moved into the caller's
 * session. The builder functions each turn a session into one piece (file header, disc block,
 * pregap block, CD-TEXT block, track header), and the reader's checks mirror them.
 */
#include "engine/src/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "engine/include/xv/xv.h"
#include "platform/bytes/byte_order.h"

namespace vexa::xv::image {
namespace {

using bytes::le32;
using bytes::putLe32;

constexpr int32_t kOpenFailed = XV_ERR_OPEN_SOURCE;
constexpr int32_t kNotAnImage = XV_ERR_SOURCE;
constexpr int32_t kBlockMissing = XV_ERR_IMAGE_END;
constexpr size_t kCatalogueAt = 64;
// Track record i holds track number i + 1, so both the accepted track numbers and the track count
// are capped one below the number of records.
constexpr int32_t kLargestTrackNumber = int32_t(kTrackRecords) - 1;

void putInt(uint8_t* block, size_t at, int32_t value) {
    putLe32(block + at, uint32_t(value));
}
int32_t intAt(const std::vector<uint8_t>& block, size_t at) {
    return int32_t(le32(block.data() + at));
}

// The file read only where it lies: every read is checked against the file's size.
class ImageReader {
  public:
    // size_ stays 0 when the open or fstat fails or the path is not a regular file, so every later
    // read of a nonzero length fails and, for example, a folder reads as "not an image".
    explicit ImageReader(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
    }
    ~ImageReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }

    // The bounds test is written so it cannot overflow: with size 100, offset 90 and n 20, it
    // compares 20 > 10 and fails. Short reads continue, EINTR retries, and a zero return from a
    // file that has shrunk fails instead of looping forever.
    bool read(uint64_t offset, uint8_t* out, size_t n) const {
        if (offset > size_ || n > size_ - offset) return false;
        while (n > 0) {
            const ssize_t got = ::pread(fd_, out, n, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got, n -= size_t(got), offset += uint64_t(got);
        }
        return true;
    }

  private:
    int fd_;
    uint64_t size_ = 0;
};

// The payload size is taken from the block header and has already been checked to lie within the
// file.
struct BlockPlace {
    uint64_t offset = 0;   // of the block header
    uint64_t payload = 0;  // bytes after the block header
};

// The blocks a file holds: the first of each kind (and of each track number), found in one
// pass over the block headers. Answers 1, -20 or -21 (the disc block missing).
class BlockIndex {
  public:
    // The subtraction in the payload test cannot underflow, because the 12-byte header read at
    // `at` succeeded. With a 200-byte file and a block at 20 claiming 200 bytes, 200 > 168 fails.
    // A partial header at the end fails its read, so a valid file ends exactly on a block
    // boundary.
    int32_t scan(const ImageReader& file) {
        uint8_t header[kFileHeaderBytes];
        if (!file.read(0, header, sizeof header) || le32(header) != kMagic) return kNotAnImage;
        uint64_t at = kFileHeaderBytes;
        while (at < file.size()) {
            uint8_t b[kBlockHeaderBytes];
            if (!file.read(at, b, sizeof b)) return kNotAnImage;
            const uint64_t payload = uint64_t(le32(b + 8)) << 32 | le32(b + 4);
            if (payload > file.size() - at - kBlockHeaderBytes) return kNotAnImage;
            if (int32_t r = note(file, le32(b), {at, payload}); r != XV_OK) return r;
            at += kBlockHeaderBytes + payload;
        }
        return places_.count({kDisc, 0}) ? XV_OK : kBlockMissing;
    }

    // Kinds other than tracks are stored under number 0, so the default argument finds them.
    const BlockPlace* find(uint32_t kind, int32_t number = 0) const {
        auto it = places_.find({kind, number});
        return it == places_.end() ? nullptr : &it->second;
    }

  private:
    // A track block must hold at least the 42-byte track header past its block header, and its
    // number is read from the first 4 bytes after the block header. Out-of-range numbers are
    // skipped rather than rejected. emplace leaves an existing entry, so the first block of a kind
    // or number wins.
    int32_t note(const ImageReader& file, uint32_t kind, BlockPlace place) {
        int32_t number = 0;
        if (kind == kTrack) {
            uint8_t n[4];
            if (place.payload < kTrackHeaderBytes - kBlockHeaderBytes ||
                !file.read(place.offset + kBlockHeaderBytes, n, sizeof n))
                return kNotAnImage;
            number = int32_t(le32(n));
            if (number < 1 || number > kLargestTrackNumber) return XV_OK;
        } else if (kind != kDisc && kind != kPregaps && kind != kCdText) {
            return XV_OK;  // a kind this reader does not use
        }
        places_.emplace(std::pair{kind, number}, place);
        return XV_OK;
    }

    std::map<std::pair<uint32_t, int32_t>, BlockPlace> places_;
};

// A known block read whole; its payload must be exactly `total` - 12 bytes.
int32_t readFixed(const ImageReader& file, const BlockPlace& place, size_t total,
                  std::vector<uint8_t>& out) {
    // The whole block, header included, is read, so the field offsets used by the callers count
    // from the block start.
    if (place.payload != total - kBlockHeaderBytes) return kNotAnImage;
    out.resize(total);
    return file.read(place.offset, out.data(), total) ? XV_OK : kNotAnImage;
}

// find(kDisc) cannot be null here, because scan answers XV_OK only when a disc block exists. The
// sum of lengths at 36 and the highest session at 52 are not read back, since discBlock derives
// them from the track records.
int32_t loadDisc(const ImageReader& file, const BlockIndex& index, Session& s) {
    std::vector<uint8_t> b;
    if (int32_t r = readFixed(file, *index.find(kDisc), kDiscBlockBytes, b); r != XV_OK) return r;
    DiscLayout& l = s.layout;
    l.discKind = intAt(b, 12);
    l.mediaType = intAt(b, 16);
    l.discStatus = intAt(b, 20);
    l.erasable = intAt(b, 24) != 0;
    l.writtenTrackAtOnce = intAt(b, 28) != 0;
    l.endBlock = intAt(b, 32);
    l.freeBlocks = intAt(b, 40);
    l.nextWritable = intAt(b, 44);
    l.trackCount = intAt(b, 48);
    l.carried1 = intAt(b, 56);
    l.carried2 = intAt(b, 60);
    // With a 14-byte catalogue number, this copy ends exactly at the 78-byte block's end.
    std::copy_n(b.begin() + kCatalogueAt, s.catalogueNumber.size(), s.catalogueNumber.begin());
    const bool countFits = l.trackCount >= 0 && l.trackCount <= kLargestTrackNumber;
    return countFits ? XV_OK : kNotAnImage;
}

// Only the 54-byte header is read; the track's data is recorded by place, not loaded. The payload
// must be exactly 42 + block bytes × length. For mode 1 with length 300, the data is 614400 bytes
// and the payload must be 614442. A mode-69 record gives 0 data bytes, so its payload must be 42.
int32_t loadTrack(const ImageReader& file, const BlockIndex& index, int32_t number, Track& t,
                  TrackData& data) {
    const BlockPlace* place = index.find(kTrack, number);
    if (!place) return kBlockMissing;
    std::vector<uint8_t> b(kTrackHeaderBytes);
    if (!file.read(place->offset, b.data(), b.size())) return kNotAnImage;
    t = Track{};
    t.session = intAt(b, 16);
    t.start = intAt(b, 20);
    t.length = intAt(b, 24);
    t.mode = intAt(b, 28);
    t.copyPermitted = intAt(b, 32) != 0;
    t.preEmphasis = intAt(b, 36) != 0;
    const auto bytes = blockBytes(t.mode);
    if (!bytes || t.length < 0) return kNotAnImage;
    data = {place->offset + kTrackHeaderBytes, uint64_t(*bytes) * uint64_t(t.length)};
    const bool sizeHolds = place->payload == kTrackHeaderBytes - kBlockHeaderBytes + data.bytes;
    return sizeHolds ? XV_OK : kNotAnImage;
}

// Without a pregap block, the table becomes the standard one that pregapsAreStandard recognises,
// so a file written without the block reads back the same. 412 bytes is the 12-byte header plus
// 100 four-byte entries.
int32_t loadPregaps(const ImageReader& file, const BlockIndex& index, Session& s) {
    s.pregaps.fill(0);
    s.pregaps[0] = kStandardPregap;
    const BlockPlace* place = index.find(kPregaps);
    if (!place) return XV_OK;
    std::vector<uint8_t> b;
    if (int32_t r = readFixed(file, *place, kPregapBlockBytes, b); r != XV_OK) return r;
    for (size_t i = 0; i < s.pregaps.size(); ++i)
        s.pregaps[i] = intAt(b, kBlockHeaderBytes + 4 * i);
    return XV_OK;
}

int32_t loadCdText(const ImageReader& file, const BlockIndex& index, Session& s) {
    s.cdText.clear();
    const BlockPlace* place = index.find(kCdText);
    if (!place) return XV_OK;
    // The payload is a 4-byte count and then the data. std::min keeps the subtraction from
    // underflowing before the size test, and the 7000-byte cap bounds the allocation below.
    const uint64_t declared = place->payload - std::min<uint64_t>(place->payload, 4);
    if (place->payload < 4 || declared > kMaxCdTextBytes) return kNotAnImage;
    std::vector<uint8_t> b(size_t(place->payload) + kBlockHeaderBytes);
    if (!file.read(place->offset, b.data(), b.size())) return kNotAnImage;
    // The stored count must agree with the payload. A payload of 104 needs a count of 100, and
    // bytes 16 to 115 become the CD-TEXT.
    if (uint64_t(le32(b.data() + kBlockHeaderBytes)) != declared) return kNotAnImage;
    s.cdText.assign(b.begin() + kCdTextHeaderBytes, b.end());
    return XV_OK;
}

// The tracks are cleared first, so records past trackCount stay empty. data is sized by a
// trackCount that loadDisc has already capped.
int32_t load(const ImageReader& file, Session& s, std::vector<TrackData>& data) {
    BlockIndex index;
    if (int32_t r = index.scan(file); r != XV_OK) return r;
    if (int32_t r = loadDisc(file, index, s); r != XV_OK) return r;
    s.tracks.fill(Track{});
    data.assign(size_t(s.layout.trackCount), {});
    for (int32_t i = 0; i < s.layout.trackCount; ++i) {
        int32_t r = loadTrack(file, index, i + 1, s.tracks[size_t(i)], data[size_t(i)]);
        if (r != XV_OK) return r;
    }
    if (int32_t r = loadPregaps(file, index, s); r != XV_OK) return r;
    return loadCdText(file, index, s);
}

}  // namespace

// Mode 69 records hold no data. Any other unlisted mode answers nothing, which loadTrack rejects
// and trackHeader counts as 0 bytes.
std::optional<uint32_t> blockBytes(int32_t mode) {
    switch (mode) {
        case 0:
            return 2352;
        case 1:
            return 2048;
        case 2:
            return 2336;
        case kModeNoTrack:
            return 0;
        default:
            return std::nullopt;
    }
}

// Bytes 4 to 7 stay zero. The 64-bit size is split into low and high halves.
std::array<uint8_t, kFileHeaderBytes> fileHeader(uint64_t totalSize) {
    std::array<uint8_t, kFileHeaderBytes> h{};
    putLe32(h.data(), kMagic);
    putLe32(h.data() + 8, kVersion);
    putLe32(h.data() + 12, uint32_t(totalSize));
    putLe32(h.data() + 16, uint32_t(totalSize >> 32));
    return h;
}

// The count is clamped so that a bad trackCount cannot index past the records. The total length
// and highest session are derived here: tracks of 1000 and 2000 blocks in sessions 1 and 2 write
// 3000 at 36 and 2 at 52.
std::array<uint8_t, kDiscBlockBytes> discBlock(const Session& s) {
    std::array<uint8_t, kDiscBlockBytes> b{};
    uint8_t* p = b.data();
    const DiscLayout& l = s.layout;
    const int32_t count = std::clamp(l.trackCount, 0, kLargestTrackNumber);
    int32_t lengths = 0, highestSession = 0;
    for (int32_t i = 0; i < count; ++i) {
        lengths += s.tracks[size_t(i)].length;
        highestSession = std::max(highestSession, s.tracks[size_t(i)].session);
    }
    putInt(p, 0, int32_t(kDisc));
    putInt(p, 4, int32_t(kDiscBlockBytes - kBlockHeaderBytes));
    putInt(p, 12, l.discKind);
    putInt(p, 16, l.mediaType);
    putInt(p, 20, l.discStatus);
    putInt(p, 24, l.erasable);
    putInt(p, 28, l.writtenTrackAtOnce);
    putInt(p, 32, l.endBlock);
    putInt(p, 36, lengths);
    putInt(p, 40, l.freeBlocks);
    putInt(p, 44, l.nextWritable);
    putInt(p, 48, count);
    putInt(p, 52, highestSession);
    putInt(p, 56, l.carried1);
    putInt(p, 60, l.carried2);
    std::copy(s.catalogueNumber.begin(), s.catalogueNumber.end(), b.begin() + kCatalogueAt);
    return b;
}

// A writer leaves out the pregap block when this holds, and loadPregaps restores exactly this
// table.
bool pregapsAreStandard(const Session& s) {
    return s.pregaps[0] == kStandardPregap &&
           std::all_of(s.pregaps.begin() + 1, s.pregaps.end(), [](int32_t p) { return p == 0; });
}

std::array<uint8_t, kPregapBlockBytes> pregapBlock(const Session& s) {
    std::array<uint8_t, kPregapBlockBytes> b{};
    putInt(b.data(), 0, int32_t(kPregaps));
    putInt(b.data(), 4, int32_t(kPregapBlockBytes - kBlockHeaderBytes));
    for (size_t i = 0; i < s.pregaps.size(); ++i) {
        putInt(b.data(), kBlockHeaderBytes + 4 * i, s.pregaps[i]);
    }
    return b;
}

// For n bytes of CD-TEXT the block is 16 + n bytes, with payload 4 + n and the count n at 12. For
// 100 bytes: 116 bytes in all, payload 104.
std::vector<uint8_t> cdTextBlock(const std::vector<uint8_t>& cdText) {
    std::vector<uint8_t> b(kCdTextHeaderBytes + cdText.size());
    putInt(b.data(), 0, int32_t(kCdText));
    putInt(b.data(), 4, int32_t(4 + cdText.size()));
    putInt(b.data(), kBlockHeaderBytes, int32_t(cdText.size()));
    std::copy(cdText.begin(), cdText.end(), b.begin() + kCdTextHeaderBytes);
    return b;
}

// The payload is computed as loadTrack checks it, with a negative length or unknown mode counting
// as no data. The stored number is index + 1.
std::array<uint8_t, kTrackHeaderBytes> trackHeader(const Session& s, int32_t index) {
    const Track& t = s.tracks[size_t(index)];
    const uint64_t payload =
        kTrackHeaderBytes - kBlockHeaderBytes +
        uint64_t(blockBytes(t.mode).value_or(0)) * uint64_t(std::max(t.length, 0));
    std::array<uint8_t, kTrackHeaderBytes> b{};
    uint8_t* p = b.data();
    putInt(p, 0, int32_t(kTrack));
    putLe32(p + 4, uint32_t(payload));
    putLe32(p + 8, uint32_t(payload >> 32));
    putInt(p, 12, index + 1);
    putInt(p, 16, t.session);
    putInt(p, 20, t.start);
    putInt(p, 24, t.length);
    putInt(p, 28, t.mode);
    putInt(p, 32, t.copyPermitted);
    putInt(p, 36, t.preEmphasis);
    return b;
}

int32_t readLayout(const std::filesystem::path& path, Session& session,
                   std::vector<TrackData>* tracks) {
    const ImageReader file(path);
    if (!file.isOpen()) return kOpenFailed;
    // Loaded into a copy first, so that a bad file leaves the session as it was.
    auto loaded = std::make_unique<Session>();
    loaded->copyFrom(session);
    std::vector<TrackData> data;
    if (int32_t r = load(file, *loaded, data); r != XV_OK) return r;
    // Only these five fields are copied back. The rest of the caller's session is left as it was.
    session.layout = loaded->layout;
    session.tracks = loaded->tracks;
    session.pregaps = loaded->pregaps;
    session.catalogueNumber = loaded->catalogueNumber;
    session.cdText = std::move(loaded->cdText);
    if (tracks) *tracks = std::move(data);
    return XV_OK;
}

}  // namespace vexa::xv::image
