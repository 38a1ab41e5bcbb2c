// The bodies of the image file exports, after the export guard: loading an image file's layout
// into a session, and the worker that writes a disc into an image file.
#pragma once

#include <cstdint>

#include "engine/src/read_exports.h"

namespace vexa::xv {

// `outs.leadInStart` is not used. Outs are written only on success.
int32_t readImageLayoutExport(int32_t session, const char* path, const LayoutOuts& outs);

// 78 when started; -19 while the session holds an operation; -22 when the file cannot be
// created; -16 when no thread can be started (file deleted). The worker ends with 1 (a read
// failure of the disc is then in the unit's state and the file is deleted), 81 on abort (file
// deleted) or 234 when the file cannot be written (file deleted).
int32_t discToImageExport(int32_t session, int32_t unit, const char* path, int32_t flags);

}  // namespace vexa::xv
