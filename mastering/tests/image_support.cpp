/*
 * Wraps the mastering exports for tests and reads the produced images back. A Master holds one
 * handle from construction to destruction, passes host paths in the form fs::toWindows gives, and
 * splits 64-bit file times into the low and high ints the exports take. fixUp has to run before
 * pull or pullToFile, which both call the export until it stops answering XVMAS_OK. ImageReader
 * maps absolute block numbers onto a buffer of 2048-byte blocks, finds volume descriptors from
 * block 16 on, and walks directory records as ISO 9660 lays them out. The free helpers make and
 * read host files, run outside tools and decode integers.
 */
#include "mastering/tests/image_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "mastering/include/xvmas/xvmas.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"

namespace vexa::xvmas::test {

Master::Master(int flags, int cacheLimit, const std::filesystem::path& work)
    : blockBytes_(flags & XVMAS_XA ? 2336 : 2048) {
    std::filesystem::create_directories(work);
    handle_ = XvMas_Open(flags, cacheLimit, fs::toWindows(work / "list.txt").c_str(),
                         fs::toWindows(work / "cache.bin").c_str());
}

Master::~Master() {
    XvMas_Close(handle_);
}

int Master::folder(const std::string& imagePath, uint64_t fileTime) {
    return XvMas_Folder(handle_, imagePath.c_str(), 0x10, int(uint32_t(fileTime)),
                        int(uint32_t(fileTime >> 32)));
}

int Master::file(const std::string& imagePath, const std::filesystem::path& source,
                 uint64_t fileTime) {
    std::error_code ec;
    // A size the host cannot report is declared as 0, and every size is cut to its low 32 bits
    // because the export takes an int.
    auto size = std::filesystem::file_size(source, ec);
    return XvMas_File(handle_, imagePath.c_str(), fs::toWindows(source).c_str(), 0x20,
                      ec ? 0 : int(uint32_t(size)), int(uint32_t(fileTime)),
                      int(uint32_t(fileTime >> 32)));
}

int Master::fixUp(const std::string& label, int startBlock, int longMode2) {
    // Only an XA handle is narrowed, and nothing widens it back; pull sizes its buffer and its
    // appends from this value.
    if (!longMode2 && blockBytes_ == 2336) blockBytes_ = 2332;
    return XvMas_FixUp(handle_, label.c_str(), "PUBLISHER", "PREPARER", "APPLICATION", startBlock,
                       longMode2, &total_);
}

std::vector<uint8_t> Master::pull(int count, int* result) {
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer(size_t(count) * blockBytes_);
    int answer = XVMAS_OK;
    while (answer == XVMAS_OK) {
        // Reset before each call so that a call which leaves it untouched adds nothing; blocks
        // that come with the final answer are still kept, since the append follows every call.
        int delivered = -1;
        answer = XvMas_GimmiBlock(handle_, count, buffer.data(), &delivered);
        if (delivered > 0)
            image.insert(image.end(), buffer.begin(), buffer.begin() + delivered * blockBytes_);
    }
    if (result) *result = answer;
    return image;
}

int Master::pullToFile(const std::filesystem::path& path, int count) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int answer = XVMAS_OK;
    while (answer == XVMAS_OK) answer = XvMas_GimmiToFile(handle_, count, fd, nullptr);
    ::close(fd);
    return answer;
}

std::string Master::errors() const {
    // Zeroed, so the string ends at the first NUL even when the export writes no text.
    char text[XVMAS_ERROR_TEXT_SIZE] = {};
    XvMas_FilesInError(handle_, text);
    return text;
}

void writeFile(const std::filesystem::path& path, size_t size, uint32_t seed) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> data(size);
    // The seed is scattered by a multiplication before the linear congruential steps, and each
    // byte comes from the top of the state, whose bits vary more than the low ones.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(data.data()), data.size());
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::vector<uint8_t>> contentsBelow(const std::filesystem::path& folder) {
    std::vector<std::vector<uint8_t>> contents;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) contents.push_back(readFile(item.path()));
    }
    // Sorting makes the result independent of traversal order and of the names the files ended up
    // with.
    std::sort(contents.begin(), contents.end());
    return contents;
}

