// The bodies of the disc inquiry and reading exports, after the export guard: argument checks
// against the engine's tables, then the work.
#pragma once

#include <cstdint>

#include "engine/src/extract.h"
#include "engine/src/session.h"

namespace vexa::xv {

// Outs in export order: disc kind, media type, track count, end block, free blocks, the two
// carried values; written only on success. The lead-in start is set to 0 first.
struct LayoutOuts {
    int32_t* discKind;
    int32_t* mediaType;
    int32_t* trackCount;
    int32_t* endBlock;
    int32_t* freeBlocks;
    int32_t* carried1;
    int32_t* carried2;
    int32_t* leadInStart;
};
// Writes every out but the lead-in start.
void putLayout(const DiscLayout& layout, const LayoutOuts& outs);
int32_t readDiscLayoutExport(int32_t session, int32_t unit, int32_t flags, const LayoutOuts& outs);

int32_t openTrackReadExport(int32_t session, int32_t unit, int32_t track, int32_t mode);
int32_t closeTrackReadExport(int32_t session, int32_t unit, int32_t track);
int32_t readBlocksExport(int32_t session, int32_t unit, int32_t track, int32_t block, int32_t count,
                         void* buffer, bool withC2);
// `request.unit` is the unit argument.
int32_t extractExport(int32_t session, const Extraction& request);

}  // namespace vexa::xv
