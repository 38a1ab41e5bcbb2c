/*
 * Writes an ISO image file as a one-track data disc by chaining the track-list exports. The file
 * is checked first, then a track list is begun for the units. The image is added as a data track
 * with the standard pregap, and writing is then started. If anything after the list is begun fails
 * to start, the half-built list is dropped again.
 */
#include "engine/src/data_writes.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/include/xv/xv.h"
#include "engine/src/engine.h"
#include "engine/src/write_exports.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

constexpr int32_t kDataTrackFlags = 0;

// -15 when the file cannot be opened, -20 when it is not a file of known size, else 1.
int32_t checkImageFile(const char* path) {
    // A null path is checked as an empty one; a path fs::toHost cannot map is treated as
    // unopenable.
    const auto host = fs::toHost(path ? path : "");
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0 || ::access(host->c_str(), R_OK) != 0)
        return XV_ERR_OPEN_SOURCE;
    return S_ISREG(st.st_mode) ? XV_OK : XV_ERR_SOURCE;
}

}  // namespace

int32_t writeIsoImageExport(int32_t session, int32_t count, const int32_t* units, const char* path,
                            int32_t speed, int32_t flags, int32_t nodes) {
    if (int32_t r = checkImageFile(path); r != XV_OK) return r;
    if (int32_t r = beginTrackListExport(session, count, units, speed, flags); r != XV_OK) return r;
    int32_t r = addTrackExport(session, path, kDataTrackFlags, kStandardPregap, nullptr);
    if (r == XV_OK) r = writeTrackListExport(session, nodes);
    // On any result other than started, the begun track list is cleared and the operation reset,
    // so the session can take a new list.
    if (r != XV_STARTED) {
        Session& s = *Engine::instance().session(session);
        s.trackListBegun = false;
        resetOperation(s);
    }
    return r;
}

}  // namespace vexa::xv
