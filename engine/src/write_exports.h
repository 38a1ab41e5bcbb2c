// The recording exports: composing a track list, starting it, and blanking. The recorder
// lists of XvBeginTrackList and XvEraseDisc arrive checked (units, session, no operation held).
#pragma once

#include <cstdint>

namespace vexa::xv {

int32_t beginTrackListExport(int32_t session, int32_t count, const int32_t* units, int32_t speed,
                             int32_t flags);
int32_t addTrackExport(int32_t session, const char* path, int32_t trackFlags, int32_t pregap,
                       const char* isrc);
int32_t writeTrackListExport(int32_t session, int32_t nodes);
int32_t eraseDiscExport(int32_t session, int32_t count, const int32_t* units, int32_t flags);

}  // namespace vexa::xv
