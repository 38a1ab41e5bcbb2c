// The recording exports: composing a track list, starting it, and blanking. The recorder
// lists of XvBeginTrackList and XvEraseDisc arrive checked (units, session, no operation held).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/src/session.h"

namespace vexa::xv {

int32_t beginTrackListExport(int32_t session, int32_t count, const int32_t* units, int32_t speed,
                             int32_t flags);
int32_t addTrackExport(int32_t session, const char* path, int32_t trackFlags, int32_t pregap,
                       const char* isrc);
// `beforePipeline`, when given, runs on the worker before the pipeline (after the abort
// check); an answer other than 1 ends the operation with it.
int32_t writeTrackListExport(int32_t session, int32_t nodes,
                             std::function<int32_t(Session&)> beforePipeline = {});
int32_t eraseDiscExport(int32_t session, int32_t count, const int32_t* units, int32_t flags);

}  // namespace vexa::xv
