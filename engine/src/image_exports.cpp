/*
 * Turns a disc into an image file, and feeds a track list being recorded from an image file or
 * from another disc. discToImageExport creates the file and runs writeDiscImage on a worker, which
 * writes the disc part, then each track's header and blocks, then rewrites the file header with
 * the total size. writeImageExport and copyDiscExport read the source layout, force track or disc
 * at once, and append the source's tracks with addImageTracks. They also set an operation flag, so
 * the recording side can open each track through openImageTrackSource or openDiscTrackSource. Disc
 * copies keep their source layout in a process-wide, mutex-guarded map keyed by session.
 */
#include "engine/src/image_exports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

#include "engine/include/xv/xv.h"
#include "engine/src/cd_text_exports.h"
#include "engine/src/disc_layout.h"
#include "engine/src/engine.h"
#include "engine/src/extract.h"
#include "engine/src/family.h"
#include "engine/src/image_file.h"
#include "engine/src/output_file.h"
#include "engine/src/track_list.h"
#include "engine/src/track_read.h"
#include "engine/src/write_exports.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

// Caps the count at kTrackRecords - 1; a negative count gives zero.
int32_t trackCountOf(const Session& s) {
    return std::clamp(s.layout.trackCount, 0, int32_t(kTrackRecords) - 1);
}

// Sum of every counted record's length, used as the operation's block total.
int32_t lengthsOf(const Session& s) {
    int32_t sum = 0;
    for (int32_t i = 0; i < trackCountOf(s); ++i) sum += s.tracks[size_t(i)].length;
    return sum;
}

template <size_t N>
bool writeAll(OutputFile& file, const std::array<uint8_t, N>& bytes) {
    return file.write(bytes.data(), bytes.size());
}

// Everything before the first track block.
bool writeDiscPart(OutputFile& file, const Session& s) {
    if (!writeAll(file, image::fileHeader(0)) || !writeAll(file, image::discBlock(s))) return false;
    if (!image::pregapsAreStandard(s) && !writeAll(file, image::pregapBlock(s))) return false;
    if (s.cdText.empty()) return true;
    const auto block = image::cdTextBlock(s.cdText);
    return file.write(block.data(), block.size());
}

// One track's blocks after its header; a failed read of the disc is left in the unit's state.
int32_t writeTrackData(UnitIo io, Session& s, const Track& t, int32_t unit, uint32_t flags,
                       OutputFile& file) {
    if (t.mode == kModeNoTrack || t.length <= 0) return XV_OK;
    if (int32_t r = openTrackRead(io, t, kSpeedHighest); r != XV_OK) return r;
    // Only mode-0 tracks may have unreadable blocks zero filled; other modes end their copy at a
    // failed read before the last two blocks.
    const bool zeroFill = t.mode == 0 && (flags & XV_FLAG_ZERO_UNREADABLE);
    const int32_t r = copyTrackBlocks(io, s, t, {t.start, t.length, zeroFill, unit}, file);
    closeTrackRead(io, t);
    return r;
}

// The worker's body: the final operation state.
int32_t writeDiscImage(UnitIo io, Session& s, int32_t unit, uint32_t flags, OutputFile& file) {
    if (!writeDiscPart(file, s)) return XV_FILE_WRITE_FAILED;
    // This running size must match what writeDiscPart wrote, because it is stored in the header
    // that is rewritten at offset 0.
    uint64_t size = image::kFileHeaderBytes + image::kDiscBlockBytes +
                    (image::pregapsAreStandard(s) ? 0 : image::kPregapBlockBytes) +
                    (s.cdText.empty() ? 0 : image::kCdTextHeaderBytes + s.cdText.size());
    for (int32_t i = 0; i < trackCountOf(s); ++i) {
        const Track& t = s.tracks[size_t(i)];
        if (!writeAll(file, image::trackHeader(s, i))) return XV_FILE_WRITE_FAILED;
        const int32_t r = writeTrackData(io, s, t, unit, flags, file);
        // Abort and write failures become the operation's state; any other read failure is left on
        // the unit and the operation ends with XV_OK.
        if (r == XV_ABORTED || r == XV_FILE_WRITE_FAILED) return r;
        if (r != XV_OK) {
            s.units[size_t(unit)].state = r;
            return XV_OK;  // the file is deleted: it was never kept
        }
        // Example: a track of 1000 blocks in a mode of B bytes adds kTrackHeaderBytes + 1000 × B;
        // a mode without a block size adds only its header.
        size += image::kTrackHeaderBytes +
                uint64_t(image::blockBytes(t.mode).value_or(0)) * uint64_t(std::max(t.length, 0));
    }
    const auto header = image::fileHeader(size);
    // The header is rewritten before keep, so a kept file always carries its real size.
    if (!file.writeAt(0, header.data(), header.size()) || !file.keep()) {
        return XV_FILE_WRITE_FAILED;
    }
    return XV_OK;
}

