// Data discs recorded from files: a plain image file of 2048-byte blocks as one mode 1 track,
// composed as a track list on the first recorder's disc and recorded by the write pipeline.
#pragma once

#include <cstdint>

namespace vexa::xv {

// After the recorder list was checked: 78 when started; -15 the file cannot be opened; -20 its
// size is unknown or the disc takes no new session; the track list's and the pipeline's codes.
int32_t writeIsoImageExport(int32_t session, int32_t count, const int32_t* units, const char* path,
                            int32_t speed, int32_t flags, int32_t nodes);

}  // namespace vexa::xv
