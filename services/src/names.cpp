// Name checks and string positions.
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/codepage/codepage.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/support.h"

namespace vexa::hlvacc {
namespace {

constexpr int kFolderAttribute = 0x10;
constexpr size_t kShortNameMax = 8;
constexpr size_t kShortFileMax = 12;

// Longest name each rule accepts; rule 0 is the short-name test.
constexpr std::array<size_t, 6> kRuleMax = {kShortFileMax, 31, 220, 110, 128, 110};

// The OEM code page (CP437) has one byte per character, so a count of bytes is a count of
// characters, as a double-byte aware count would give.
size_t oemCharacters(std::string_view oem) {
    return oem.size();
}

bool shortNameCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

int checkShortName(std::string oem, bool folder) {
    std::transform(oem.begin(), oem.end(), oem.begin(),
                   [](unsigned char c) { return c < 0x80 ? char(std::toupper(c)) : char(c); });
    size_t dot = oem.find('.');
    if (folder) {
        if (dot != std::string::npos) return -2;
        if (oemCharacters(oem) > kShortNameMax) return -1;
    } else {
        if (oemCharacters(oem) > kShortFileMax) return -1;
        if (oemCharacters(oem.substr(0, dot)) > kShortNameMax) return -3;
    }
    return std::all_of(oem.begin(), oem.end(), shortNameCharacter) ? 0 : -4;
}

// The byte offset where the n-th character (1-based) begins; characters are UTF-8 sequences.
size_t characterOffset(std::string_view value, int n) {
    size_t offset = 0;
    for (int seen = 1; seen < n && offset < value.size(); ++seen) {
        ++offset;
        while (offset < value.size() && (uint8_t(value[offset]) & 0xC0) == 0x80) ++offset;
    }
    return offset;
}

int position(size_t offset) {
    return offset == std::string_view::npos ? 0 : int(offset + 1);
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" {

int CheckFileName(int rule, int attributes, const char* name) {
    return guarded(-1, [&] {
        if (rule < 0 || size_t(rule) >= kRuleMax.size()) return 0;
        std::string oem = codepage::ansiToOem(text(name));
        if (rule == 0) return checkShortName(std::move(oem), (attributes & kFolderAttribute) != 0);
        return oemCharacters(oem) > kRuleMax[rule] ? -1 : 0;
    });
}

int InStrBackS(int start, const char* text) {
    return guarded(0, [&] {
        std::string_view value = hlvacc::text(text);
        size_t from = characterOffset(value, std::max(start, 1));
        return from >= value.size() ? 0 : position(value.find('\\', from));
    });
}

int IsLastBackS(const char* text) {
    return guarded(0, [&] { return hlvacc::text(text).ends_with('\\') ? 1 : 0; });
}

int InStrDot(const char* text) {
    return guarded(0, [&] { return position(hlvacc::text(text).rfind('.')); });
}

}  // extern "C"
