#include "mastering/src/names.h"

#include <algorithm>
#include <cctype>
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

// Replaces every character but "_", the last "." and 0-9 / A-Z by "0"; answers whether one
// was replaced.
bool replaceCharacters(std::string& name) {
    size_t lastDot = name.rfind('.');
    bool replaced = false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (isDCharacter(name[i]) || i == lastDot) continue;
        name[i] = '0';
        replaced = true;
    }
    return replaced;
}

// "_" and the number in at least four hexadecimal digits.
template <class Text>
Text numberMark(uint32_t number) {
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "_%04X", number);
    return Text(digits, digits + length);
}

// The 8.3 short form: the first characters of the name part, the number mark (eight
// characters in all) and the first three characters of the extension.
std::string shortened(const std::string& name, uint32_t number, bool hadExtension) {
    size_t dot = name.rfind('.');
    std::string mark = numberMark<std::string>(number);
    size_t kept = kShortBase > mark.size() ? kShortBase - mark.size() : 0;
    std::string out = name.substr(0, std::min(dot, kept)) + mark;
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

// A long name's numbered form: the name part cut so that the number mark and the extension
// (after the last dot, unless it would take more than half the room) fit within `room`.
template <class Text>
Text numberedTail(const Text& name, uint32_t number, size_t room) {
    Text mark = numberMark<Text>(number);
    size_t dot = name.rfind(typename Text::value_type('.'));
    if (dot == 0 || dot == Text::npos) dot = name.size();  // a leading dot starts no extension
    Text extension = name.substr(dot);
    if (extension.size() + mark.size() > room / 2) extension.clear();
    size_t kept = std::min(dot, room - mark.size() - extension.size());
    return name.substr(0, kept) + mark + extension;
}

// Joliet's characters: UCS-2 without the ones Joliet forbids.
std::u16string jolietCharacters(std::string_view ansi) {
    constexpr std::u32string_view kForbidden = U"*/:;?\\";
    std::u16string out;
    for (char32_t c : codepage::ansiToCodePoints(ansi)) {
        bool allowed = c <= 0xFFFF && c >= 0x20 && kForbidden.find(c) == std::u32string_view::npos;
        out += allowed ? char16_t(c) : u'_';
    }
    return out;
}

std::string bigEndian(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t unit : wide) {
        out += char(unit >> 8);
        out += char(unit & 0xFF);
    }
    return out;
}

std::string_view withoutSuffix(std::string_view text, std::string_view suffix) {
    if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
        text.remove_suffix(suffix.size());
    }
    return text;
}

// Orders stored paths; with exactTies, components equal but for case order by their exact
// characters before any later component decides.
int orderPaths(std::string_view a, std::string_view b, bool exactTies) {
    size_t i = 0, j = 0;
    int tie = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = nextCharacter(a, i), y = nextCharacter(b, j);
        char32_t upperX = upperCase(x), upperY = upperCase(y);
        if (upperX != upperY) return upperX < upperY ? -1 : 1;
        if (x == char32_t(kSeparator) && tie != 0) return tie;
        if (exactTies && tie == 0 && x != y) tie = x < y ? -1 : 1;
    }
    if (i == a.size() && j == b.size()) return tie;
    bool aEnded = i == a.size();
    // The longer path goes on with a separator: the last components ended together.
    bool componentsEnded = (aEnded ? b[j] : a[i]) == kSeparator;
    if (componentsEnded && tie != 0) return tie;
    return aEnded ? -1 : 1;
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
    return orderPaths(a, b, true);
}

int comparePathsIgnoringCase(std::string_view a, std::string_view b) {
    return orderPaths(a, b, false);
}

std::string_view lastComponent(std::string_view storedPath) {
    if (!storedPath.empty() && storedPath.back() == kSeparator) storedPath.remove_suffix(1);
    size_t at = storedPath.rfind(kSeparator);
    return at == std::string_view::npos ? storedPath : storedPath.substr(at + 1);
}

std::string_view pathComponent(std::string_view storedPath, size_t index) {
    size_t at = 0;
    for (size_t k = 0; k < index; ++k) {
        at = storedPath.find(kSeparator, at);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    return storedPath.substr(at, storedPath.find(kSeparator, at) - at);
}

size_t maxIsoIdentifier(size_t systemUse) {
    size_t room = kMaxDirectoryRecord - kRecordHead - systemUse;
    return room % 2 == 0 ? room - 1 : room;  // an even length takes a pad byte
}

size_t maxJolietIdentifier(size_t systemUse) {
    size_t room = kMaxDirectoryRecord - kRecordHead - systemUse - 1;
    return room - room % 2;
}

std::string isoName(std::string_view component, bool file, uint32_t flags, size_t maxLength,
                    Naming naming, bool* numbered) {
    bool replaced = false;
    std::string name = toOem(component, flags & XVMAS_UPPER_CASE, &replaced);
    size_t room = maxLength - (file ? kVersion.size() : 0);
    std::string plain = name;
    if (!(flags & XVMAS_LONG_NAMES)) {
        name = eightDotThree(std::move(name), naming.number, replaced || naming.numbered);
    } else if (naming.numbered) {
        name = numberedTail(name, naming.number, room);
    }
    if (numbered) *numbered = name != plain && !plain.empty();
    if (name.size() > room) name.resize(room);
    if (file) name += kVersion;
    return name;
}

std::string toUcs2BigEndian(std::string_view ansi, size_t maxBytes) {
    std::u16string wide;
    for (char32_t c : codepage::ansiToCodePoints(ansi)) wide += c <= 0xFFFF ? char16_t(c) : u'_';
    return bigEndian(std::u16string_view(wide).substr(0, maxBytes / 2));
}

std::string jolietName(std::string_view component, bool file, size_t maxLength, Naming naming) {
    size_t room = std::min(maxLength, kMaxJolietCharacters * 2) / 2 - (file ? kVersion.size() : 0);
    std::u16string name = jolietCharacters(component);
    name = naming.numbered ? numberedTail(name, naming.number, room) : name.substr(0, room);
    if (file) name += u";1";
    return bigEndian(name);
}

std::string isoIdentity(std::string_view identifier) {
    std::string identity(withoutSuffix(withoutSuffix(identifier, kVersion), "."));
    for (char& c : identity) c = char(std::toupper(static_cast<unsigned char>(c)));
    return identity;
}

std::string jolietIdentity(std::string_view identifier) {
    using namespace std::string_view_literals;
    return std::string(withoutSuffix(withoutSuffix(identifier, "\0;\0001"sv), "\0."sv));
}

}  // namespace vexa::xvmas
