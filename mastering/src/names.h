// Entry names: the case-blind order of image paths, ISO 9660 identifiers and Joliet
// identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::xvmas {

// Upper case as the ANSI code page has it: ASCII and Latin-1 letters.
char32_t upperCase(char32_t c);
// Orders stored paths by their upper-cased characters, code point by code point (bytes that
// are not UTF-8 order by their value, apart from any character). Negative, zero or positive.
int comparePaths(std::string_view a, std::string_view b);
// The last component of a stored path; a folder's path ends with a separator, which is not
// part of its name. Empty for the root.
std::string_view lastComponent(std::string_view storedPath);

// Longest identifier (in bytes) that keeps a directory record within its length byte, with
// systemUse bytes of system-use field; Joliet identifiers are a whole number of characters.
size_t maxIsoIdentifier(size_t systemUse);
size_t maxJolietIdentifier(size_t systemUse);

// The ISO 9660 identifier of an entry (flags as XvMas_Open): the component in the OEM code
// page, upper-cased with XVMAS_UPPER_CASE; unless XVMAS_LONG_NAMES, characters outside 0-9,
// A-Z and "_" (all but the first character and the last ".") become "0" and names beyond 8.3
// are shortened to the first three characters, "_", the entry's number in four hexadecimal
// digits and the first three characters of the extension. Files end with ";1". Never longer
// than maxLength.
std::string isoName(std::string_view component, uint32_t number, bool file, uint32_t flags,
                    size_t maxLength);
// The Joliet identifier: UCS-2 big-endian bytes, files ending with ";1", at most 110
// characters and never longer than maxLength bytes; a surrogate pair is never split.
std::string jolietName(std::string_view component, bool file, size_t maxLength);

// UCS-2 big-endian form of an ANSI text, cut to at most maxBytes bytes (an even count).
std::string toUcs2BigEndian(std::string_view ansi, size_t maxBytes);

}  // namespace vexa::xvmas
