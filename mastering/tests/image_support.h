// Test support for images: a mastering handle driven through the exports, a reader of the
// produced blocks, and the outside tools that check images independently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexa::xvmas::test {

// A mastering handle with its list and cache files in `work`.
class Master {
  public:
    Master(int flags, int cacheLimit, const std::filesystem::path& work);
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    int handle() const { return handle_; }
    int folder(const std::string& imagePath, uint64_t fileTime = 0);
    // A file whose data is the host file `source`.
    int file(const std::string& imagePath, const std::filesystem::path& source,
             uint64_t fileTime = 0);
    int fixUp(const std::string& label, int startBlock = 0, int longMode2 = 1);
    int total() const { return total_; }
    // Pulls blocks `count` at a time until the image ends; the last answer in *result.
    std::vector<uint8_t> pull(int count, int* result = nullptr);
    // Pulls the whole image into a file through XvMas_GimmiToFile; the last answer.
    int pullToFile(const std::filesystem::path& path, int count);
    std::string errors() const;

  private:
    int handle_;
    int total_ = 0;
    int blockBytes_;
};

// Writes `size` bytes of a pattern that differs per file (seeded by `seed`).
void writeFile(const std::filesystem::path& path, size_t size, uint32_t seed);
std::vector<uint8_t> readFile(const std::filesystem::path& path);
// The contents of every file below a folder, sorted: trees compare by what they hold whatever
// their names became.
std::vector<std::vector<uint8_t>> contentsBelow(const std::filesystem::path& folder);
// Descriptors this process has open.
size_t openDescriptors();
void saveImage(const std::filesystem::path& path, const std::vector<uint8_t>& blocks);

// The 2048 data bytes of every XA block.
std::vector<uint8_t> userData(const std::vector<uint8_t>& raw, uint32_t blockBytes);

// Runs a program (no shell); answers its exit status (-1 when it could not run or was killed)
// and its output with its standard error joined in.
struct CommandResult {
    int status;
    std::string output;
};
CommandResult runCommand(const std::vector<std::string>& argv);

// A directory record as read back from an image.
struct DirRecord {
    std::string name;
    uint32_t extent;
    uint32_t length;
    bool directory;
    uint8_t recordLength;
    int8_t offset;  // from GMT, 15-minute units
};

// Reads a 2048-byte-block image that starts at block `start` of its disc.
class ImageReader {
  public:
    ImageReader(std::vector<uint8_t> data, uint32_t start = 0)
        : data_(std::move(data)), start_(start) {}
    const uint8_t* block(uint32_t absolute) const;
    uint32_t blocks() const { return uint32_t(data_.size() / 2048); }
    // The volume descriptor of this type (1 primary, 2 Joliet), or null.
    const uint8_t* descriptor(uint8_t type) const;
    DirRecord root(uint8_t type) const;
    std::vector<DirRecord> directory(const DirRecord& dir) const;
    // Follows names (as stored, without version) from the root of the descriptor's tree.
    std::vector<DirRecord> list(uint8_t type, const std::vector<std::string>& folders) const;

  private:
    std::vector<uint8_t> data_;
    uint32_t start_;
};

uint32_t le32(const uint8_t* p);
uint16_t le16(const uint8_t* p);
uint32_t be32(const uint8_t* p);

}  // namespace vexa::xvmas::test
