/*
 * Composes a track list for recording. beginTrackList decides where the new tracks start and
 * resets the operation. addTrack then measures each source and appends a track record, charging
 * its pregap and length to the free space and the operation total, and keeps a lead-out marker
 * right after the last record. applyQuirkConversion adjusts lengths for a recorder's quirks and
 * may switch disc at once to track at once. leavesSessionOpen answers whether writing from a given
 * track should leave the session open.
 */
#include "engine/src/track_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/include/xv/xv.h"
#include "engine/src/wave_library.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

constexpr int32_t kCompareFreeBlocks = 400000;
constexpr int32_t kAudioTrackFlags = XV_TRACK_WAVE | XV_TRACK_MP3 | XV_TRACK_WMA;
constexpr int32_t kTrackAtOnceExtraBlocks = 2;
constexpr int32_t kRunOutBlocks = 2;

// Kinds 165 and 216 always qualify; kind 178 qualifies only when its status is appendable.
bool appendableKind(const DiscLayout& l) {
    return l.discKind == 165 || l.discKind == 216 ||
           (l.discKind == 178 && l.discStatus == kDiscStatusAppendable);
}

// Swaps the disc-at-once bit for the track-at-once bit and keeps every other flag; flags without
// disc at once come back unchanged.
uint32_t withoutDiscAtOnce(uint32_t flags) {
    return (flags & XV_FLAG_DAO) ? (flags & ~uint32_t(XV_FLAG_DAO)) | XV_FLAG_TAO : flags;
}

Track leadOutMarker(int32_t discSession) {
    Track t;
    t.session = discSession;
    t.mode = kModeNoTrack;
    return t;
}

// The blocks a track's pregap adds before its data (see the pregap table for the signed value).
int32_t pregapBlocks(bool first, int32_t pregap, int32_t trackFlags) {
    // Worked values: a first track with its own pregap of 225 adds 75, the standard 150 being
    // already counted; a first XV_TRACK_TAO track adds 0; a later track with pregap -300 adds 300;
    // a later XV_TRACK_TAO track adds 150.
    const int32_t p = pregap < 0 ? -pregap : pregap;
    const bool ownPregap = (trackFlags & XV_TRACK_TAO) == 0;
    return first ? (ownPregap ? p - kStandardPregap : 0) : (ownPregap ? p : kStandardPregap);
}

// Length and mode of the track's source: 1, -15 or -20.
int32_t measureSource(const char* path, int32_t trackFlags, Track& t) {
    if (trackFlags & kAudioTrackFlags) {
        const WaveLibrary* wave = waveLibrary();
        if (!wave) return XV_ERR_SOURCE;
        int32_t usable = 0, sectors = 0;
        const int32_t kind = wave->getFileInfo(path, nullptr, &usable, nullptr, nullptr, &sectors);
        const bool audio =
            kind == XVWAVE_KIND_MP3 || kind == XVWAVE_KIND_WAV || kind == XVWAVE_KIND_WMA;
        // Sources other than MP3, WAV or WMA, unusable files and negative sector counts are all
        // rejected as bad sources.
        if (!audio || !usable || sectors < 0) return XV_ERR_SOURCE;
        t.length = std::max(sectors, kMinimumAudioBlocks);
        t.mode = 0;
        return XV_OK;
    }
    const auto host = fs::toHost(path);
    if (!host) return XV_ERR_OPEN_SOURCE;
    const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return XV_ERR_OPEN_SOURCE;
    struct stat st {};
    // Only a regular file is measured; the descriptor is closed at once because only its size is
    // needed.
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    // The division keeps whole blocks only, so a trailing partial block is dropped from the
    // length.
    if (!sized || st.st_size / kDataBlockBytes > INT32_MAX) return XV_ERR_SOURCE;
    t.length = int32_t(st.st_size / kDataBlockBytes);
    t.mode = 1;
    return XV_OK;
}

bool isAudio(const Track& t) {
    return t.mode == 0;
}

}  // namespace

