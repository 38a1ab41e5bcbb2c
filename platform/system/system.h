// Operating-system services beyond files and the registry: which platform the programs run on
// (Windows NT or 95/98), the restart of the computer, and file moves delayed until the next
// start.
//
// Settings live under HKEY_LOCAL_MACHINE\Software\Vexa\System:
//   "Platform"       REG_SZ  "NT" (also when absent) or "95" / "98" (any text beginning with 9)
//   "RestartCommand" REG_SZ  a shell command run for a restart request; none: requests are
//                            refused
// Every restart request is recorded as one line in <root>/restart.log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::system {

constexpr const char* kSettingsKey = "Software\\Vexa\\System";

enum class Platform { kNT, kWin9x };
Platform platform();
bool isNT();
uint32_t setPlatform(Platform platform);  // Win32 result code

enum class RestartOutcome {
    kStarted,  // the restart command ran and succeeded
    kRefused,  // no restart command is set
    kFailed,   // the command could not be run or reported failure
};
// Asks for a restart on behalf of `requester` (a program name, for the record).
RestartOutcome requestRestart(const std::string& requester);
const char* restartOutcomeName(RestartOutcome outcome);  // "started", "refused", "failed"

// A file operation waiting for the next start: move `source` to `destination`, or delete
// `source` when `destination` is empty. Paths are Windows paths.
struct PendingMove {
    std::string source;
    std::string destination;
    bool replaceExisting = false;
};

// Schedules a move the way the platform does it: on NT as a pair of the value
// "PendingFileRenameOperations" (REG_MULTI_SZ) of HKLM\SYSTEM\CurrentControlSet\Control\Session
// Manager; on 95/98 as a line of the section [Rename] of the Windows folder's WININIT.INI
// ("NUL=source" to delete, "destination=source" to move, replacing the destination).
uint32_t scheduleMove(const PendingMove& move);
// Both lists, the NT value first, each in its order.
std::vector<PendingMove> pendingMoves();

struct MoveResult {
    PendingMove move;
    uint32_t error;  // Win32 result code
};
// Carries out every pending move (what a start of the system does), then empties both lists
// (the value is deleted, WININIT.INI becomes WININIT.BAK), failed moves included.
std::vector<MoveResult> carryOutPendingMoves();

}  // namespace vexa::system
