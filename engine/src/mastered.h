// Mastered data (an XvMas handle the host built) written into files: a plain image file, or an
// engine image file of one data track.
//
// Mode 2 files (track flag 0x100; the host opened the handle with XVMAS_XA) hold whole
// 2336-byte blocks: the library is fixed up with long blocks (subheader, 2048 data bytes and
// the zeroed error-correction area), the form mode 2 tracks take in engine image files and
// in track reads, so such a file can be recorded or read back as it is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/src/session.h"
#include "engine/src/track_source.h"

namespace vexa::xv {

struct MasteredFile {
    int32_t session = 0;
    void* mastering = nullptr;  // the XvMas handle, as an integer
    std::string path;           // Windows path
    int32_t trackFlags = 0;
    std::array<std::string, 4> texts;  // label, publisher, preparer, application
    int32_t flags = 0;
    bool engineImage = false;  // an engine image file, else a plain image file
};

// 78 when started; -2, -12; -19 while the session holds an operation; -22 when the file
// cannot be created; -16 when no thread can be started (file deleted). The worker ends with
// 1, the mastering library's code when fixing up or delivering fails, -22 when the file cannot
// be written, or 81 on abort; the file is deleted unless it ends with 1.
int32_t masterToFileExport(const MasteredFile& request);

// Mastered data recorded as one data track after the disc's last track: the image is fixed
// up where the first recorder's protocol says the track starts (long mode 2 blocks unless
// track at once) on the worker, and the pipeline pulls its blocks, zeros past the image.
// With the compare flag the disc's last data track (from the layout read before) is read back
// against the image fixed up at its start. After the recorder list was checked: 78 when
// started, -13 when a compare finds no data track, or the track list's codes.
struct MasteredRecording {
    int32_t session = 0;
    int32_t count = 0;
    const int32_t* units = nullptr;
    void* mastering = nullptr;
    int32_t trackFlags = 0;
    std::array<std::string, 4> texts;
    int32_t speed = 0;
    int32_t flags = 0;
    int32_t nodes = 0;
};
int32_t writeMasteredExport(const MasteredRecording& request);

// The source of a track while the session's operation records mastered data.
bool recordsMasteredData(const Session& session);
int32_t openMasteredSource(const Session& session, uint32_t nodeBlockBytes,
                           std::unique_ptr<TrackSource>* out);

}  // namespace vexa::xv
