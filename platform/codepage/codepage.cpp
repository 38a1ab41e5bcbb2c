/*
 * Converts text between UTF-8, UTF-16 and CP437. UTF-8 is decoded and encoded by hand here, and
 * iconv is used only to build, once, a table for CP437's upper 128 bytes. The UTF-16 and CP437
 * conversions from UTF-8 go through ansiToCodePoints, so invalid input has already become U+FFFD
 * before either target is reached.
 */
#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <array>
#include <mutex>

namespace vexa::codepage {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// The 128 upper characters of CP437, built once through iconv.
const std::array<char32_t, 128>& cp437Upper() {
    // Built on first use; each byte goes through iconv on its own. An entry stays U+FFFD if
    // iconv_open fails or that byte does not convert.
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> t{};
        iconv_t cd = iconv_open("UTF-32LE", "CP437");
        for (int i = 0; i < 128; ++i) {
            char in = char(0x80 + i);
            char32_t out = kReplacementChar;
            char* inp = &in;
            size_t inLeft = 1;
            char* outp = reinterpret_cast<char*>(&out);
            size_t outLeft = sizeof(out);
            if (cd != iconv_t(-1)) iconv(cd, &inp, &inLeft, &outp, &outLeft);
            t[i] = out;
        }
        if (cd != iconv_t(-1)) iconv_close(cd);
        return t;
    }();
    return table;
}

// Example: U+20AC needs the three-byte form and becomes 0xE2 0x82 0xAC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u32string ansiToCodePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        // The lead byte sets the count of continuation bytes: 0xxxxxxx takes 0, 110xxxxx takes 1,
        // 1110xxxx takes 2 and 11110xxx takes 3. A stray continuation byte, or 0xF8 and above,
        // gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            out += kReplacementChar;
            ++i;
            continue;
        }
        // The mask 0x3F >> extra keeps the lead byte's payload bits: 0x1F for 1 extra byte, 0x0F
        // for 2, 0x07 for 3.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, values past U+10FFFF and surrogates are rejected. For example, C0 AF
        // decodes to 0x2F, which is below 0x80, so it gives U+FFFD. Only one byte is skipped, so
        // AF is then decoded on its own and gives a second U+FFFD.
        if (!valid || cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += kReplacementChar;
            ++i;
            continue;
        }
        out += cp;
        i += extra + 1;
    }
    return out;
}

std::u16string ansiToWide(std::string_view ansi) {
    std::u16string out;
    for (char32_t cp : ansiToCodePoints(ansi)) {
        // Example: U+1F600 minus 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string wideToAnsi(std::u16string_view w) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        // Only a high surrogate followed by a low one is rejoined; a lone surrogate of either kind
        // becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
            w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacementChar;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::optional<unsigned char> oemByte(char32_t ch) {
    if (ch < 0x80) return static_cast<unsigned char>(ch);
    const auto& upper = cp437Upper();
    // A linear search of the 128-entry table.
    for (int i = 0; i < 128; ++i) {
        if (upper[i] == ch) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string ansiToOem(std::string_view ansi, char replacement) {
    std::string out;
    for (char32_t cp : ansiToCodePoints(ansi)) {
        auto b = oemByte(cp);
        // Each code point yields exactly one byte, so every unmappable character, including a
        // U+FFFD from invalid UTF-8, costs one replacement.
        out += b ? char(*b) : replacement;
    }
    return out;
}

std::string oemToAnsi(std::string_view oem) {
    std::string out;
    const auto& upper = cp437Upper();
    for (unsigned char c : oem) appendUtf8(out, c < 0x80 ? char32_t(c) : upper[c - 0x80]);
    return out;
}

}  // namespace vexa::codepage
