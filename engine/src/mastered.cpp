#include "engine/src/mastered.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/disc_kind.h"
#include "engine/src/engine.h"
#include "engine/src/image_file.h"
#include "engine/src/output_file.h"
#include "mastering/include/xvmas/xvmas.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

constexpr int32_t kBlocksPerPull = 16;
constexpr int32_t kTrailingBlocks = 150;
constexpr int32_t kShortestTrack = 300;
constexpr uint32_t kLargestBlock = 2336;
constexpr int32_t kMediaClosed = 4;

int handleOf(void* mastering) {
    return int(reinterpret_cast<intptr_t>(mastering));
}

// The one data track of a mastered file, laid out from block 0.
void recordTrack(Session& s, int32_t trackFlags) {
    const bool mode2 = trackFlags & kTrackFlagMode2;
    s.tracks.fill(Track{});
    s.pregaps.fill(0);
    s.pregaps[0] = kStandardPregap;
    Track& t = s.tracks[0];
    t.session = 1;
    t.mode = mode2 ? 2 : 1;
    t.status = 3;
    t.trackFlags = trackFlags;
    s.layout = DiscLayout{};
    s.layout.discKind = mode2 ? kind::kDataTrackAtOnceClosed : kind::kMode1TrackAtOnceClosed;
    s.layout.mediaType = kMediaClosed;
    s.layout.discStatus = kStatusComplete;
    s.layout.writtenTrackAtOnce = true;
    s.layout.trackCount = 1;
}

// Fixes the image up (or again with new texts): the track's length, or the library's code.
int32_t fixUp(Session& s, int handle, int32_t flags) {
    const auto& t = s.operation.masteringTexts;
    int total = 0;
    const int r = (flags & kSessionFlagFakeFixUp)
                      ? XvMas_FakeFixUp(handle, t[0].c_str(), t[1].c_str(), t[2].c_str(),
                                        t[3].c_str(), &total)
                      : XvMas_FixUp(handle, t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(),
                                    0, 1, &total);
    if (r < 0) return r;
    return std::max(total + kTrailingBlocks, kShortestTrack);
}

// Appends the track's blocks: the image's, then zeros up to the length.
int32_t pullBlocks(Session& s, int handle, const Track& t, OutputFile& file) {
    const uint32_t blockBytes = *image::blockBytes(t.mode);
    std::vector<uint8_t> buffer(size_t(kBlocksPerPull) * kLargestBlock);
    bool imageEnded = false;
    for (int32_t done = 0; done < t.length;) {
        if (s.operation.abortRequested) return XV_ABORTED;
        const int32_t n = std::min(kBlocksPerPull, t.length - done);
        int delivered = 0;
        if (!imageEnded) {
            const int r = XvMas_GimmiBlock(handle, n, buffer.data(), &delivered);
            if (r < 0 && r != XVMAS_ERR_END) return r;
            imageEnded = r != XVMAS_OK;
            delivered = r == XVMAS_ERR_END ? 0 : std::clamp(delivered, 0, n);
        }
        std::fill(buffer.begin() + ptrdiff_t(size_t(delivered) * blockBytes),
                  buffer.begin() + ptrdiff_t(size_t(n) * blockBytes), 0);
        if (!file.write(buffer.data(), size_t(n) * blockBytes)) return XV_ERR_OUTPUT;
        done += n;
        s.units[0].blocksDone += n;
    }
    return XV_OK;
}

bool writePiece(OutputFile& file, const auto& bytes) {
    return file.write(bytes.data(), bytes.size());
}

int32_t writeFile(Session& s, const MasteredFile& request, OutputFile& file) {
    if (s.operation.abortRequested) return XV_ABORTED;
    const int handle = handleOf(request.mastering);
    const int32_t length = fixUp(s, handle, request.flags);
    if (length < 0) return length;
    Track& t = s.tracks[0];
    t.length = length;
    s.layout.endBlock = length;
    s.operation.totalBlocks = length;
    if (request.engineImage &&
        (!writePiece(file, image::fileHeader(0)) || !writePiece(file, image::discBlock(s)) ||
         !writePiece(file, image::trackHeader(s, 0)))) {
        return XV_ERR_OUTPUT;
    }
    if (int32_t r = pullBlocks(s, handle, t, file); r != XV_OK) return r;
    if (request.engineImage) {
        const uint64_t size = image::kFileHeaderBytes + image::kDiscBlockBytes +
                              image::kTrackHeaderBytes +
                              uint64_t(*image::blockBytes(t.mode)) * uint64_t(t.length);
        const auto header = image::fileHeader(size);
        if (!file.writeAt(0, header.data(), header.size())) return XV_ERR_OUTPUT;
    }
    return file.keep() ? XV_OK : XV_ERR_OUTPUT;
}

}  // namespace

int32_t masterToFileExport(const MasteredFile& request) {
    Engine& e = Engine::instance();
    if (int32_t r = e.checkSession(request.session)) return r;
    Session& s = *e.session(request.session);
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    const auto host = fs::toHost(request.path);
    if (!host) return XV_ERR_OUTPUT;
    auto file = std::make_shared<OutputFile>(*host);
    if (!file->isOpen()) return XV_ERR_OUTPUT;
    WorkerPlan plan;
    plan.unitState = XV_UNIT_READING;
    plan.recordArguments = [&](Session& target) {
        target.operation.mastering = request.mastering;
        target.operation.masteringTexts = request.texts;
        target.operation.flags = uint32_t(request.flags);
        target.operation.fileName = request.path;
        recordTrack(target, request.trackFlags);
    };
    plan.body = [request, file](Session& target) -> int32_t {
        const int32_t result = writeFile(target, request, *file);
        file->discard();  // before the final state is seen: deletes the file unless kept
        return result;
    };
    return startWorker(s, std::move(plan));
}

}  // namespace vexa::xv
