/*
 * Turns raw unit answers into values. unitName joins the vendor, product and revision fields of
 * identity data into a short name. findCapabilitiesPage works on a copy of a MODE SENSE(10)
 * answer: it shifts a short ATAPI header into place, skips the header and block descriptors, and
 * copies out the page bytes.
 */
#include "engine/src/answers.h"

#include <algorithm>
#include <vector>

namespace vexa::xv {
namespace {

constexpr size_t kMaxNameLength = 30;
constexpr size_t kModeHeader10 = 8;
constexpr size_t kShortHeaderShift = 4;

// Appends a field with every run of blanks reduced to one blank.
void appendSqueezed(std::string& out, std::string_view field) {
    for (char c : field) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
}

void endWithBlank(std::string& out) {
    if (out.empty() || out.back() != ' ') out += ' ';
}

}  // namespace

std::string unitName(const Inquiry& inquiry) {
    std::string name;
    appendSqueezed(name, inquiry.vendor());
    endWithBlank(name);
    appendSqueezed(name, inquiry.product());
    endWithBlank(name);
    for (char c : inquiry.revision()) name += c == ' ' ? '_' : c;
    // Cut to 30 first and then at the first NUL, because the fields are raw bytes and may hold
    // NULs. The name is never longer than 30.
    name.resize(std::min(name.size(), kMaxNameLength));
    return name.substr(0, name.find('\0'));
}

std::optional<CapabilitiesPage> findCapabilitiesPage(Bytes answer, bool atapi) {
    std::vector<uint8_t> data(answer.begin(), answer.end());
    if (atapi && byteAt(data, 4) != 0 && data.size() > kShortHeaderShift) {
        std::copy_backward(data.begin(), data.end() - kShortHeaderShift, data.end());
        std::fill(data.begin() + 3, data.begin() + std::min<size_t>(8, data.size()), 0);
    }
    const size_t start = kModeHeader10 + byteAt(data, 7);
    CapabilitiesPage page;
    // Example: a block descriptor length of 8 gives start 16, so the answer needs at least 38
    // bytes or no page is found.
    if (start + page.bytes.size() > data.size()) return std::nullopt;
    std::copy_n(data.begin() + start, page.bytes.size(), page.bytes.begin());
    return page;
}

}  // namespace vexa::xv