size_t openDescriptors() {
    // The iterator holds a descriptor of its own while it counts, so that descriptor is included;
    // only comparisons between calls mean anything.
    auto fds = std::filesystem::directory_iterator("/proc/self/fd");
    return size_t(std::distance(fds, std::filesystem::directory_iterator()));
}

void saveImage(const std::filesystem::path& path, const std::vector<uint8_t>& blocks) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(blocks.data()), blocks.size());
}

std::vector<uint8_t> userData(const std::vector<uint8_t>& raw, uint32_t blockBytes) {
    std::vector<uint8_t> out;
    // Each whole raw block gives its bytes 8 to 2055, which drops the subheader and the trailing
    // bytes; a partial block at the end is ignored. Three 2336-byte blocks give 6144 bytes.
    for (size_t at = 0; at + blockBytes <= raw.size(); at += blockBytes) {
        out.insert(out.end(), raw.begin() + at + 8, raw.begin() + at + 8 + 2048);
    }
    return out;
}

CommandResult runCommand(const std::vector<std::string>& argv) {
    process::Options joined;
    joined.out = process::Output::kCapture;
    joined.err = process::Output::kJoin;
    process::Result run = process::run(argv, joined);
    return {run.exitCode < 0 ? -1 : run.exitCode, std::move(run.out)};
}

uint32_t le32(const uint8_t* p) {
    // The high byte is widened first so the shift happens in unsigned 32-bit arithmetic instead of
    // reaching the sign bit of an int; be32 does the same.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

const uint8_t* ImageReader::block(uint32_t absolute) const {
    // The subtraction wraps for blocks below start_, which is why absolute >= start_ is tested as
    // well. With start 1000, block 1019 lies at byte 19 * 2048.
    size_t at = size_t(absolute - start_) * 2048;
    return absolute >= start_ && at + 2048 <= data_.size() ? data_.data() + at : nullptr;
}

const uint8_t* ImageReader::descriptor(uint8_t type) const {
    // Volume descriptors follow the 16-block system area. The scan stops at the terminator (type
    // 255) or at the end of the data, and answers the first descriptor of the type.
    for (uint32_t b = start_ + 16; block(b) && block(b)[0] != 255; ++b) {
        if (block(b)[0] == type) return block(b);
    }
    return nullptr;
}

namespace {
DirRecord parseRecord(const uint8_t* p) {
    DirRecord r;
    // Offsets follow the ISO 9660 directory record: the little-endian halves of the both-endian
    // extent and length, the GMT offset as the last byte of the recording date, flag bit 1 for a
    // directory, and the identifier as stored.
    r.recordLength = p[0];
    r.extent = le32(p + 2);
    r.length = le32(p + 10);
    r.offset = int8_t(p[24]);
    r.directory = p[25] & 2;
    r.name.assign(reinterpret_cast<const char*>(p + 33), p[32]);
    return r;
}
}  // namespace

DirRecord ImageReader::root(uint8_t type) const {
    // The root's record sits at byte 156 of the descriptor, so the descriptor must exist.
    return parseRecord(descriptor(type) + 156);
}

std::vector<DirRecord> ImageReader::directory(const DirRecord& dir) const {
    std::vector<DirRecord> out;
    // Records never cross a block, so each block is read until a zero length byte pads out its
    // end; a block beyond the data ends the walk.
    for (uint32_t b = 0; b < dir.length / 2048; ++b) {
        const uint8_t* data = block(dir.extent + b);
        if (!data) break;
        for (uint32_t at = 0; at < 2048 && data[at] != 0; at += data[at]) {
            out.push_back(parseRecord(data + at));
        }
    }
    return out;
}

std::vector<DirRecord> ImageReader::list(uint8_t type,
                                         const std::vector<std::string>& folders) const {
    DirRecord dir = root(type);
    for (const std::string& name : folders) {
        bool found = false;
        for (const DirRecord& r : directory(dir)) {
            // Only a directory whose stored name matches exactly is followed, so callers have to
            // give names as the tree stores them.
            if (r.directory && r.name == name) {
                dir = r;
                found = true;
                break;
            }
        }
        if (!found) return {};
    }
    // The first two records are '.' and '..' and are left out; a folder that cannot be found makes
    // the answer an empty list.
    auto records = directory(dir);
    return std::vector<DirRecord>(records.begin() + std::min<size_t>(2, records.size()),
                                  records.end());
}

}  // namespace vexa::xvmas::test
