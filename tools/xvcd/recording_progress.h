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

// "E:" for a unit with a letter, else "unit N".
std::string unitLabel(const EngineAccess& xv, int32_t unit);

}  // namespace vexa::tools
