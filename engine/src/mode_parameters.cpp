/*
 * Changes mode pages and puts them back. senseErrorRecovery asks for page 1 with MODE SENSE(10),
 * moving an ATAPI short header into place, and falls back to MODE SENSE(6). parseErrorRecovery
 * finds the page past the header and block descriptors. setReadBlockLength patches the sensed
 * descriptor and sends it through the MODE SELECT ladder. For page 5, WriteParametersForInquiry
 * saves the sensed page, selects a changed copy, and restore sends the saved bytes back once.
 */
#include "engine/src/mode_parameters.h"

#include <algorithm>
#include <vector>

#include "engine/include/xv/xv.h"

namespace vexa::xv {
namespace {

// Header lengths of the (10) and (6) commands, one block descriptor, and the bytes of page 1 that
// are kept.
constexpr size_t kHeader10 = 8, kHeader6 = 4, kDescriptor = 8, kPageBytes = 8;
constexpr size_t kShortHeaderShift = 4;
constexpr uint8_t kAudioDensity = 0x82;
constexpr uint16_t kSenseAllocation = 64;
constexpr uint16_t kPage5Allocation = 128;

// ATAPI units that answer MODE SENSE(10) with a 4-byte header put their data 4 bytes early.
std::vector<uint8_t> withFullHeader(Bytes answer, bool atapi) {
    std::vector<uint8_t> data(answer.begin(), answer.end());
    // In an ATAPI answer, a nonzero byte 4 is taken as the 4-byte header form.
    if (atapi && byteAt(data, 4) != 0 && data.size() > kShortHeaderShift) {
        // Everything moves 4 bytes later (the last 4 drop off). Bytes 3..7 are then zeroed, so the
        // descriptor length reads 0; a page code at byte 4 ends up at byte 8.
        std::copy_backward(data.begin(), data.end() - kShortHeaderShift, data.end());
        std::fill(data.begin() + 3, data.begin() + std::min<size_t>(kHeader10, data.size()), 0);
    }
    return data;
}

// One MODE SELECT form: header, block descriptor (when there is one), page 1's first bytes.
struct SelectForm {
    bool ten;
    bool withPage;
};
// Order tried: (10) with page, (10) without, (6) with, (6) without.
constexpr SelectForm kLadder[] = {{true, true}, {true, false}, {false, true}, {false, false}};

int32_t sendForm(UnitIo& io, const ErrorRecoveryParameters& p, SelectForm form) {
    std::array<uint8_t, kHeader10 + kDescriptor + kPageBytes> list{};
    const size_t header = form.ten ? kHeader10 : kHeader6;
    // The descriptor length (8 or 0) goes in bytes 6–7 for (10) and byte 3 for (6).
    const size_t descriptor = p.hasDescriptor ? kDescriptor : 0;
    if (form.ten) {
        putBe16(&list[6], uint16_t(descriptor));
    } else {
        list[3] = uint8_t(descriptor);
    }
    std::copy_n(p.descriptor.begin(), descriptor, list.begin() + header);
    size_t length = header + descriptor;
    if (form.withPage) {
        std::copy(p.page.begin(), p.page.end(), list.begin() + length);
        // The page code byte's two top bits are cleared before sending.
        list[length] &= 0x3F;
        length += kPageBytes;
    }
    // At most 4 + 8 + 8 = 20 bytes, which fits the (6) command's one-byte length.
    return io.run(form.ten ? modeSelect10(list.data(), uint16_t(length))
                           : modeSelect6(list.data(), uint8_t(length)));
}

}  // namespace

std::optional<ErrorRecoveryParameters> parseErrorRecovery(Bytes answer, bool modeSense6) {
    const size_t header = modeSense6 ? kHeader6 : kHeader10;
    // Any descriptor length of 8 or more counts as a descriptor; only the first 8 bytes are kept.
    // The page is sought after all descriptors.
    const size_t descriptors = modeSense6 ? byteAt(answer, 3) : be16(answer, 6);
    const size_t start = header + descriptors;
    // The bounds test comes first, so answer[start] is read only when the whole page fits.
    if (start + kPageBytes > answer.size() || (answer[start] & 0x3F) != page::kErrorRecovery) {
        return std::nullopt;
    }
    ErrorRecoveryParameters p;
    p.fromModeSense6 = modeSense6;
    p.hasDescriptor = descriptors >= kDescriptor;
    if (p.hasDescriptor) std::copy_n(answer.begin() + header, kDescriptor, p.descriptor.begin());
    std::copy_n(answer.begin() + start, kPageBytes, p.page.begin());
    return p;
}

int32_t senseErrorRecovery(UnitIo& io, ErrorRecoveryParameters* out) {
    std::array<uint8_t, kModeSense6Bytes> answer{};
    int32_t r = io.run(modeSense10(page::kErrorRecovery, answer.data(), kSenseAllocation));
    if (r == 1) {
        const auto data = withFullHeader(Bytes(answer).first(kSenseAllocation),
                                         io.unit.bus == kBusAtapi);
        if (auto p = parseErrorRecovery(data, false)) {
            *out = *p;
            return 1;
        }
    }
    // Cleared so bytes left from the (10) answer are not parsed as a (6) answer.
    answer.fill(0);
    r = io.run(modeSense6(page::kErrorRecovery, answer.data()));
    if (r != 1) return r;
    auto p = parseErrorRecovery(answer, true);
    // The unit answered, but page 1 is not inside the answer.
    if (!p) return XV_ERR_LAYOUT;
    *out = *p;
    return 1;
}

int32_t selectErrorRecovery(UnitIo& io, const ErrorRecoveryParameters& parameters) {
    int32_t r = 1;
    for (SelectForm form : kLadder) {
        r = sendForm(io, parameters, form);
        // The first form the unit takes wins; otherwise the last form's failure is returned.
        if (r == 1) return r;
    }
    return r;
}

int32_t setReadBlockLength(UnitIo& io, uint32_t length, bool audio,
                           ErrorRecoveryParameters* previous) {
    ErrorRecoveryParameters p;
    if (int32_t r = senseErrorRecovery(io, &p); r != 1) return r;
    // The caller receives the unchanged parameters before the new length is set.
    if (previous) *previous = p;
    p.setBlockLength(length);
    // The density code, byte 0 of the descriptor, is changed only on the (6) path.
    if (audio && p.fromModeSense6) p.descriptor[0] = kAudioDensity;
    return selectErrorRecovery(io, p);
}

int32_t senseWriteParameters(UnitIo& io, WriteParametersBlock& block, uint16_t* length) {
    std::array<uint8_t, kPage5Allocation> answer{};
    const int32_t r = io.run(modeSense10(page::kWriteParameters, answer.data(), kPage5Allocation));
    if (r != 1) return r;
    const size_t start = kHeader10 + be16(answer, 6);
    // The page length is byte 1 plus 2, capped at 64. For example, 0x32 gives 52. It must be at
    // least 16 and lie inside the 128-byte answer.
    const size_t pageLength = std::min<size_t>(size_t(byteAt(answer, start + 1)) + 2,
                                               block.size() - kHeader10);
    if (start + pageLength > answer.size() || pageLength < 16) return XV_ERR_LAYOUT;
    block.fill(0);
    std::copy_n(answer.begin() + start, pageLength, block.begin() + kHeader10);
    // Clears the saveable bit, as MODE SELECT takes the page back.
    block[kHeader10] &= 0x3F;
    *length = uint16_t(kHeader10 + pageLength);
    return 1;
}

WriteParametersForInquiry::WriteParametersForInquiry(UnitIo& io, bool adjust) : io_(io) {
    // Without adjust, the result stays 1 and restore sends nothing.
    if (!adjust) return;
    result_ = senseWriteParameters(io, saved_, &savedLength_);
    if (result_ != 1) return;
    // The edits go into a copy; saved_ keeps the unit's own page for restore.
    auto changed = saved_;
    uint8_t* page = &changed[kHeader10];
    page[2] = uint8_t((page[2] & 0xF0) | 0x01);  // track at once
    page[3] = uint8_t((page[3] & 0xD0) | 0x04);  // data track, fixed packets off
    page[4] = uint8_t((page[4] & 0xF0) | 0x08);  // mode 1
    page[8] = 0x00;                              // CD-DA or CD-ROM session
    result_ = io.run(modeSelect10(changed.data(), savedLength_));
    // Restore sends the old page only when this select was taken.
    changed_ = result_ == 1;
}

void WriteParametersForInquiry::restore() {
    if (!changed_) return;
    // Cleared first, so the page is sent back at most once even though the destructor calls
    // restore again; the send's result is not checked.
    changed_ = false;
    io_.run(modeSelect10(saved_.data(), savedLength_));
}

}  // namespace vexa::xv
