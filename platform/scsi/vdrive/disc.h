// The disc in a virtual recorder: its medium, sessions, tracks and CD-TEXT, and where each
// block of the program area comes from. The block contents live in a SectorStore; this model
// says which blocks exist and what they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::vdrive {

// Media a unit can hold. Pressed discs come from images and can only be read.
enum class Media : uint8_t { kCdr74, kCdr80, kCdrw, kCdrwHighSpeed, kPressed };

struct MediaInfo {
    Media media;
    const char* name;     // as given to `vexa vdrive insert --blank` and kept in the disc file
    int32_t capacity;     // last possible lead-out start, in blocks
    int32_t leadInStart;  // logical block of the lead-in start a blank disc reports
    bool erasable;
    int maxWriteSpeed;  // 0: the recorder's own highest speed
};
const MediaInfo& mediaInfo(Media media);
std::optional<Media> mediaByName(const std::string& name);

enum class TrackMode : uint8_t { kAudio, kMode1, kMode2 };
enum class DiscState : uint8_t { kBlank, kAppendable, kClosed };

// Q-channel control nibble bits.
enum : uint8_t { kControlPreEmphasis = 0x1, kControlCopy = 0x2, kControlData = 0x4 };

struct Track {
    uint8_t number = 1;
    uint8_t session = 1;
    TrackMode mode = TrackMode::kAudio;
    uint8_t control = 0;
    int32_t pregapStart = 0;     // index 0; equals start when there is no pregap
    int32_t start = 0;           // index 1
    int32_t length = 0;          // recorded blocks from index 1, run-out excluded
    uint8_t runOut = 0;          // 2 after a track written at once, else 0
    bool pregapRecorded = true;  // false: the recorder made the pause itself (all zeros)
    std::string isrc;

    int32_t end() const { return start + length; }
    int32_t areaEnd() const { return end() + runOut; }
    bool isData() const { return mode != TrackMode::kAudio; }
};

struct Session {
    uint8_t number = 1;
    bool closed = false;      // lead-in and lead-out written
    uint8_t discType = 0x00;  // 0x00 CD-DA or CD-ROM, 0x10 CD-i, 0x20 CD-ROM XA
};

// What a block address holds, for reading.
enum class BlockKind : uint8_t { kRecorded, kSilence, kRunOut, kLeadOut, kUnrecorded };
struct BlockPlace {
    BlockKind kind = BlockKind::kUnrecorded;
    const Track* track = nullptr;  // the track the block belongs to (lead-out: the last one)
    uint8_t runOutIndex = 0;       // 0 first run-out block, 1 second
};

class Disc {
  public:
    static Disc blank(Media media);

    Media media = Media::kCdr80;
    DiscState state = DiscState::kBlank;
    bool finalized = false;  // no further session allowed (closed disc)
    bool dataKept = true;    // false when written by a discarding unit: blocks read as zeros
    std::vector<Session> sessions;
    std::vector<Track> tracks;
    std::string catalog;          // 13 digits or empty
    std::vector<uint8_t> cdText;  // 18-byte packs as READ TOC format 5 gives them

    const MediaInfo& info() const { return mediaInfo(media); }
    bool erasable() const { return info().erasable; }
    int32_t capacity() const;

    // Sessions holding tracks; the open one (tracks written, not closed) counts.
    uint8_t sessionCount() const { return uint8_t(sessions.size()); }
    bool hasOpenSession() const { return !sessions.empty() && !sessions.back().closed; }
    const Track* track(uint8_t number) const;
    std::vector<const Track*> sessionTracks(uint8_t session) const;
    // First block after the session's last track area: its lead-out start.
    int32_t leadOut(uint8_t session) const;
    int32_t lastLeadOut() const { return sessions.empty() ? 0 : leadOut(sessions.back().number); }

    // Where a new track may begin: index 1 of the next track, and the session it opens.
    bool writable() const { return !finalized && media != Media::kPressed; }
    int32_t nextTrackStart() const;
    uint8_t nextTrackNumber() const { return uint8_t(tracks.size() + 1); }
    uint8_t nextTrackSession() const;
    int32_t freeBlocks() const;

    BlockPlace place(int32_t lba) const;
    // One past the highest block the sector file must hold; kFirstStoredBlock when none.
    int32_t storedEnd() const;

    // The disc file's text form. parse() answers false and leaves the disc untouched on
    // anything it does not understand.
    std::string serialize() const;
    bool parse(const std::string& text);
};

}  // namespace vexa::vdrive
