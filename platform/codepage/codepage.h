// Text conversions: "ANSI" texts are UTF-8; the OEM code page is CP437; wide texts are UTF-16.
// Built on iconv. Conversions never fail as a whole: characters the target cannot hold
// become the replacement the caller names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa::codepage {

// ANSI (UTF-8) to UTF-16 (host byte order) and back. Invalid UTF-8 bytes become U+FFFD.
std::u16string ansiToWide(std::string_view ansi);
std::string wideToAnsi(std::u16string_view wide);

// ANSI to the OEM code page (CP437), one byte per character; characters outside it become
// `replacement`. oemToAnsi maps every byte.
std::string ansiToOem(std::string_view ansi, char replacement = '_');
std::string oemToAnsi(std::string_view oem);

// The OEM byte for one Unicode character, or nothing when CP437 has no such character.
std::optional<unsigned char> oemByte(char32_t ch);

// Decodes UTF-8 into code points (invalid bytes become U+FFFD).
std::u32string ansiToCodePoints(std::string_view ansi);

}  // namespace vexa::codepage
