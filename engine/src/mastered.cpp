/*
 * Writes mastered data from an XvMas handle either into a file or as a data track recorded after
 * the disc's last track. For a file, masterToFileExport stores the handle, texts and flags on the
 * session and lays out one track (recordTrack). A worker then runs writeFile: fix up, optional
 * headers, the library's blocks, zero padding, the final header, then keep. For recording,
 * writeMasteredExport appends the track to the list, takes its start from the recorder's protocol
 * or from the layout read before, and hands fixUpMasteredTrack to the track list export. The
 * pipeline then pulls the blocks through MasteredSource. Both paths read operation.mastering and
 * masteringTexts through fixUp.
 */
#include "engine/src/mastered.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/disc_kind.h"
#include "engine/src/disc_layout.h"
#include "engine/src/engine.h"
#include "engine/src/image_file.h"
#include "engine/src/output_file.h"
#include "engine/src/recorder_protocol.h"
#include "engine/src/track_list.h"
#include "engine/src/track_read.h"
#include "engine/src/write_exports.h"
#include "mastering/include/xvmas/xvmas.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

// Large pulls, so that the library's generator thread hands over rarely; an abort is still
// seen within a few megabytes.
constexpr int32_t kBlocksPerPull = 4096;
constexpr int32_t kZeroBlocksPerWrite = 16;
// fixUp adds these blocks to the library's total. A total of 1000 gives 1150.
constexpr int32_t kTrailingBlocks = 150;
// The least length fixUp returns: a total of 100 gives 250, raised to 300.
constexpr int32_t kShortestTrack = 300;
constexpr int32_t kMediaClosed = 4;

// The handle travels as a pointer-sized value; only its integer is used.
int handleOf(void* mastering) {
    return int(reinterpret_cast<intptr_t>(mastering));
}