int32_t listEnd(const Session& s) {
    return s.firstTrackToWrite + int32_t(s.sourceNames.size());
}

int32_t beginTrackList(Session& s, const int32_t* units, int32_t count, uint32_t speed,
                       uint32_t flags, int32_t firstQuirks) {
    int32_t first = 0;
    DiscLayout layout = s.layout;
    if (flags & XV_FLAG_COMPARE) {
        layout = DiscLayout{};
        layout.discKind = kDiscBlank;
        layout.discStatus = kDiscStatusBlank;
        layout.freeBlocks = kCompareFreeBlocks;
        layout.trackCount = 1;
    } else if (appendableKind(layout) && layout.trackCount > 0) {
        // New tracks start at the last existing record. With 3 tracks recorded, first is 2, and
        // the lead-out marker below overwrites that record. The cap keeps the index within the
        // track records.
        first = std::min<int32_t>(layout.trackCount, kTrackRecords) - 1;
    } else if (layout.discKind != kDiscBlank) {
        return XV_ERR_SOURCE;
    }
    // The reset comes after the layout checks, so a rejected disc leaves the previous operation
    // fields untouched.
    resetOperation(s);
    Operation& op = s.operation;
    op.recorders.assign(units, units + count);
    // When the first recorder has this quirk, disc at once becomes track at once before the flags
    // are stored.
    if (firstQuirks & quirk::kAudioTrackAtOnce) flags = withoutDiscAtOnce(flags);
    op.speed = speed;
    op.flags = flags;
    op.abortRequested = false;
    op.state = XV_RUNNING;
    op.perUnitProgress = true;
    s.layout = layout;
    s.firstTrackToWrite = first;
    s.discSession = 1;
    s.tracks[size_t(first)] = leadOutMarker(s.discSession);
    s.layout.trackCount = first + 1;
    s.sourceNames.clear();
    s.trackListBegun = true;
    return XV_OK;
}

int32_t addTrack(Session& s, const char* path, int32_t trackFlags, int32_t pregap,
                 const char* isrc) {
    if (!s.trackListBegun) return XV_ERR_SEQUENCE;
    const int32_t index = listEnd(s);
    // One record stays for the lead-out marker.
    if (index + 1 >= int32_t(kTrackRecords)) return XV_ERR_BAD_TRACK;
    if (!path) return XV_ERR_OPEN_SOURCE;
    Track t;
    // The source is measured before anything is stored, so a failing source leaves the list
    // unchanged.
    if (int32_t r = measureSource(path, trackFlags, t); r != XV_OK) return r;
    try {
        s.sourceNames.emplace_back(path);
    } catch (const std::bad_alloc&) {
        return XV_ERR_NO_MEMORY;
    }
    const bool first = index == s.firstTrackToWrite;
    const int32_t gap = pregapBlocks(first, pregap, trackFlags);
    // In track at once each track also takes its two run-out blocks.
    const int32_t counted = gap + ((s.operation.flags & XV_FLAG_TAO) ? kTrackAtOnceExtraBlocks : 0);
    t.status = 3;
    t.session = s.discSession;
    t.copyPermitted = (trackFlags & XV_TRACK_TAO) == 0;
    t.preEmphasis = (trackFlags & XV_TRACK_PRE_EMPHASIS) != 0;
    if (isrc) std::strncpy(t.isrc.data(), isrc, t.isrc.size() - 1);
    t.trackFlags = trackFlags;
    if (s.operation.flags & XV_FLAG_COMPARE) {
        const Track& previous = s.tracks[size_t(std::max(index - 1, 0))];
        // Run-out blocks lie inside a track's length as the layout counts it: not added here.
        t.start = first ? gap : previous.start + previous.length + gap;
    }
    s.tracks[size_t(index)] = t;
    // The first track always records the standard pregap whatever was asked; later tracks keep the
    // signed value given.
    s.pregaps[size_t(index)] = first ? kStandardPregap : pregap;
    s.operation.totalBlocks += counted + t.length;
    s.layout.freeBlocks -= counted + t.length;
    // The marker moves past each new track, so the list stays closed; trackCount includes it.
    s.tracks[size_t(index + 1)] = leadOutMarker(s.discSession);
    s.layout.trackCount = index + 2;
    return XV_OK;
}

