/*
 * Maps a Win32 result code to its symbolic name, for error messages, by comparing each entry of a
 * fixed table in turn. A code that is not in the table gives null, so callers must check the
 * pointer before printing it.
 */
#include "platform/fs/win32_error.h"

#include <array>

namespace vexa {
namespace {

struct ErrorName {
    uint32_t code;
    const char* name;
};

// The array size must equal the number of entries. Lookup compares every entry, so the entries
// need no particular order, and 234 may come before 183.
constexpr std::array<ErrorName, 19> kNames{{
    {0, "ERROR_SUCCESS"},
    {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {15, "ERROR_INVALID_DRIVE"},
    {18, "ERROR_NO_MORE_FILES"},
    {29, "ERROR_WRITE_FAULT"},
    {87, "ERROR_INVALID_PARAMETER"},
    {161, "ERROR_BAD_PATHNAME"},
    {170, "ERROR_BUSY"},
    {234, "ERROR_MORE_DATA"},
    {183, "ERROR_ALREADY_EXISTS"},
    {259, "ERROR_NO_MORE_ITEMS"},
    {1009, "ERROR_BADDB"},
    {1018, "ERROR_KEY_DELETED"},
    {1314, "ERROR_PRIVILEGE_NOT_HELD"},
    {1392, "ERROR_FILE_CORRUPT"},
    {1630, "ERROR_UNSUPPORTED_TYPE"},
}};

}  // namespace

const char* win32ErrorName(uint32_t code) {
    for (const ErrorName& entry : kNames) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

}  // namespace vexa
