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
// The image order of stored paths, component by component: components compare by their
// upper-cased characters, code point by code point (bytes that are not UTF-8 order by their
// value, apart from any character), and components equal but for case by their exact
// characters. Every folder is thus followed directly by its contents, and two folders whose
// names differ only in case keep their contents apart. Zero only for equal paths.
int comparePaths(std::string_view a, std::string_view b);
// The same order without the exact tie-break: zero for paths equal but for case.
int comparePathsIgnoringCase(std::string_view a, std::string_view b);
// The last component of a stored path; a folder's path ends with a separator, which is not
// part of its name. Empty for the root.
std::string_view lastComponent(std::string_view storedPath);
// Component `index` of a stored path (0 is the empty text before the root's separator).
std::string_view pathComponent(std::string_view storedPath, size_t index);

// Longest identifier (in bytes) that keeps a directory record within its length byte, with
// systemUse bytes of system-use field; Joliet identifiers are a whole number of characters.
size_t maxIsoIdentifier(size_t systemUse);
size_t maxJolietIdentifier(size_t systemUse);

// How an identifier is formed: from the name alone, or in its numbered form, which carries
// `number` in hexadecimal and keeps identifiers of one folder apart.
struct Naming {
    uint32_t number = 0;
    bool numbered = false;  // the numbered form even where the name alone would do
};

// The ISO 9660 identifier of an entry (flags as XvMas_Open): the component in the OEM code
// page, upper-cased with XVMAS_UPPER_CASE; unless XVMAS_LONG_NAMES, characters outside 0-9,
// A-Z and "_" (all but the last ".") become "0" and names beyond 8.3 take the numbered short
// form: the first characters, "_", the number in at least four hexadecimal digits (eight in
// all) and the first three characters of the extension. With XVMAS_LONG_NAMES the numbered
// form ends the name part with "_" and the number. Files end with ";1". Never longer than
// maxLength. *numbered (when given) tells whether the numbered form was taken.
std::string isoName(std::string_view component, bool file, uint32_t flags, size_t maxLength,
                    Naming naming, bool* numbered = nullptr);
// The Joliet identifier: UCS-2 big-endian bytes, files ending with ";1", at most 110
// characters and never longer than maxLength bytes. Characters outside the Basic Multilingual
// Plane and those Joliet forbids (controls, "*", "/", ":", ";", "?", backslash) become "_".
// The numbered form ends the name part with "_" and the number.
std::string jolietName(std::string_view component, bool file, size_t maxLength, Naming naming = {});

// UCS-2 big-endian form of an ANSI text, cut to at most maxBytes bytes (an even count);
// characters outside the Basic Multilingual Plane become "_".
std::string toUcs2BigEndian(std::string_view ansi, size_t maxBytes);

// The text by which readers tell identifiers of one folder apart: without the version, a
// trailing "." and, for ISO names, case.
std::string isoIdentity(std::string_view identifier);
std::string jolietIdentity(std::string_view identifier);

}  // namespace vexa::xvmas