void applyQuirkConversion(Session& s, int32_t quirks) {
    Operation& op = s.operation;
    const int32_t first = s.firstTrackToWrite, end = listEnd(s);
    if (end <= first) return;
    auto track = [&](int32_t i) -> Track& { return s.tracks[size_t(i)]; };
    if (quirks == 0) {
        if (!(op.flags & XV_FLAG_TAO)) return;
        // A track written at once ends in its run-out blocks.
        for (int32_t i = first; i < end; ++i)
            if (isAudio(track(i))) track(i).length -= kRunOutBlocks;
    } else {
        if (!(op.flags & XV_FLAG_DAO)) return;
        const bool several = end - first > 1;
        const bool firstData = !isAudio(track(first));
        // Extra blocks a middle track loses (quirk 0x08: audio and first-session tracks).
        auto middleLoss = [&](const Track& t) {
            const bool more =
                (quirks & quirk::kTrackAtOnceLoses150) && (isAudio(t) || t.session == 1);
            return kRunOutBlocks + (more ? kStandardPregap : 0);
        };
        int32_t firstLoss = 0;
        bool middleExtra = false;
        // The cases are tried in this order and at most one applies; when none does, flags,
        // lengths and total stay as they were.
        if ((quirks & quirk::kAudioTrackAtOnce) && !firstData) {
            // Example with kTrackAtOnceLoses150 and three audio tracks: the first and middle
            // tracks each lose 152 blocks, and the last loses 2.
            firstLoss = several ? middleLoss(track(first)) : kRunOutBlocks;
            middleExtra = true;
        } else if ((quirks & quirk::kDataTrackAtOnce) && firstData &&
                   (!several || !isAudio(track(first + 1)))) {
            firstLoss = kRunOutBlocks;
        } else if ((quirks & quirk::kMixedTrackAtOnce) && several && firstData &&
                   isAudio(track(first + 1))) {
            firstLoss = kRunOutBlocks + ((quirks & quirk::kMixedFirstLoses75) ? 75 : 0);
            middleExtra = true;
        } else {
            return;
        }
        op.flags = withoutDiscAtOnce(op.flags);
        track(first).length -= firstLoss;
        for (int32_t i = first + 1; i < end; ++i) {
            Track& t = track(i);
            if (t.mode == kModeNoTrack) continue;
            const bool last = i == end - 1;
            t.length -= (middleExtra && !last) ? middleLoss(t) : kRunOutBlocks;
        }
    }
    // The total is recomputed from the lengths alone, so the pregap blocks addTrack counted drop
    // out of it.
    int32_t total = 0;
    for (int32_t i = first; i < end; ++i) total += track(i).length;
    op.totalBlocks = total;
}

bool leavesSessionOpen(const Session& s, int32_t track) {
    const uint32_t flags = s.operation.flags;
    // Explicit leave-open or multisession flags decide first, then an explicit close; only without
    // these is the list scanned.
    if (flags & (XV_FLAG_LEAVE_OPEN | XV_FLAG_MULTISESSION)) return true;
    if (flags & XV_FLAG_CLOSE_DISC) return false;
    const int32_t end = listEnd(s);
    for (int32_t i = track; i < end; ++i) {
        // A no-track marker, or a change of session at or after the given track, means the session
        // ends before the list does.
        if (s.tracks[size_t(i)].mode == kModeNoTrack) return true;
        if (i + 1 < end && s.tracks[size_t(i + 1)].session != s.tracks[size_t(i)].session)
            return true;
    }
    return false;
}

}  // namespace vexa::xv
