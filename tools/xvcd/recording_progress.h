// Following a recording operation of the engine from xvcd: a live line per recorder on a
// terminal (blocks, speed in x, state), nothing on a pipe; Ctrl-C asks the engine to abort.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/xvcd/engine_access.h"

namespace vexa::tools {

struct RecorderResult {
    int32_t unit;
    int32_t state;
};

// Polls the session's operation to its end: the operation's final state; `results` receives
// each unit's final state.
int32_t followRecording(const EngineAccess& xv, std::vector<RecorderResult>* results);

// Reads every recorder's disc layout, the first one's last: a recording lays its tracks out
// on the first recorder's disc. 0, or the exit code after the failure was reported.
int readRecorderLayouts(const EngineAccess& xv);

// Follows a started recording to its end and prints one line per recorder: "E: <what>" or
// "E: failed: CODE NAME". 0 when every recorder succeeded, else the exit code.
// `source`, when given, is a unit that only reads (a copy's source): it has no line.
int followAndReport(const EngineAccess& xv, const char* what, int32_t source = -1);

// "E:" for a unit with a letter, else "unit N".
std::string unitLabel(const EngineAccess& xv, int32_t unit);

}  // namespace vexa::tools
