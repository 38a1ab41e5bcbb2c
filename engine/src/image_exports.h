// The bodies of the image file exports, after the export guard: loading an image file's layout
// into a session, and the worker that writes a disc into an image file.
#pragma once

#include <cstdint>

#include <memory>

#include "engine/src/read_exports.h"
#include "engine/src/session.h"
#include "engine/src/track_source.h"

namespace vexa::xv {

// `outs.leadInStart` is not used. Outs are written only on success.
int32_t readImageLayoutExport(int32_t session, const char* path, const LayoutOuts& outs);

// 78 when started; -19 while the session holds an operation; -22 when the file cannot be
// created; -16 when no thread can be started (file deleted). The worker ends with 1 (a read
// failure of the disc is then in the unit's state and the file is deleted), 81 on abort (file
// deleted) or 234 when the file cannot be written (file deleted).
int32_t discToImageExport(int32_t session, int32_t unit, const char* path, int32_t flags);

// Records an engine image file on blank discs (-15 the file cannot be opened, -20/-21 not a
// usable image file or a disc that takes no new session, else the track list's codes): the
// image's tracks and pregaps become the list, track at once when the disc was written so,
// else disc at once, its CD-TEXT the session's; families that shorten the data tracks of an
// enhanced disc go track at once with those tracks shortened. After the recorder list was
// checked.
int32_t writeImageExport(int32_t session, int32_t count, const int32_t* units, const char* path,
                         int32_t speed, int32_t flags, int32_t nodes);

// Copies the disc in `sourceUnit`, whose layout the session holds, onto the recorders' blank
// discs: the same list as for an image file, each track read from the source unit (its last
// two blocks zeros when they cannot be read: run-out blocks), the source's CD-TEXT carried
// when the first recorder writes CD-TEXT and the source reads it. After the arguments were
// checked.
int32_t copyDiscExport(int32_t session, int32_t sourceUnit, int32_t count, const int32_t* units,
                       int32_t speed, int32_t flags, int32_t nodes);
bool recordsDisc(const Session& session);
int32_t openDiscTrackSource(const Session& session, int32_t index, uint32_t nodeBlockBytes,
                            std::unique_ptr<TrackSource>* out);

// The source of a track while the session's operation records an image file.
bool recordsImageFile(const Session& session);
int32_t openImageTrackSource(const Session& session, int32_t index, uint32_t nodeBlockBytes,
                             std::unique_ptr<TrackSource>* out);

}  // namespace vexa::xv
