// Following a reading worker of the engine (extraction, disc into an image file, mastering
// into a file) from xvcd: a progress bar on a terminal, nothing on a pipe; Ctrl-C asks the
// engine to abort, and the engine deletes the unfinished file.
#pragma once

#include <cstdint>

#include "tools/xvcd/engine_access.h"

namespace vexa::tools {

// Polls the session's worker to its end: its final state.
int32_t followWorker(const EngineAccess& xv);

}  // namespace vexa::tools