// The one data track of a mastered file, laid out from block 0.
void recordTrack(Session& s, int32_t trackFlags) {
    const bool mode2 = trackFlags & XV_TRACK_MODE2;
    // All tracks and pregaps are cleared so nothing of an earlier layout remains; only track 0 is
    // filled in.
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

// Fixes the image up from `start` (or again with new texts): the track's length, or the
// library's code.
int32_t fixUp(Session& s, int handle, int32_t flags, int32_t start = 0, bool longMode2 = true) {
    const auto& t = s.operation.masteringTexts;
    int total = 0;
    // With the reuse flag the fake fix-up runs, which takes neither the start nor the long mode 2
    // choice. Either call reports the image's block count through `total`.
    const int r = (flags & XV_FLAG_REUSE_FIXUP)
                      ? XvMas_FakeFixUp(handle, t[0].c_str(), t[1].c_str(), t[2].c_str(),
                                        t[3].c_str(), &total)
                      : XvMas_FixUp(handle, t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(),
                                    start, longMode2 ? 1 : 0, &total);
    if (r < 0) return r;
    return std::max(total + kTrailingBlocks, kShortestTrack);
}

// Appends the image's blocks straight from the library into the file (the kernel copies file
// data where it can): the blocks appended, or the failure.
int32_t appendImage(Session& s, int handle, int32_t length, OutputFile& file) {
    int32_t done = 0;
    // Each pull asks for at most the blocks still missing. The loop ends on any answer other than
    // XVMAS_OK, or once `length` blocks are in.
    for (int r = XVMAS_OK; r == XVMAS_OK && done < length;) {
        if (s.operation.abortRequested) return XV_ABORTED;
        int delivered = 0;
        r = XvMas_GimmiToFile(handle, std::min(kBlocksPerPull, length - done), file.fd(),
                              &delivered);
        // A write failure becomes XV_ERR_OUTPUT. Other negative codes are passed through, except
        // the end of the image, which ends the loop normally.
        if (r == XVMAS_ERR_WRITE) return XV_ERR_OUTPUT;
        if (r < 0 && r != XVMAS_ERR_END) return r;
        // Clamping keeps `done` within 0..length whatever count the library reports. The pull that
        // reports the end adds nothing.
        if (r != XVMAS_ERR_END) done += std::clamp(delivered, 0, length - done);
        s.units[0].blocksDone = done;
    }
    return done;
}

// Appends the track's blocks: the image's, then zeros up to the length.
int32_t pullBlocks(Session& s, int handle, const Track& t, OutputFile& file) {
    int32_t done = appendImage(s, handle, t.length, file);
    if (done < 0) return done;
    const uint32_t blockBytes = *image::blockBytes(t.mode);
    const std::vector<uint8_t> zeros(size_t(kZeroBlocksPerWrite) * blockBytes, 0);
    // Zeros fill from where the image stopped up to the track length, which includes the trailing
    // blocks fixUp added.
    while (done < t.length) {
        if (s.operation.abortRequested) return XV_ABORTED;
        const int32_t n = std::min(kZeroBlocksPerWrite, t.length - done);
        if (!file.write(zeros.data(), size_t(n) * blockBytes)) return XV_ERR_OUTPUT;
        done += n;
        s.units[0].blocksDone = done;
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
    // The file header first goes out with size 0. It is rewritten at offset 0 once every block is
    // in.
    if (request.engineImage &&
        (!writePiece(file, image::fileHeader(0)) || !writePiece(file, image::discBlock(s)) ||
         !writePiece(file, image::trackHeader(s, 0)))) {
        return XV_ERR_OUTPUT;
    }
    if (int32_t r = pullBlocks(s, handle, t, file); r != XV_OK) return r;
    if (request.engineImage) {
        // The file's size is the three headers plus the track's blocks at the mode's block size.
        const uint64_t size = image::kFileHeaderBytes + image::kDiscBlockBytes +
                              image::kTrackHeaderBytes +
                              uint64_t(*image::blockBytes(t.mode)) * uint64_t(t.length);
        const auto header = image::fileHeader(size);
        if (!file.writeAt(0, header.data(), header.size())) return XV_ERR_OUTPUT;
    }
    // Renaming the temporary file is the last step. If it fails, the result is XV_ERR_OUTPUT and
    // the body's discard deletes the file.
    return file.keep() ? XV_OK : XV_ERR_OUTPUT;
}

class MasteredSource : public TrackSource {
  public:
    MasteredSource(int handle, uint32_t blockBytes) : handle_(handle), blockBytes_(blockBytes) {}

    int32_t fill(uint8_t* out, int32_t blocks, uint32_t* bytes) override {
        int delivered = 0;
        if (!ended_) {
            const int r = XvMas_GimmiBlock(handle_, blocks, out, &delivered);
            if (r < 0 && r != XVMAS_ERR_END) return XV_ERR_SOURCE;
            // Any answer other than XVMAS_OK ends the source. The library is not asked again, and
            // every later fill is all zeros.
            ended_ = r != XVMAS_OK;
            delivered = r == XVMAS_ERR_END ? 0 : std::clamp(delivered, 0, blocks);
        }
        // Blocks past those delivered are zeroed, and the full request is always reported. For
        // example, with 16 asked and 10 delivered, 6 blocks are zeros.
        std::fill(out + size_t(delivered) * blockBytes_, out + size_t(blocks) * blockBytes_, 0);
        *bytes = uint32_t(blocks) * blockBytes_;
        return XV_OK;
    }

  private:
    const int handle_;
    const uint32_t blockBytes_;
    bool ended_ = false;
};

// Where the mastered track at `track` starts on the first recorder, as that recorder's
// protocol asks it.
int32_t masteredTrackStart(Session& s, int32_t track, int32_t* start) {
    Engine& e = Engine::instance();
    const int32_t unit = s.operation.recorders.front();
    Unit& recorder = e.unit(unit);
    auto protocol = makeRecorderProtocol(UnitIo{*e.transport(), recorder, s.units[size_t(unit)]},
                                         s, recorder.quirks);
    return protocol->probeDataTrackStart(track, start);
}

// The disc's last data track's start, before a compare pass resets the layout.
std::optional<int32_t> lastDataTrackStart(const Session& s) {
    // The count is bounded by the array, and the scan runs backwards to the first mode 1 or mode 2
    // track.
    const int32_t count = std::min<int32_t>(s.layout.trackCount, int32_t(s.tracks.size()));
    for (int32_t i = count - 1; i >= 0; --i) {
        const Track& t = s.tracks[size_t(i)];
        if (t.mode == 1 || t.mode == 2) return t.start;
    }
    return std::nullopt;
}

// The mastered track after the list's first record; its start is set by the caller.
void addMasteredTrack(Session& s, int32_t trackFlags) {
    // The new track goes at the list's end and a no-track marker right after it. trackCount covers
    // both. Its source name stays empty.
    const int32_t index = listEnd(s);
    s.sourceNames.emplace_back();  // the blocks come from the mastering handle
    Track t;
    t.status = 3;
    t.session = s.discSession;
    t.mode = (trackFlags & XV_TRACK_MODE2) ? 2 : 1;
    t.trackFlags = trackFlags;
    s.tracks[size_t(index)] = t;
    s.pregaps[size_t(index)] = kStandardPregap;
    Track marker;
    marker.session = s.discSession;
    marker.mode = kModeNoTrack;
    s.tracks[size_t(index + 1)] = marker;
    s.layout.trackCount = index + 2;
}

// On the worker, before the pipeline: the image fixed up where the track starts.
int32_t fixUpMasteredTrack(Session& s) {
    Track& t = s.tracks[size_t(s.firstTrackToWrite)];
    // Long mode 2 blocks where the recorder takes them whole (not shortened in track at once).
    const Unit& recorder = Engine::instance().unit(s.operation.recorders.front());
    // Long mode 2 blocks only when the recorder's source block size is the full mode 2 size.
    const bool longMode2 =
        sourceBlockBytes(t, s.operation.flags, traitsOf(recorder.family)) == kMode2BlockBytes;
    const int32_t length =
        fixUp(s, handleOf(s.operation.mastering), int32_t(s.operation.flags), t.start, longMode2);
    if (length < 0) return length;
    t.length = length;
    s.operation.totalBlocks = length;
    return XV_OK;
}

}  // namespace

bool recordsMasteredData(const Session& s) {
    return s.operation.mastering != nullptr;
}

int32_t openMasteredSource(const Session& s, uint32_t nodeBlockBytes,
                           std::unique_ptr<TrackSource>* out) {
    *out = std::make_unique<MasteredSource>(handleOf(s.operation.mastering), nodeBlockBytes);
    return XV_OK;
}

int32_t writeMasteredExport(const MasteredRecording& request) {
    Session& s = *Engine::instance().session(request.session);
    const bool comparing = (request.flags & XV_FLAG_COMPARE) != 0;
    // Taken before beginTrackListExport, whose compare pass resets the layout.
    const std::optional<int32_t> recorded = lastDataTrackStart(s);
    if (comparing && !recorded) return XV_ERR_LAYOUT;
    if (int32_t r = beginTrackListExport(request.session, request.count, request.units,
                                         request.speed, request.flags);
        r != XV_OK)
        return r;
    s.operation.mastering = request.mastering;
    s.operation.masteringTexts = request.texts;
    // The same index that addMasteredTrack fills, read before it moves the list's end.
    const int32_t track = listEnd(s);
    addMasteredTrack(s, request.trackFlags);
    int32_t r = XV_OK;
    if (comparing) {
        s.tracks[size_t(track)].start = *recorded;
    } else {
        r = masteredTrackStart(s, track, &s.tracks[size_t(track)].start);
    }
    if (r == XV_OK) r = writeTrackListExport(request.session, request.nodes, fixUpMasteredTrack);
    // Any result but started undoes the begun list and the operation, so the session is free
    // again.
    if (r != XV_STARTED) {
        s.trackListBegun = false;
        resetOperation(s);
    }
    return r;
}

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
    // Runs when the worker is set up, while `request` is still alive. The body instead copies it,
    // since it runs later on the worker.
    plan.recordArguments = [&](Session& target) {
        target.operation.mastering = request.mastering;
        target.operation.masteringTexts = request.texts;
        target.operation.flags = uint32_t(request.flags);
        target.operation.fileName = request.path;
        recordTrack(target, request.trackFlags);
    };
    plan.body = [request, file](Session& target) -> int32_t {
        const int32_t result = writeFile(target, request, *file);
        // After a successful keep nothing is left to delete, so this only closes.
        file->discard();  // before the final state is seen: deletes the file unless kept
        return result;
    };
    return startWorker(s, std::move(plan));
}

}  // namespace vexa::xv