constexpr uint32_t kSourceImageFile = 0x08000000u;
constexpr int32_t kEnhancedDisc = 164;

// The session's disc numbers for the image's: its first session becomes the list's.
void addImageTracks(Session& s, const Session& image, const char* path, int32_t shortening) {
    const int32_t firstSession = image.tracks[0].session;
    int32_t index = listEnd(s);
    for (int32_t i = 0; i < trackCountOf(image); ++i) {
        Track t = image.tracks[size_t(i)];
        if (t.mode == kModeNoTrack) continue;
        s.sourceNames.emplace_back(path);
        t.status = 3;
        // Example: the image's first session is 2 and the list's disc session is 1, so an image
        // track of session 3 becomes session 2.
        t.session = s.discSession + t.session - firstSession;
        // Non-audio tracks lose shortening blocks, and the operation total counts the shortened
        // length.
        if (t.mode != 0) t.length -= shortening;
        s.tracks[size_t(index)] = t;
        s.pregaps[size_t(index)] = image.pregaps[size_t(i)];
        s.operation.totalBlocks += t.length;
        ++index;
    }
    // A no-track record after the appended tracks closes the list and takes the last track's
    // session; trackCount includes it.
    Track marker;
    marker.session = s.tracks[size_t(index - 1)].session;
    marker.mode = kModeNoTrack;
    s.tracks[size_t(index)] = marker;
    s.layout.trackCount = index + 1;
}

constexpr uint32_t kSourceDisc = 0x10000000u;
constexpr int32_t kRunOutBlocks = 2;

// The track of `source` the list's record `index` stands for (the n-th real track).
const Track* sourceTrack(const Session& s, const Session& source, int32_t index) {
    // Example: firstTrackToWrite 2 and index 4 give wanted 2, the third real track of the source.
    int32_t wanted = index - s.firstTrackToWrite;
    for (int32_t i = 0; i < trackCountOf(source); ++i) {
        const Track& t = source.tracks[size_t(i)];
        if (t.mode != kModeNoTrack && wanted-- == 0) return &t;
    }
    return nullptr;
}

// Blocks of a track of the source unit, as the pipeline's reader asks for them.
class DiscSource : public TrackSource {
  public:
    // The track is opened once here; fill returns XV_ERR_SOURCE if that open failed, and the
    // destructor closes only an opened track.
    DiscSource(UnitIo io, const Track& track, uint32_t nodeBlock)
        : io_(io),
          track_(track),
          nodeBlock_(nodeBlock),
          readBlock_(trackBlockBytes(track)),
          next_(track.start) {
        opened_ = openTrackRead(io_, track_, kSpeedHighest) == XV_OK;
    }
    ~DiscSource() override {
        if (opened_) closeTrackRead(io_, track_);
    }

    int32_t fill(uint8_t* out, int32_t blocks, uint32_t* bytes) override {
        if (!opened_) return XV_ERR_SOURCE;
        buffer_.resize(size_t(blocks) * readBlock_);
        // True when this read reaches into the track's last two blocks: e.g. start 1000, length
        // 500, next_ 1484 and 16 blocks give 1500 > 1498. Only then does a failed read become
        // zeros; elsewhere it ends the fill.
        const bool runOut = next_ + blocks > track_.start + track_.length - kRunOutBlocks;
        if (int32_t r = readTrackBlocks(io_, track_, next_, blocks, buffer_.data()); r != XV_OK) {
            if (!runOut) return r;
            std::fill(buffer_.begin(), buffer_.end(), 0);
        }
        // Each out block keeps the leading nodeBlock_ bytes of its read block, which is never
        // shorter. For example, 3 blocks give *bytes of 3 × nodeBlock_.
        for (int32_t i = 0; i < blocks; ++i)
            std::memmove(out + size_t(i) * nodeBlock_, buffer_.data() + size_t(i) * readBlock_,
                         nodeBlock_);
        next_ += blocks;
        *bytes = uint32_t(blocks) * nodeBlock_;
        return XV_OK;
    }

  private:
    UnitIo io_;
    const Track track_;
    const uint32_t nodeBlock_, readBlock_;
    int32_t next_;
    bool opened_ = false;
    std::vector<uint8_t> buffer_;
};

