#include "mastering/src/names.h"

#include <algorithm>
#include <cstdio>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/list_file.h"
#include "platform/codepage/codepage.h"

namespace vexa::xvmas {
namespace {

constexpr size_t kMaxDirectoryRecord = 255;
constexpr size_t kRecordHead = 33;
constexpr size_t kMaxJolietCharacters = 110;
constexpr size_t kShortBase = 8;
constexpr size_t kShortExtension = 3;
constexpr size_t kKeptOfShortened = 3;
constexpr std::string_view kVersion = ";1";

// Decodes the character at `at` and advances past it. A byte that does not start valid UTF-8
// stands for itself, shifted above every character so that no two texts compare equal unless
// their bytes do.
char32_t nextCharacter(std::string_view text, size_t& at) {
    unsigned char lead = text[at];
    int extra = lead < 0x80         ? 0
                : (lead >> 5) == 6  ? 1
                : (lead >> 4) == 14 ? 2
                : (lead >> 3) == 30 ? 3
                                    : -1;
    char32_t value = extra <= 0 ? lead : lead & (0x3F >> extra);
    bool valid = extra >= 0 && at + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
        unsigned char next = text[at + k];
        valid = (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
    }
    if (!valid) {
        ++at;
        return 0x110000 + lead;
    }
    at += extra + 1;
    return value;
}

// Characters outside the OEM code page become "_" and are counted in *replaced.
std::string toOem(std::string_view component, bool upper, bool* replaced) {
    std::string out;
    for (char32_t c : codepage::ansiToCodePoints(component)) {
        auto byte = codepage::oemByte(upper ? upperCase(c) : c);
        if (!byte) *replaced = true;
        out += byte ? char(*byte) : '_';
    }
    return out;
}

bool isDCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Replaces every character but the first, "_", the last "." and 0-9 / A-Z by "0"; answers
// whether one was replaced.
bool replaceCharacters(std::string& name) {
    size_t lastDot = name.rfind('.');
    bool replaced = false;
    for (size_t i = name.size(); i-- > 1;) {
        if (isDCharacter(name[i]) || i == lastDot) continue;
        name[i] = '0';
        replaced = true;
    }
    return replaced;
}

std::string shortened(const std::string& name, uint32_t number, bool hadExtension) {
    size_t dot = name.rfind('.');
    std::string base = name.substr(0, dot);
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%04X", number);
    std::string out = base.substr(0, kKeptOfShortened) + digits;
    if (hadExtension && dot != std::string::npos) {
        out += '.';
        out += name.substr(dot + 1, kShortExtension);
    }
    return out;
}

// The 8.3 form: replacement walk and, when needed, shortening.
std::string eightDotThree(std::string name, uint32_t number, bool mustShorten) {
    size_t dot = name.find('.');
    size_t baseLength = dot == std::string::npos ? name.size() : dot;
    size_t extensionLength = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (baseLength == 0 && extensionLength == 0) return name;
    mustShorten |= baseLength > kShortBase || extensionLength > kShortExtension;
    mustShorten |= replaceCharacters(name);
    return mustShorten ? shortened(name, number, extensionLength > 0) : name;
}

}  // namespace

char32_t upperCase(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
        case 0xFF:
            return 0x178;
        case 0x153:
            return 0x152;
        case 0x161:
            return 0x160;
        case 0x17E:
            return 0x17D;
        default:
            return c;
    }
}

int comparePaths(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = upperCase(nextCharacter(a, i));
        char32_t y = upperCase(nextCharacter(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    return j < b.size() ? -1 : 0;
}

std::string_view lastComponent(std::string_view storedPath) {
    if (!storedPath.empty() && storedPath.back() == kSeparator) storedPath.remove_suffix(1);
    size_t at = storedPath.rfind(kSeparator);
    return at == std::string_view::npos ? storedPath : storedPath.substr(at + 1);
}

size_t maxIsoIdentifier(size_t systemUse) {
    size_t room = kMaxDirectoryRecord - kRecordHead - systemUse;
    return room % 2 == 0 ? room - 1 : room;  // an even length takes a pad byte
}

size_t maxJolietIdentifier(size_t systemUse) {
    size_t room = kMaxDirectoryRecord - kRecordHead - systemUse - 1;
    return room - room % 2;
}

std::string isoName(std::string_view component, uint32_t number, bool file, uint32_t flags,
                    size_t maxLength) {
    bool replaced = false;
    std::string name = toOem(component, flags & XVMAS_UPPER_CASE, &replaced);
    if (!(flags & XVMAS_LONG_NAMES)) name = eightDotThree(std::move(name), number, replaced);
    size_t room = maxLength - (file ? kVersion.size() : 0);
    if (name.size() > room) name.resize(room);
    if (file) name += kVersion;
    return name;
}

std::string toUcs2BigEndian(std::string_view ansi, size_t maxBytes) {
    std::u16string wide = codepage::ansiToWide(ansi);
    size_t units = std::min(wide.size(), maxBytes / 2);
    if (units > 0 && units < wide.size() && wide[units - 1] >= 0xD800 &&
        wide[units - 1] <= 0xDBFF) {
        --units;
    }
    std::string out;
    out.reserve(units * 2);
    for (size_t i = 0; i < units; ++i) {
        out += char(wide[i] >> 8);
        out += char(wide[i] & 0xFF);
    }
    return out;
}

std::string jolietName(std::string_view component, bool file, size_t maxLength) {
    size_t room = std::min(maxLength, kMaxJolietCharacters * 2) - (file ? 2 * kVersion.size() : 0);
    std::string name = toUcs2BigEndian(component, room);
    if (file) name += toUcs2BigEndian(kVersion, 2 * kVersion.size());
    return name;
}

}  // namespace vexa::xvmas
