// Identity and mode pages: INQUIRY, MODE SENSE/SELECT (6) and (10) with pages 1 (error
// recovery), 5 (write parameters), 0x2A (capabilities) and the family-2300 vendor pages.
#include <algorithm>
#include <cstring>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/recorder.h"
#include "platform/scsi/vdrive/vendor2300.h"

namespace vexa::vdrive {

using scsi::Result;

namespace {

// Page code asking for every page the unit offers.
constexpr uint8_t kAllPages = 0x3F;
// Page control values, taken from cdb[2] bits 7-6.
enum : uint8_t { kCurrent = 0, kChangeable = 1, kDefault = 2, kSaved = 3 };

// Pads with spaces and truncates text longer than width.
void putText(uint8_t* out, const std::string& text, size_t width) {
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(width, text.size()));
}

// Four times the fastest write speed, held between 8 and 48. For example, write speed 16 gives 48
// and write speed 1 gives 8.
int readSpeedLimit(const UnitConfig& c) {
    return std::min(48, std::max(8, 4 * c.maxWriteSpeed()));
}

bool validBlockType(uint8_t type) {
    return type == 0 || (type >= 8 && type <= 13);
}

}  // namespace

// Built once, on the first call. A page 5 MODE SENSE with default control returns this copy
// instead of page5_.
const std::array<uint8_t, 52>& defaultWriteParameters() {
    static const std::array<uint8_t, 52> page = [] {
        std::array<uint8_t, 52> p{};
        p[0] = 0x05, p[1] = 0x32, p[2] = 0x01, p[3] = 0x04, p[4] = 0x08, p[15] = 150;
        return p;
    }();
    return page;
}

// With a speed set, takes the last listed speed not above it, or the first listed speed when none
// qualify; a loaded disc's limit then caps the result. For example, speeds {4, 8, 16} give 8 for
// writeSpeed_ 10 and 4 for writeSpeed_ 2.
int Recorder::currentWriteSpeed() const {
    int speed = config_.maxWriteSpeed();
    if (writeSpeed_) {
        speed = config_.writeSpeeds.front();
        for (int s : config_.writeSpeeds)
            if (s <= writeSpeed_) speed = s;
    }
    if (medium_ == Medium::kLoaded && disc_.info().maxWriteSpeed)
        speed = std::min(speed, disc_.info().maxWriteSpeed);
    return speed;
}

Result Recorder::inquiry(Request& r) {
    // The EVPD bit asks for vital product data pages, which are not offered.
    if (r.cdb[1] & 0x01) return Result::check(0x05, 0x24, 0x00);
    uint8_t out[36] = {};
    out[0] = 0x05;  // CD/DVD device
    out[1] = 0x80;  // removable
    out[2] = config_.bus == scsi::Bus::kScsi ? 0x02 : 0x00;
    out[3] = 0x02;
    out[4] = 31;
    putText(out + 8, config_.vendor, 8);
    putText(out + 16, config_.product, 16);
    putText(out + 32, config_.revision, 4);
    return reply(r, out, sizeof out, be16(r.cdb + 3));
}