// The source discs' layouts by session, kept for the tracks their recordings read.
class CopiedDiscs {
  public:
    // A later layout for the same session replaces the earlier one; find hands out shared
    // ownership, so a replaced layout lives on while a reader still holds it.
    void keep(int32_t session, std::shared_ptr<const Session> layout) {
        std::lock_guard lock(mutex_);
        layouts_[session] = std::move(layout);
    }
    std::shared_ptr<const Session> find(int32_t session) const {
        std::lock_guard lock(mutex_);
        auto it = layouts_.find(session);
        return it == layouts_.end() ? nullptr : it->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<const Session>> layouts_;
};

// Created on first use and shared across all sessions of the process.
CopiedDiscs& copiedDiscs() {
    static CopiedDiscs discs;
    return discs;
}

}  // namespace

bool recordsDisc(const Session& s) {
    return (s.operation.flags & kSourceDisc) != 0;
}

int32_t openDiscTrackSource(const Session& s, int32_t index, uint32_t nodeBlockBytes,
                            std::unique_ptr<TrackSource>* out) {
    // Fails with XV_ERR_SOURCE when no layout was kept for the session or the layout lacks that
    // real track. The source unit comes from the operation, and the node block is capped at the
    // track's own block size.
    const auto source = copiedDiscs().find(s.handle);
    const Track* t = source ? sourceTrack(s, *source, index) : nullptr;
    if (!t) return XV_ERR_SOURCE;
    Engine& e = Engine::instance();
    const int32_t unit = s.operation.sourceUnit;
    UnitIo io{*e.transport(), e.unit(unit), const_cast<Session&>(s).units[size_t(unit)]};
    *out = std::make_unique<DiscSource>(io, *t, std::min(nodeBlockBytes, trackBlockBytes(*t)));
    return XV_OK;
}

int32_t copyDiscExport(int32_t session, int32_t sourceUnit, int32_t count, const int32_t* units,
                       int32_t speed, int32_t flags, int32_t nodes) {
    Engine& e = Engine::instance();
    Session& s = *e.session(session);
    auto source = std::make_shared<Session>();
    // The copy is taken before readDiscLayout refills s from the recorder's disc, so it keeps the
    // layout s held on entry as the source.
    source->copyFrom(s);
    Unit& recorder = e.unit(units[0]);
    UnitIo recorderIo{*e.transport(), recorder, s.units[size_t(units[0])]};
    int32_t leadIn = 0;
    if (int32_t r = readDiscLayout(recorderIo, s, 0, &leadIn); r != XV_OK) return r;
    // Enhanced discs are shortened by the recorder family's amount. A disc written track at once,
    // or one that is shortened, is recorded track at once; any other disc is recorded disc at
    // once.
    const int32_t shortening = source->layout.discKind == kEnhancedDisc
                                   ? traitsOf(recorder.family).enhancedDiscShortening
                                   : 0;
    const bool trackAtOnce = source->layout.writtenTrackAtOnce || shortening > 0;
    flags = (flags & ~(XV_FLAG_TAO | XV_FLAG_DAO)) | (trackAtOnce ? XV_FLAG_TAO : XV_FLAG_DAO);
    if (int32_t r = beginTrackListExport(session, count, units, speed, flags); r != XV_OK) return r;
    Unit& from = e.unit(sourceUnit);
    UnitIo sourceIo{*e.transport(), from, s.units[size_t(sourceUnit)]};
    // CD-TEXT is copied only when the recorder writes it and the source unit reads it; otherwise
    // the list carries none.
    if (recorder.cdTextWrite && from.cdTextRead) {
        readDiscCdText(sourceIo, s);
    } else {
        s.cdText.clear();
    }
    // Set before writing starts, so that recordsDisc answers true and openDiscTrackSource finds
    // the source unit.
    s.operation.flags |= kSourceDisc;
    s.operation.sourceUnit = sourceUnit;
    addImageTracks(s, *source, "", shortening);
    copiedDiscs().keep(session, std::move(source));
    const int32_t r = writeTrackListExport(session, nodes);
    // When writing does not start, the begun list is dropped and the operation reset.
    if (r != XV_STARTED) {
        s.trackListBegun = false;
        resetOperation(s);
    }
    return r;
}

bool recordsImageFile(const Session& s) {
    return (s.operation.flags & kSourceImageFile) != 0;
}

int32_t openImageTrackSource(const Session& s, int32_t index, uint32_t nodeBlockBytes,
                             std::unique_ptr<TrackSource>* out) {
    // The image's layout is read again on every call, from the file named in the operation.
    const auto host = fs::toHost(s.operation.fileName);
    if (!host) return XV_ERR_OPEN_SOURCE;
    auto image = std::make_unique<Session>();
    std::vector<image::TrackData> data;
    if (int32_t r = image::readLayout(*host, *image, &data); r != XV_OK) return r;
    // The list holds the image's real tracks in order.
    int32_t wanted = index - s.firstTrackToWrite;
    for (int32_t i = 0; i < trackCountOf(*image); ++i) {
        const Track& t = image->tracks[size_t(i)];
        // Skips no-track records, and real tracks until wanted reaches zero; e.g. wanted 1 passes
        // the first real track and takes the second.
        if (t.mode == kModeNoTrack || wanted-- > 0) continue;
        const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return XV_ERR_OPEN_SOURCE;
        if (::lseek(fd, off_t(data[size_t(i)].offset), SEEK_SET) < 0) {
            ::close(fd);
            return XV_ERR_SOURCE;
        }
        const uint32_t fileBlock = *image::blockBytes(t.mode);
        const Track& listed = s.tracks[size_t(index)];
        *out = makeFileSource(fd, fileBlock, std::min(nodeBlockBytes, fileBlock),
                              uint64_t(std::max(listed.length, 0)) * fileBlock);
        return XV_OK;
    }
    return XV_ERR_SOURCE;
}

