// Lays out a complete system root: drive_c with the Windows, system, temporary, program files
// and Start-menu programs folders, run/ (readable by the user alone), vdrive/, and the
// registry values the programs read from the system (folders, CD-ROM service, the player's
// window placement). Idempotent: existing folders and values are kept as they are.
#pragma once

#include <cstdint>

namespace vexa::system {

// Win32 result code of the first step that failed, 0 when the root is complete.
uint32_t initialiseRoot();

}  // namespace vexa::system
