/*
 * Turns requests, replies and window lists into byte packets and back. A Writer appends the
 * six-byte header (magic, version, kind) and then little-endian fields; the list encoder reserves
 * the count and patches it once it knows how many entries fit. A Reader walks the bytes in order,
 * and any short read or over-limit text sets a failure that stays set. Each decoder returns
 * nullopt unless the header matches and complete() shows that every byte was consumed.
 */
#include "platform/winmsg/wire.h"

#include <cstring>

namespace vexa::winmsg::wire {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'X', 'W', 'M'};
constexpr uint8_t kVersion = 1;
enum : uint8_t { kIntegerParam = 0, kTextParam = 1 };

class Writer {
  public:
    explicit Writer(Kind kind) {
        bytes_.assign(std::begin(kMagic), std::end(kMagic));
        put8(kVersion);
        put8(static_cast<uint8_t>(kind));
    }
    void put8(uint8_t v) { bytes_.push_back(v); }
    void put16(uint16_t v) { putLittle(v, 2); }
    void put32(uint32_t v) { putLittle(v, 4); }
    void putText16(const std::string& s) {
        put16(static_cast<uint16_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    void putText32(const std::string& s) {
        put32(static_cast<uint32_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    size_t size() const { return bytes_.size(); }
    void truncate(size_t size) { bytes_.resize(size); }
    // Overwrites four bytes already written; it is used to fill in the list count after the
    // entries, so `at` must lie at least four bytes before the end.
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (8 * i));
    }
    Bytes take() { return std::move(bytes_); }

  private:
    void putLittle(uint32_t v, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
    }
    Bytes bytes_;
};

// Reads fields in order; any read past the end or over a limit marks the packet bad.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // pos_ moves past the header even when the version or kind differs, but every caller gives up
    // on a false result.
    bool header(Kind kind) {
        if (size_ < 6 || std::memcmp(data_, kMagic, 4) != 0) return false;
        pos_ = 6;
        return data_[4] == kVersion && data_[5] == static_cast<uint8_t>(kind);
    }
    uint8_t get8() { return uint8_t(getLittle(1)); }
    uint16_t get16() { return uint16_t(getLittle(2)); }
    uint32_t get32() { return getLittle(4); }
    // pos_ never exceeds size_, so the subtraction cannot wrap; with 10 bytes left, a length of 12
    // fails and returns an empty string.
    std::string getText(size_t length, size_t limit) {
        if (length > limit || length > size_ - pos_) {
            good_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        return s;
    }
    void fail() { good_ = false; }
    // All fields read, nothing left over.
    bool complete() const { return good_ && pos_ == size_; }
    bool good() const { return good_; }

  private:
    // A short read pins pos_ at the end, so every later read also fails and complete() stays
    // false.
    uint32_t getLittle(int count) {
        if (size_ - pos_ < size_t(count)) {
            good_ = false;
            pos_ = size_;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) v |= uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += count;
        return v;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool good_ = true;
};

// Only kinds 1 to 5 are requests; Reply (0x81) and ListReply (0x82) fall outside the range.
bool isRequestKind(uint8_t kind) {
    return kind >= static_cast<uint8_t>(Kind::Send) && kind <= static_cast<uint8_t>(Kind::List);
}

}  // namespace

Bytes encode(const Request& request) {
    Writer w(request.kind);
    w.put32(request.window);
    w.put32(request.message.msg);
    w.put32(static_cast<uint32_t>(request.message.wParam));
    if (const auto* text = std::get_if<std::string>(&request.message.lParam)) {
        w.put8(kTextParam);
        w.putText32(*text);
    } else {
        w.put8(kIntegerParam);
        w.put32(static_cast<uint32_t>(std::get<int32_t>(request.message.lParam)));
    }
    return w.take();
}

Bytes encode(const Reply& reply) {
    Writer w(Kind::Reply);
    w.put32(reply.error);
    w.put32(static_cast<uint32_t>(reply.result));
    return w.take();
}

Bytes encode(const std::vector<ListEntry>& entries) {
    Writer w(Kind::ListReply);
    // The count slot sits at offset 6, right after the header, and holds 0 until patch32 fills it.
    size_t countAt = w.size();
    w.put32(0);
    uint32_t count = 0;
    for (const auto& e : entries) {
        size_t before = w.size();
        w.put32(e.serial);
        w.put8(static_cast<uint8_t>(e.state.placement));
        w.put8(e.state.visible ? 1 : 0);
        w.putText16(e.className);
        w.putText16(e.caption);
        // An entry that pushes the packet past kMaxPacket is cut back to where it began, so the
        // packet holds only whole entries and the count matches them.
        if (w.size() > kMaxPacket) {
            w.truncate(before);
            break;
        }
        ++count;
    }
    w.patch32(countAt, count);
    return w.take();
}

std::optional<Request> decodeRequest(const uint8_t* data, size_t size) {
    // The kind is taken from the packet itself, so header() ends up comparing byte 5 with itself
    // and really checks only the magic and the version.
    if (size < 6 || !isRequestKind(data[5])) return std::nullopt;
    Request r;
    r.kind = static_cast<Kind>(data[5]);
    Reader in(data, size);
    if (!in.header(r.kind)) return std::nullopt;
    r.window = in.get32();
    r.message.msg = in.get32();
    r.message.wParam = static_cast<int32_t>(in.get32());
    // A tag other than 0 or 1 fails, so the decoded request always re-encodes to the same bytes.
    switch (in.get8()) {
        case kIntegerParam:
            r.message.lParam = static_cast<int32_t>(in.get32());
            break;
        case kTextParam:
            // The u32 length is read first, then the text, which is capped at kMaxTextBytes and at
            // the bytes that remain.
            r.message.lParam = in.getText(in.get32(), kMaxTextBytes);
            break;
        default:
            in.fail();
    }
    if (!in.complete()) return std::nullopt;
    return r;
}

std::optional<Reply> decodeReply(const uint8_t* data, size_t size) {
    Reader in(data, size);
    if (!in.header(Kind::Reply)) return std::nullopt;
    Reply r;
    r.error = in.get32();
    r.result = static_cast<int32_t>(in.get32());
    if (!in.complete()) return std::nullopt;
    return r;
}

std::optional<std::vector<ListEntry>> decodeList(const uint8_t* data, size_t size) {
    Reader in(data, size);
    if (!in.header(Kind::ListReply)) return std::nullopt;
    uint32_t count = in.get32();
    std::vector<ListEntry> entries;
    // The loop stops at the first failed read, so a large count in a short packet costs only one
    // pass.
    for (uint32_t i = 0; i < count && in.good(); ++i) {
        ListEntry e;
        e.serial = in.get32();
        uint8_t placement = in.get8();
        uint8_t visible = in.get8();
        // Out-of-range bytes are rejected so that they cannot re-encode differently; the entry is
        // still built, but complete() discards the result.
        if (placement > static_cast<uint8_t>(Placement::Maximized) || visible > 1) in.fail();
        e.state = {static_cast<Placement>(placement), visible == 1};
        e.className = in.getText(in.get16(), kMaxNameBytes);
        e.caption = in.getText(in.get16(), kMaxNameBytes);
        entries.push_back(std::move(e));
    }
    if (!in.complete()) return std::nullopt;
    return entries;
}

}  // namespace vexa::winmsg::wire
