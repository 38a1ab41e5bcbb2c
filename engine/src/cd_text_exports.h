// The bodies of the CD-TEXT exports, after the export guard and the unit's CD-TEXT check, and
// the disc reading the image and copy operations share with them.
#pragma once

#include <cstdint>

#include "engine/src/session.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

// Drops the session's CD-TEXT block and reads the disc's, keeping the answer's data length + 2
// bytes. A disc without CD-TEXT (a failed read, or data of 2 bytes or less) leaves no block.
void readDiscCdText(UnitIo& io, Session& session);

// Reading and setting answer -19 while the session holds an operation, whose worker may use
// the block.
int32_t readCdTextExport(int32_t session, int32_t unit);
// Each non-null buffer receives its list (cdtext::kListBufferBytes at most, NUL included).
int32_t getCdTextExport(int32_t session, char* titles, char* performers, char* third);
int32_t setCdTextExport(int32_t session, const char* titles, const char* performers,
                        const char* third);

}  // namespace vexa::xv
