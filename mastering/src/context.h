// One mastering handle: the declared tree, its layout and the generator that hands the image
// out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mastering/src/descriptor.h"
#include "mastering/src/entries.h"
#include "mastering/src/list_file.h"

namespace vexa::xvmas {

class Generator;

constexpr uint32_t kDataBytes = 2048;
constexpr uint32_t kSystemAreaBlocks = 16;

struct Timestamp {
    int64_t seconds = 0;  // Unix time
    uint32_t milliseconds = 0;
};
Timestamp currentTime();
Timestamp fromFileTime(uint64_t fileTime);

struct VolumeTexts {
    std::string label, publisher, preparer, application;
};

// A folder in path-table order, with its directories' places.
struct Directory {
    uint32_t entry;          // index in the entry table
    uint32_t parent;         // the parent's directory number (the root's own for the root)
    uint32_t isoExtent = 0;  // first block of its ISO directory, relative to that area
    uint32_t isoBlocks = 1;
    uint32_t jolietExtent = 0;  // first block of its Joliet directory, relative to that area
    uint32_t jolietBlocks = 1;

    uint32_t extent(bool joliet) const { return joliet ? jolietExtent : isoExtent; }
    uint32_t blocks(bool joliet) const { return joliet ? jolietBlocks : isoBlocks; }
};

// Where every area of the image lies. Block numbers are absolute (the start block included).
struct Layout {
    uint32_t start = 0;
    uint32_t blockBytes = kDataBytes;
    uint32_t systemUse = 0;
    uint32_t descriptors = 2;
    bool joliet = false;
    uint32_t maxDepth = 0;
    uint32_t isoPathTableBytes = 0;
    uint32_t jolietPathTableBytes = 0;
    uint32_t isoDirectoryBlocks = 0;
    uint32_t jolietDirectoryBlocks = 0;
    uint32_t fileBlocks = 0;
    uint32_t total = 0;  // blocks of the image, the start block not included

    static uint32_t blocksFor(uint64_t bytes) {
        return uint32_t((bytes + kDataBytes - 1) / kDataBytes);
    }
    uint32_t isoPathBlocks() const { return blocksFor(isoPathTableBytes); }
    uint32_t jolietPathBlocks() const { return blocksFor(jolietPathTableBytes); }
    uint32_t isoPathL() const { return start + kSystemAreaBlocks + descriptors; }
    uint32_t isoPathM() const { return isoPathL() + isoPathBlocks(); }
    uint32_t isoDirectories() const { return isoPathM() + isoPathBlocks(); }
    uint32_t jolietPathL() const { return isoDirectories() + isoDirectoryBlocks; }
    uint32_t jolietPathM() const { return jolietPathL() + jolietPathBlocks(); }
    uint32_t jolietDirectories() const { return jolietPathM() + jolietPathBlocks(); }
    uint32_t files() const {
        return joliet ? jolietDirectories() + jolietDirectoryBlocks : jolietPathL();
    }
};

// The names of source files that could not be read, one a line, while the text stays below
// 1024 characters; each name once.
class ErrorText {
  public:
    void add(std::string_view path);
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

struct Context {
    Context(uint32_t openFlags, int64_t limit);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool joliet() const;
    bool xa() const;
    bool stopsOnError() const;
    // Answers whether a file of this size is copied into the cache at fix-up.
    bool caches(uint64_t size) const { return cacheLimit < 0 || int64_t(size) < cacheLimit; }

    // Identifiers of an entry whose record holds `path`.
    std::string isoIdentifier(const Entry& entry, std::string_view path) const;
    std::string jolietIdentifier(const Entry& entry, std::string_view path) const;

    // Appends a record and its entry: XVMAS_OK, XVMAS_ERR_WRITE or XVMAS_ERR_MEMORY.
    int add(std::string_view windowsPath, std::string_view source, uint32_t attributes,
            uint32_t size, uint64_t fileTime, bool folder);

    const uint32_t flags;
    const int64_t cacheLimit;  // -1: every file is cached
    ListFile list;
    std::filesystem::path cachePath;  // empty when the given path has no host form
    Descriptor cache;
    EntryTable entries;
    std::vector<Directory> directories;
    VolumeTexts texts;
    Timestamp fixUpTime;
    Layout layout;
    bool fixedUp = false;
    ErrorText errors;
    std::unique_ptr<Generator> generator;
};

}  // namespace vexa::xvmas
