// The registry of the system root: Win32 semantics on one SQLite database
// (<root>/registry.db), safe across processes. Names of keys and values are compared without
// regard to case and stored with their case. Every call answers a Win32 result code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::reg {

using Status = uint32_t;
enum : Status {
    kSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorInvalidParameter = 87,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorBadDatabase = 1009,      // ERROR_BADDB: the database is damaged or cannot be opened
    kErrorKeyDeleted = 1018,       // the handle's key has been deleted since it was opened
    kErrorUnsupportedType = 1630,  // readString / readDword: the value has another type
};

enum ValueType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
};

enum Disposition : uint32_t { kCreatedNewKey = 1, kOpenedExistingKey = 2 };

// Key handles. The four roots are fixed handles; opened keys get other values.
using Key = uintptr_t;
constexpr Key kClassesRoot = 0x80000000u;
constexpr Key kCurrentUser = 0x80000001u;
constexpr Key kLocalMachine = 0x80000002u;
constexpr Key kDynData = 0x80000006u;

// Root names as the tools spell them: "HKEY_CURRENT_USER", "HKCU", ...; 0 when unknown.
Key rootByName(const std::string& name);

Status openKey(Key parent, const std::string& subKey, Key* out);
Status createKey(Key parent, const std::string& subKey, Key* out,
                 Disposition* disposition = nullptr);
Status closeKey(Key key);

// Query: when data is null only *type and *size are answered; when *size is too small the
// answer is kErrorMoreData with *size set to the size needed. Sizes are exact byte counts.
Status queryValue(Key key, const std::string& name, uint32_t* type, void* data, uint32_t* size);
Status setValue(Key key, const std::string& name, uint32_t type, const void* data, uint32_t size);
Status deleteValue(Key key, const std::string& name);
// Deletes the key and everything below it.
Status deleteKey(Key parent, const std::string& subKey);

// Enumeration by index until kErrorNoMoreItems: subkeys in alphabetical order without
// regard to case, values in the order they were created.
Status enumKey(Key key, uint32_t index, std::string* name);
Status enumValue(Key key, uint32_t index, std::string* name, uint32_t* type = nullptr,
                 std::vector<uint8_t>* data = nullptr);

// Conveniences over the calls above.
Status readString(Key root, const std::string& path, const std::string& name, std::string* out);
Status readDword(Key root, const std::string& path, const std::string& name, uint32_t* out);
Status writeString(Key root, const std::string& path, const std::string& name,
                   const std::string& value);  // REG_SZ with its NUL
Status writeDword(Key root, const std::string& path, const std::string& name, uint32_t value);

// Closes the database of this process (tests that switch system roots call it).
void closeDatabase();

}  // namespace vexa::reg