int32_t writeImageExport(int32_t session, int32_t count, const int32_t* units, const char* path,
                         int32_t speed, int32_t flags, int32_t nodes) {
    Engine& e = Engine::instance();
    const auto host = fs::toHost(path ? path : "");
    if (!host) return XV_ERR_OPEN_SOURCE;
    auto image = std::make_unique<Session>();
    if (int32_t r = image::readLayout(*host, *image); r != XV_OK) return r;
    // Shortening and the write mode follow the same rule as disc copies, based on the first
    // recorder's family.
    const FamilyTraits& traits = traitsOf(e.unit(units[0]).family);
    const int32_t shortening =
        image->layout.discKind == kEnhancedDisc ? traits.enhancedDiscShortening : 0;
    const bool trackAtOnce = image->layout.writtenTrackAtOnce || shortening > 0;
    flags = (flags & ~(XV_FLAG_TAO | XV_FLAG_DAO)) | (trackAtOnce ? XV_FLAG_TAO : XV_FLAG_DAO);
    if (int32_t r = beginTrackListExport(session, count, units, speed, flags); r != XV_OK) return r;
    Session& s = *e.session(session);
    s.operation.flags |= kSourceImageFile;
    s.operation.fileName = path;
    // The image's CD-TEXT goes into the list unchanged; no unit is asked.
    s.cdText = image->cdText;
    addImageTracks(s, *image, path, shortening);
    const int32_t r = writeTrackListExport(session, nodes);
    if (r != XV_STARTED) {
        s.trackListBegun = false;
        resetOperation(s);
    }
    return r;
}

// The layout is read straight into the session, replacing what it held, and then reported through
// outs.
int32_t readImageLayoutExport(int32_t session, const char* path, const LayoutOuts& outs) {
    Engine& e = Engine::instance();
    if (int32_t r = e.checkSession(session)) return r;
    Session& s = *e.session(session);
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    const auto host = fs::toHost(path ? path : "");
    if (!host) return XV_ERR_OPEN_SOURCE;
    if (int32_t r = image::readLayout(*host, s); r != XV_OK) return r;
    putLayout(s.layout, outs);
    return XV_OK;
}

int32_t discToImageExport(int32_t session, int32_t unit, const char* path, int32_t flags) {
    Engine& e = Engine::instance();
    if (int32_t r = e.checkSessionUnit(session, unit)) return r;
    Session& s = *e.session(session);
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    const auto host = fs::toHost(path ? path : "");
    if (!host) return XV_ERR_OUTPUT;
    // The file is shared with the worker's body, so it stays alive until the body drops it.
    auto file = std::make_shared<OutputFile>(*host);
    if (!file->isOpen()) return XV_ERR_OUTPUT;
    // The disc's CD-TEXT is read here, on the host's thread, so that no worker changes the
    // block while the host may read it.
    Unit& u = e.unit(unit);
    UnitIo hostIo{*e.transport(), u, s.units[size_t(unit)]};
    if (u.cdTextRead) {
        readDiscCdText(hostIo, s);
    } else {
        s.cdText.clear();
    }
    const int32_t units[] = {unit};
    WorkerPlan plan;
    plan.units = units;
    plan.unitState = XV_UNIT_READING;
    plan.recordArguments = [&](Session& target) {
        target.operation.sourceUnit = unit;
        target.operation.flags = uint32_t(flags);
        target.operation.fileName = path;
        // The block total is taken from the session's layout as it stands when the worker is set
        // up.
        target.operation.totalBlocks = lengthsOf(target);
    };
    Transport& transport = *e.transport();
    plan.body = [&transport, &u, unit, flags, file](Session& target) -> int32_t {
        UnitIo io{transport, u, target.units[size_t(unit)]};
        const int32_t result = writeDiscImage(io, target, unit, uint32_t(flags), *file);
        file->discard();  // before the final state is seen: deletes the file unless kept
        return result;
    };
    return startWorker(s, std::move(plan));
}

}  // namespace vexa::xv