// Writes one page at out and returns its size, or 0 when the page is not offered. For changeable
// control, the bytes that can be changed are set to 0xFF.
size_t Recorder::buildPage(uint8_t page, uint8_t control, uint8_t* out) {
    bool changeable = control == kChangeable;
    bool vendor = config_.personality == Personality::kV2300;
    switch (page) {
        case 0x01:
            std::memcpy(out, page1_.data(), page1_.size());
            if (changeable) std::memset(out + 2, 0xFF, 2);
            return page1_.size();
        case 0x05: {
            const auto& src = control == kDefault ? defaultWriteParameters() : page5_;
            std::memcpy(out, src.data(), src.size());
            if (changeable) std::memset(out + 2, 0xFF, src.size() - 2);
            return src.size();
        }
        case 0x2A: {
            if (!config_.capabilitiesPage) return 0;
            std::memset(out, 0, 28);
            out[0] = 0x2A, out[1] = 0x1A;
            // The changeable form is all zeros after the header, since nothing in this page can be
            // changed.
            if (changeable) return 28;
            out[2] = 0x03;
            out[3] = uint8_t(0x05 | (config_.rewriter ? 0x02 : 0));
            out[4] = 0x71;
            out[5] = uint8_t(0x73 | (config_.cdText ? 0x0C : 0));
            out[6] = uint8_t(0x29 | (prevent_ ? 0x02 : 0));        // lock, eject, tray loader
            out[7] = uint8_t(0x03 | (config_.cdText ? 0x20 : 0));  // R-W in lead-in readable
            // readSpeed_ of 0 means no read speed was chosen, which gives the limit.
            int read = readSpeed_ ? std::min(readSpeed_, readSpeedLimit(config_))
                                  : readSpeedLimit(config_);
            // Speeds are reported as 176 times the speed multiple.
            putBe16(out + 8, uint32_t(176 * readSpeedLimit(config_)));
            putBe16(out + 10, 256);
            putBe16(out + 12, config_.bufferKb);
            putBe16(out + 14, uint32_t(176 * read));
            putBe16(out + 18, uint32_t(176 * config_.maxWriteSpeed()));
            putBe16(out + 20, uint32_t(176 * currentWriteSpeed()));
            return 28;
        }
        case v2300::kPageWriteMode:
            // Vendor pages exist only for the kV2300 personality. Elsewhere they return 0, so a
            // single-page request fails and an all-pages request leaves them out.
            if (!vendor) return 0;
            out[0] = page, out[1] = 1, out[2] = changeable ? 0x03 : vendorWriteMode_;
            return 3;
        case v2300::kPageBlockFormat:
            if (!vendor) return 0;
            std::memcpy(out, vendorBlockFormat_.data(), vendorBlockFormat_.size());
            if (changeable) std::memset(out + 2, 0xFF, vendorBlockFormat_.size() - 2);
            return vendorBlockFormat_.size();
        case v2300::kPageSpeed:
            if (!vendor) return 0;
            out[0] = page, out[1] = 1, out[2] = changeable ? 0x03 : vendorSpeed_;
            return 3;
    }
    return 0;
}

Result Recorder::modeSense(Request& r) {
    bool ten = r.cdb[0] == 0x5A;
    if (ten && !config_.modeSense10) return Result::check(0x05, 0x20, 0x00);
    bool dbd = r.cdb[1] & 0x08;
    uint8_t control = r.cdb[2] >> 6, page = r.cdb[2] & 0x3F;
    if (control == kSaved) return Result::check(0x05, 0x39, 0x00);
    // In this unit mode, the ten-byte command gets a 4-byte header and no block descriptor.
    bool shortHeader = ten && config_.shortModeHeader;
    size_t header = ten && !shortHeader ? 8 : 4;
    uint8_t out[512] = {};
    size_t at = header;
    if (!dbd && !shortHeader) {
        // The block length goes in descriptor bytes 5-7.
        putBe24(out + at + 5, readBlockLength_);
        at += 8;
    }
    size_t descriptors = at - header;
    if (page == kAllPages) {
        // Pages that buildPage does not offer add 0 bytes.
        for (uint8_t p : {0x01, 0x05, 0x21, 0x22, 0x2A, 0x31})
            at += buildPage(p, control, out + at);
    } else {
        size_t n = buildPage(page, control, out + at);
        if (!n) return Result::check(0x05, 0x24, 0x00);
        at += n;
    }
    // The mode data length excludes its own field: 2 bytes in the 8-byte header, 1 in the 4-byte
    // one. For example, an 8-byte header, a descriptor and a 28-byte page give at = 44 and a
    // length of 42.
    if (header == 8) {
        putBe16(out, uint32_t(at - 2));
        putBe16(out + 6, uint32_t(descriptors));
    } else {
        out[0] = uint8_t(at - 1);
        out[3] = uint8_t(descriptors);
    }
    return reply(r, out, at, ten ? be16(r.cdb + 7) : r.cdb[4]);
}

