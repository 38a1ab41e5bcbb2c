// Loading our libraries by their Windows file names and resolving exports by name or ordinal.
//
// "XV.DLL", "XVWAVE.DLL", "HlvAcc.dll", "WNASPI32.DLL" and "WMAUDSDK.DLL" (names compared
// without regard to case) map to libxv.so, libxvwave.so, libhlvacc.so, libwnaspi32.so and
// libwmaudsdk.so, searched beside the program, in ../lib from it, then on the library path.
// A library exported "by ordinal only" exports the symbol `OrdinalTable`: an array of
// OrdinalEntry ending with ordinal 0.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
struct OrdinalEntry {
    int32_t ordinal;
    void (*proc)(void);
};
}

namespace vexa::module {

using Handle = void*;

// Null when the library cannot be found or loaded.
Handle load(const std::string& windowsName);
void unload(Handle h);
void* byName(Handle h, const char* name);
void* byOrdinal(Handle h, int32_t ordinal);
// The shared-object file name a Windows name maps to ("libxv.so"), or the name itself.
std::string sharedObjectName(const std::string& windowsName);

}  // namespace vexa::module
