/*
 * Reads a setup file through one binary stream whose size is taken when it opens. Markers are
 * found by scanning overlapping windows, and a block is the span from the end of one marker to the
 * start of the next. The checksum sums every byte except the last four in fixed-size reads. A
 * block is expanded by feeding explode exactly its bytes. Range reads seek first, so they can come
 * in any order, but an expansion reads on from the position it sets.
 */
#include "installer/src/setup_file.h"

#include <algorithm>
#include <cstring>

namespace vexa::installer {

std::string markerText() {
    // Assembled from parts the compiler cannot fold into one constant.
    static volatile char fill = 'i';
    std::string marker(kMarkerSize, fill);
    marker.front() = '<';
    marker.back() = '>';
    return marker;
}

// When the file cannot be opened, size_ stays 0, so every range read is empty and no marker is
// ever found.
SetupFile::SetupFile(const std::filesystem::path& file) : in_(file, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    size_ = uint64_t(in_.tellg());
    in_.seekg(0);
}

std::vector<uint8_t> SetupFile::readRange(uint64_t offset, uint64_t size) {
    if (offset >= size_) return {};
    size = std::min(size, size_ - offset);
    std::vector<uint8_t> out(size);
    // clear() drops the end-of-file state a previous short read left, which would otherwise make
    // this seek and read fail.
    in_.clear();
    in_.seekg(std::streamoff(offset));
    in_.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
    // The result is cut to what was actually read, so callers check its size.
    out.resize(size_t(in_.gcount()));
    return out;
}

std::optional<uint64_t> SetupFile::findMarker(uint64_t from) {
    const std::string marker = markerText();
    // Windows step by 10001 bytes. A marker at 10001, cut off by the first window [0, 10013), lies
    // whole in the second window.
    for (uint64_t offset = from; offset < size_; offset += kMarkerWindow - (kMarkerSize - 1)) {
        auto window = readRange(offset, kMarkerWindow);
        if (window.size() < kMarkerSize) return std::nullopt;
        auto hit = std::search(window.begin(), window.end(), marker.begin(), marker.end());
        if (hit != window.end()) return offset + uint64_t(hit - window.begin());
        // A window shorter than asked for reached the end of the file.
        if (window.size() < kMarkerWindow) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Block> SetupFile::blockAfter(uint64_t marker) {
    // After the closing marker only the checksum follows, so no next marker is found and there is
    // no block.
    uint64_t start = marker + kMarkerSize;
    auto next = findMarker(start);
    if (!next) return std::nullopt;
    return Block{start, *next - start};
}

// Example: bytes 01 02 03 04 05 give 0x04030201 + 0x05 = 0x04030206.
uint32_t addChecksum(uint32_t sum, const uint8_t* data, size_t size) {
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        sum += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
               uint32_t(data[i + 3]) << 24;
    }
    uint32_t last = 0;
    for (size_t k = 0; i + k < size; ++k) last |= uint32_t(data[i + k]) << (8 * k);
    return sum + last;
}

bool SetupFile::checksumMatches(const std::function<void()>& pump) {
    if (size_ < 4) return false;
    uint64_t covered = size_ - 4;
    uint32_t sum = 0;
    // Reads of 50000 bytes are whole words, so only the last piece can end in a partial word.
    for (uint64_t offset = 0; offset < covered; offset += kChecksumRead) {
        auto piece = readRange(offset, std::min<uint64_t>(kChecksumRead, covered - offset));
        if (piece.empty()) return false;
        sum = addChecksum(sum, piece.data(), piece.size());
        if (pump) pump();
    }
    auto stored = readRange(covered, 4);
    if (stored.size() != 4) return false;
    return addChecksum(0, stored.data(), 4) == sum;
}

int SetupFile::explodeBlock(const Block& block, const dcl::WriteCallback& write, uint64_t limit,
                            const std::function<bool(size_t)>& onRead) {
    uint64_t done = 0;
    in_.clear();
    in_.seekg(std::streamoff(block.offset));
    return dcl::explode(
        [&](uint8_t* buffer, size_t wanted) -> size_t {
            // Capping at the bytes left keeps explode out of the next marker. Returning 0 ends the
            // input, including when onRead refuses.
            size_t n = size_t(std::min<uint64_t>(wanted, block.size - done));
            if (n == 0) return 0;
            in_.read(reinterpret_cast<char*>(buffer), std::streamsize(n));
            n = size_t(in_.gcount());
            done += n;
            if (onRead && !onRead(n)) return 0;
            return n;
        },
        write, limit);
}

int SetupFile::explodeBlock(const Block& block, std::string* out, uint64_t limit) {
    // Cleared first, so a reused string never keeps an earlier block's text.
    out->clear();
    return explodeBlock(
        block,
        [out](const uint8_t* data, size_t n) {
            out->append(reinterpret_cast<const char*>(data), n);
            return true;
        },
        limit);
}

}  // namespace vexa::installer
