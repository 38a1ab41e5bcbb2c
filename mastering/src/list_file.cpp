/*
 * Keeps the declared tree as text records in a file. formatRecord builds a record with a
 * fixed-width head, parseRecord and recordPath read one back, and ListFile stores them. ListFile
 * collects appended records in an in-memory batch and writes it with pwrite at written_, while
 * read goes through a second descriptor and flushes the batch first, so every offset append
 * answered can be read. end_ counts the batch as well, which lets append answer an offset before
 * the record reaches the file; create must come before any append.
 */
#include "mastering/src/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

namespace vexa::xvmas {
namespace {

// The first time field follows the ten size digits and a bar.
constexpr size_t kTimeOffset = 11;
// Records are written out in batches of about this size.
constexpr size_t kBatchBytes = 16 * 1024;

// '|', CR and LF always break a record; other control bytes only when not allowed, and kSeparator
// never does.
bool breaksRecord(std::string_view text, bool controlsAllowed) {
    for (unsigned char c : text) {
        if (c == '|' || c == '\r' || c == '\n') return true;
        if (!controlsAllowed && c < 0x20 && c != uint8_t(kSeparator)) return true;
    }
    return false;
}

// Parses hexadecimal digits up to `stop`; answers the position after them.
std::optional<size_t> parseHex(std::string_view text, size_t at, char stop, uint32_t* value) {
    size_t end = text.find(stop, at);
    // An empty field or a missing stop byte fails, and from_chars must consume every byte up to
    // the stop.
    if (end == std::string_view::npos || end == at) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, *value, 16);
    if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
    return end + 1;
}

}  // namespace

std::optional<std::string> formatRecord(uint32_t size, uint32_t timeLow, uint32_t timeHigh,
                                        uint32_t attributes, std::string_view storedPath,
                                        std::string_view source) {
    if (storedPath.empty() || breaksRecord(storedPath, false) || breaksRecord(source, true)) {
        return std::nullopt;
    }
    // The head is always exactly kPathOffset characters, 10 + 8 + 8 + 4 digits and four bars,
    // since no uint32_t exceeds ten decimal or eight hex digits; the extra byte takes snprintf's
    // terminating zero.
    char head[kPathOffset + 1];
    std::snprintf(head, sizeof head, "%010u|%08X|%08X|%04X|", size, timeLow, timeHigh,
                  attributes & 0xFFFF);
    std::string record(head, kPathOffset);
    record.append(storedPath).append("|").append(source).append("\r\n");
    if (record.size() > kMaxRecordLength) return std::nullopt;
    return record;
}

std::string_view recordPath(std::string_view text) {
    if (text.size() <= kPathOffset) return {};
    size_t end = text.find('|', kPathOffset);
    if (end == std::string_view::npos) return {};
    return text.substr(kPathOffset, end - kPathOffset);
}

std::optional<Record> parseRecord(std::string_view text) {
    Record record;
    std::string_view path = recordPath(text);
    // A nonempty path also means the text reaches past the head, so the fixed fields read below
    // exist.
    if (path.empty() || text.size() < 2 || text.substr(text.size() - 2) != "\r\n") {
        return std::nullopt;
    }
    int64_t size = 0;
    // Parsed as signed so that a leading '-' is read and rejected; the digits must end at a bar.
    // The attributes are not read back.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + 10, size);
    if (ec != std::errc() || *ptr != '|' || size < 0) return std::nullopt;
    record.size = uint64_t(size);
    auto afterLow = parseHex(text, kTimeOffset, '|', &record.timeLow);
    if (!afterLow || !parseHex(text, *afterLow, '|', &record.timeHigh)) return std::nullopt;
    record.path = path;
    size_t lastBar = text.rfind('|');
    if (lastBar < kPathOffset + path.size()) return std::nullopt;
    // The source runs from after the last bar to just before CR LF.
    record.source = text.substr(lastBar + 1, text.size() - 2 - (lastBar + 1));
    return record;
}

ListFile::~ListFile() {
    remove();
}

bool ListFile::create(const std::filesystem::path& hostPath) {
    remove();
    path_ = hostPath;
    writeFd_.reset(::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!writeFd_) return false;
    // A second descriptor on the same file serves reads, so reads never move the write position.
    readFd_.reset(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    written_ = end_ = 0;
    return bool(readFd_);
}

std::optional<uint64_t> ListFile::append(std::string_view record) {
    if (!writeFd_) return std::nullopt;
    // The offset includes records still in the batch.
    uint64_t at = end_;
    // Room for a full batch plus one record of the largest length, so appends do not reallocate
    // before the flush at kBatchBytes.
    if (batch_.capacity() < kBatchBytes + kMaxRecordLength) {
        batch_.reserve(kBatchBytes + kMaxRecordLength);
    }
    batch_.append(record);
    end_ += record.size();
    if (batch_.size() >= kBatchBytes && !flush()) return std::nullopt;
    return at;
}

bool ListFile::flush() const {
    if (batch_.empty()) return true;
    ssize_t written = ::pwrite(writeFd_.get(), batch_.data(), batch_.size(), off_t(written_));
    // A partial batch lies past the recorded end: it is never read and the next batch is
    // written over it.
    bool whole = written == ssize_t(batch_.size());
    if (whole) written_ += batch_.size();
    // On failure end_ falls back to written_, so the offsets answered for the dropped records are
    // handed out again.
    end_ = written_;
    batch_.clear();
    return whole;
}

size_t ListFile::read(uint64_t offset, size_t length, char* buffer) const {
    // Flushes first so records still in the batch can be read; a failed flush or read answers 0.
    if (!readFd_ || !flush()) return 0;
    ssize_t got = ::pread(readFd_.get(), buffer, length, off_t(offset));
    return got < 0 ? 0 : size_t(got);
}

void ListFile::remove() {
    // Only a file this list made is deleted, never a device or pipe it was pointed at.
    struct stat info;
    if (writeFd_ && ::fstat(writeFd_.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        ::unlink(path_.c_str());
    }
    writeFd_.reset();
    readFd_.reset();
    batch_.clear();
}

}  // namespace vexa::xvmas
