// The player's settings: values of one registry key, HKEY_LOCAL_MACHINE "Software\Vexa\Lumetra",
// opened for each access and closed again. The player never creates the key itself: while it is
// missing every read fails and every write is lost, silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace lumetra::settings {

inline constexpr char kKeyPath[] = "Software\\Vexa\\Lumetra";
inline constexpr char kWebLinksPath[] = "Software\\Vexa\\Lumetra\\Web Links";

// A 32-bit value read with a 4-byte buffer; nothing when absent or of another size.
std::optional<uint32_t> readDword(const std::string& name);
void writeDword(const std::string& name, uint32_t value);

// A text read into a buffer of bufferSize bytes and cut at its first NUL. A value that does not
// fit the buffer cannot be read, as with the system's own call.
std::optional<std::string> readText(const std::string& name, uint32_t bufferSize);
// Stores exactly these bytes, with no terminator added, under the given value type.
void writeBytes(const std::string& name, vexa::reg::ValueType type, const std::string& bytes);

// Opens the subkey below root, creating it when needed (non-volatile, no class); answers the
// registry's result code, 0 on success.
uint32_t OpenOrCreateKey(vexa::reg::Key root, const std::string& subKey, vexa::reg::Key* key);

}  // namespace lumetra::settings
