#include "mastering/src/context.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/generator.h"
#include "mastering/src/names.h"
#include "platform/fs/fs.h"

namespace vexa::xvmas {
namespace {

constexpr size_t kMaxErrorText = 1023;
constexpr uint32_t kOnDiscBit = 0x80000000u;
constexpr std::string_view kLineEnd = "\r\n";

// An image path in its stored form (every backslash as the separator byte), or nothing when it
// is not one: it must start with a backslash, name no empty, "." or ".." component, and end
// with a backslash exactly when it is a folder.
std::optional<std::string> storedForm(std::string_view path, bool folder) {
    if (path.empty() || path.front() != '\\' || (path.back() == '\\') != folder) {
        return std::nullopt;
    }
    std::string stored(path);
    std::replace(stored.begin(), stored.end(), '\\', kSeparator);
    if (stored.size() == 1) return stored;  // the root
    std::string_view inner(stored);
    inner.remove_prefix(1);
    if (folder) inner.remove_suffix(1);
    size_t at = 0;
    while (at <= inner.size()) {
        size_t end = std::min(inner.find(kSeparator, at), inner.size());
        std::string_view component = inner.substr(at, end - at);
        if (component.empty() || component == "." || component == "..") return std::nullopt;
        at = end + 1;
    }
    return stored;
}

// The source of an entry on the disc is the decimal number of its first block.
bool isBlockNumber(std::string_view source) {
    uint32_t block = 0;
    auto [ptr, ec] = std::from_chars(source.data(), source.data() + source.size(), block);
    return !source.empty() && ec == std::errc() && ptr == source.data() + source.size();
}

}  // namespace

Timestamp currentTime() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return Timestamp{ms / 1000, uint32_t(ms % 1000)};
}

Timestamp fromFileTime(uint64_t fileTime) {
    return Timestamp{fs::fileTimeToUnix(fileTime), uint32_t(fileTime / 10000 % 1000)};
}

void ErrorText::add(std::string_view path) {
    std::string line = std::string(path) + std::string(kLineEnd);
    bool known = text_.compare(0, line.size(), line) == 0 ||
                 text_.find(std::string(kLineEnd) + line) != std::string::npos;
    if (known || text_.size() + line.size() > kMaxErrorText) return;
    text_ += line;
}

Context::Context(uint32_t openFlags, int64_t limit) : flags(openFlags), cacheLimit(limit) {}

Context::~Context() {
    generator.reset();
    if (cache) ::unlink(cachePath.c_str());
    list.remove();
}

bool Context::joliet() const {
    return flags & XVMAS_JOLIET;
}
bool Context::xa() const {
    return flags & XVMAS_XA;
}
bool Context::stopsOnError() const {
    return flags & XVMAS_STOP_ON_ERROR;
}

std::string Context::isoIdentifier(const Entry& entry, std::string_view path) const {
    return isoName(lastComponent(path), !entry.folder, flags, maxIsoIdentifier(layout.systemUse),
                   Naming{entry.number, bool(entry.isoNumbered)});
}

std::string Context::jolietIdentifier(const Entry& entry, std::string_view path) const {
    return jolietName(lastComponent(path), !entry.folder, maxJolietIdentifier(layout.systemUse),
                      Naming{entry.jolietNumber, bool(entry.jolietNumbered)});
}

int Context::add(std::string_view windowsPath, std::string_view source, uint32_t attributes,
                 uint32_t size, uint64_t fileTime, bool folder) {
    auto stored = storedForm(windowsPath, folder);
    bool onDisc = !folder && (attributes & kOnDiscBit);
    if (!stored || (onDisc && !isBlockNumber(source))) return XVMAS_ERR_WRITE;
    if (fileTime == 0) {
        Timestamp now = currentTime();
        fileTime = fs::unixToFileTime(now.seconds, now.milliseconds * 1000000u);
    }
    auto record = formatRecord(folder ? 0 : size, uint32_t(fileTime), uint32_t(fileTime >> 32),
                               attributes & ~kOnDiscBit, *stored, folder ? " " : source);
    if (!record) return XVMAS_ERR_WRITE;
    uint32_t separators = uint32_t(std::count(stored->begin(), stored->end(), kSeparator));
    Entry entry{};
    entry.folder = folder;
    entry.onDisc = onDisc;
    entry.depth = folder ? separators - 1 : separators;
    entry.lineLength = uint32_t(record->size());
    // Reserve the entry first, so that a record is never in the list without its entry.
    if (!entries.push(entry)) return XVMAS_ERR_MEMORY;
    auto offset = list.append(*record);
    if (!offset) {
        // The entries whose records were lost with this one go with it.
        size_t kept = entries.size() - 1;
        while (kept > 0 && entries[kept - 1].lineOffset >= list.end()) --kept;
        entries.truncate(kept);
        return XVMAS_ERR_WRITE;
    }
    entries[entries.size() - 1].lineOffset = *offset;
    return XVMAS_OK;
}

}  // namespace vexa::xvmas