// Bytes 0-1 of a page (code and length) are never copied over the stored page.
bool Recorder::acceptPage(const uint8_t* p, size_t size) {
    uint8_t code = p[0] & 0x3F;
    bool vendor = config_.personality == Personality::kV2300;
    switch (code) {
        case 0x01:
            // modeSelect passes at least 2 bytes, and the copy stops at whichever of the sent page
            // and the stored page is shorter.
            std::memcpy(page1_.data() + 2, p + 2, std::min(size, page1_.size()) - 2);
            return true;
        case 0x05: {
            // All fields are checked before anything is copied, so a refused page leaves page5_
            // unchanged.
            if (size < 16 || !(p[2] & 0x0F) || (p[2] & 0x0F) > 2 || !validBlockType(p[4] & 0x0F) ||
                (p[8] != 0x00 && p[8] != 0x10 && p[8] != 0x20))
                return false;
            std::memcpy(page5_.data() + 2, p + 2, std::min(size, page5_.size()) - 2);
            return true;
        }
        case v2300::kPageWriteMode:
            if (!vendor || size < 3) return false;
            vendorWriteMode_ = p[2] & 0x03;
            return true;
        case v2300::kPageBlockFormat: {
            if (!vendor || size < vendorBlockFormat_.size()) return false;
            uint8_t type = p[2];
            uint32_t bytes = be32(p + 5);
            // The block type must come with its matching byte count, or the page is refused
            // unchanged.
            bool ok = (type == v2300::kDataAudio && bytes == 2352) ||
                      (type == v2300::kDataMode1 && bytes == 2048) ||
                      (type == v2300::kDataMode2 && bytes == 2336);
            if (ok)
                std::memcpy(vendorBlockFormat_.data() + 2, p + 2, vendorBlockFormat_.size() - 2);
            return ok;
        }
        case v2300::kPageSpeed:
            if (!vendor || size < 3 || p[2] > 2) return false;
            vendorSpeed_ = p[2];
            // Codes 0, 1 and 2 set write speeds 1, 2 and 4, which currentWriteSpeed then matches
            // against the unit's list.
            writeSpeed_ = 1 << p[2];
            return true;
    }
    return false;
}

Result Recorder::modeSelect(Request& r) {
    bool ten = r.cdb[0] == 0x55;
    size_t length = ten ? be16(r.cdb + 7) : r.cdb[4];
    size_t header = ten ? 8 : 4;
    // A parameter list longer than the data sent fails as an invalid field in the cdb.
    if (length > r.length) return Result::check(0x05, 0x24, 0x00);
    if (length == 0) return Result::good();
    const Result bad = Result::check(0x05, 0x26, 0x00);
    if (length < header) return bad;
    const uint8_t* p = r.data;
    size_t descriptors = ten ? be16(p + 6) : p[3];
    // Allows either no block descriptor or exactly one 8-byte descriptor.
    if (descriptors != 0 && descriptors != 8) return bad;
    if (header + descriptors > length) return bad;
    if (descriptors) {
        uint32_t block = be24(p + header + 5);
        if (block != 2048 && block != 2336 && block != 2352) return bad;
        readBlockLength_ = block;
    }
    // Each page takes its length byte plus 2. The first refused page fails the whole command, but
    // pages accepted before it keep their new values.
    for (size_t at = header + descriptors; at < length;) {
        if (length - at < 2) return bad;
        // A page cut short by the parameter list length keeps the values it carries.
        size_t size = std::min(size_t(p[at + 1]) + 2, length - at);
        if (!acceptPage(p + at, size)) return bad;
        at += size;
    }
    // On success the whole parameter list is reported as transferred.
    return Result::good(uint32_t(length));
}

}  // namespace vexa::vdrive
