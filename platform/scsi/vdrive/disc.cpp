/*
 * Holds the media table and the block arithmetic of a Disc: where a session's lead-out falls,
 * where the next track may start and what any block address holds, all worked out from the track
 * list in vector order. It also turns a Disc into a line-based text form and back. serialize
 * writes sessions before tracks, which parse needs because each track must name a session already
 * read. parse builds a separate Disc and copies it in only when every line and cross-check passes.
 */
#include "platform/scsi/vdrive/disc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "platform/scsi/vdrive/bytes.h"

namespace vexa::vdrive {
namespace {

// Lead-in start times as blank discs of each kind report them (97:26:66, 97:15:00, 97:10:00).
constexpr std::array<MediaInfo, 5> kMedia{{
    {Media::kCdr74, "cdr74", 333000, -11634, false, 0},
    {Media::kCdr80, "cdr80", 360000, -12525, false, 0},
    {Media::kCdrw, "cdrw", 333000, -12900, true, 2},
    {Media::kCdrwHighSpeed, "cdrw-hs", 360000, -12900, true, 0},
    {Media::kPressed, "pressed", 0, 0, false, 0},
}};

// Blocks between one session's lead-out start and the next session's first index 1.
constexpr int32_t kFirstLeadOut = 6750, kLaterLeadOut = 2250, kLeadIn = 4500, kPause = 150;

// Session 1 gets the longer lead-out.
int32_t leadOutLength(uint8_t session) {
    return session == 1 ? kFirstLeadOut : kLaterLeadOut;
}

// Indexes by the enum value, so the names must stay in TrackMode order; modeByName and parse rely
// on this to read modes back.
const char* modeName(TrackMode mode) {
    static const char* const names[] = {"audio", "mode1", "mode2"};
    return names[int(mode)];
}
std::optional<TrackMode> modeByName(const std::string& name) {
    for (int m = 0; m < 3; ++m)
        if (name == modeName(TrackMode(m))) return TrackMode(m);
    return std::nullopt;
}
// Same order rule as modeName, here for DiscState.
const char* stateName(DiscState state) {
    static const char* const names[] = {"blank", "appendable", "closed"};
    return names[int(state)];
}

// Two lowercase hex digits per byte, high nibble first: {0x1F, 0xA0} becomes "1fa0".
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
// Inverse of hex. It accepts lowercase digits only, so uppercase text fails, and on failure out
// keeps the bytes decoded so far.
bool unhex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

}  // namespace

// Indexes kMedia by the enum value, so the table rows must stay in Media order.
const MediaInfo& mediaInfo(Media media) {
    return kMedia[size_t(media)];
}

std::optional<Media> mediaByName(const std::string& name) {
    for (const MediaInfo& m : kMedia)
        if (name == m.name) return m.media;
    return std::nullopt;
}

Disc Disc::blank(Media media) {
    Disc disc;
    disc.media = media;
    return disc;
}

// Pressed media have capacity 0 in the table, so their capacity is where their last session's
// lead-out begins.
int32_t Disc::capacity() const {
    return media == Media::kPressed ? lastLeadOut() : info().capacity;
}

// Track numbers are 1-based and parse keeps tracks[i].number equal to i + 1, so the number indexes
// the vector directly.
const Track* Disc::track(uint8_t number) const {
    return number >= 1 && number <= tracks.size() ? &tracks[number - 1] : nullptr;
}

std::vector<const Track*> Disc::sessionTracks(uint8_t session) const {
    std::vector<const Track*> out;
    for (const Track& t : tracks)
        if (t.session == session) out.push_back(&t);
    return out;
}

// The last track of the session in vector order wins; a session without tracks answers 0.
int32_t Disc::leadOut(uint8_t session) const {
    int32_t end = 0;
    for (const Track& t : tracks)
        if (t.session == session) end = t.areaEnd();
    return end;
}

// An open session continues 150 blocks after the last track's run-out. After a closed session, the
// next track must clear its lead-out, a new lead-in and the pause: a session 1 lead-out at 300000
// gives 300000 + 6750 + 4500 + 150 = 311400.
int32_t Disc::nextTrackStart() const {
    if (tracks.empty()) return 0;
    if (hasOpenSession()) return tracks.back().areaEnd() + kPause;
    const Session& last = sessions.back();
    return leadOut(last.number) + leadOutLength(last.number) + kLeadIn + kPause;
}

uint8_t Disc::nextTrackSession() const {
    if (sessions.empty()) return 1;
    return hasOpenSession() ? sessions.back().number : uint8_t(sessions.back().number + 1);
}

// Clamped at 0 when the next start already lies past capacity.
int32_t Disc::freeBlocks() const {
    if (!writable()) return 0;
    return std::max(0, capacity() - nextTrackStart());
}

// Tracks are searched first, so a block is in a lead-out only when no track area covers it. Within
// a track, blocks before index 1 are pregap (recorded or made silence), then come the recorded
// length and then the run-out; with start 0, length 1000 and runOut 2, block 1001 is run-out index
// 1. Only closed sessions have a lead-out, and any other address is unrecorded.
BlockPlace Disc::place(int32_t lba) const {
    for (const Track& t : tracks) {
        if (lba < t.pregapStart || lba >= t.areaEnd()) continue;
        if (lba < t.start)
            return {t.pregapRecorded ? BlockKind::kRecorded : BlockKind::kSilence, &t};
        if (lba < t.end()) return {BlockKind::kRecorded, &t};
        return {BlockKind::kRunOut, &t, uint8_t(lba - t.end())};
    }
    for (const Session& s : sessions) {
        int32_t out = leadOut(s.number);
        if (s.closed && lba >= out && lba < out + leadOutLength(s.number))
            return {BlockKind::kLeadOut, sessionTracks(s.number).back()};
    }
    return {};
}

// Tracks with no length and a made pregap hold nothing in the sector file; with no stored track
// the answer stays -150.
int32_t Disc::storedEnd() const {
    int32_t end = -150;
    for (const Track& t : tracks)
        if (t.length > 0 || t.pregapRecorded) end = std::max(end, t.end());
    return end;
}

std::string Disc::serialize() const {
    std::ostringstream out;
    // One key per line; the header line is what parse checks first.
    out << "vexa-disc 1\n"
        << "media " << info().name << "\n"
        << "state " << stateName(state) << "\n"
        << "finalized " << int(finalized) << "\n"
        << "data " << int(dataKept) << "\n";
    if (!catalog.empty()) out << "catalog " << catalog << "\n";
    for (const Session& s : sessions)
        out << "session " << int(s.number) << " " << int(s.closed) << " " << int(s.discType)
            << "\n";
    for (const Track& t : tracks)
        out << "track " << int(t.number) << " " << int(t.session) << " " << modeName(t.mode) << " "
            << int(t.control) << " " << t.pregapStart << " " << t.start << " " << t.length << " "
            << int(t.runOut) << " " << int(t.pregapRecorded) << " "
            << (t.isrc.empty() ? "-" : t.isrc) << "\n";
    if (!cdText.empty()) out << "cdtext " << hex(cdText) << "\n";
    out << "end\n";
    return out.str();
}

bool Disc::parse(const std::string& text) {
    std::istringstream in(text);
    std::string line, word;
    if (!std::getline(in, line) || line != "vexa-disc 1") return false;
    // Everything is parsed into d, so a failure anywhere leaves this disc as it was.
    Disc d;
    bool ended = false;
    // Lines after "end" are not interpreted.
    while (std::getline(in, line) && !ended) {
        std::istringstream fields(line);
        fields >> word;
        if (word == "end") {
            ended = true;
        } else if (word == "media") {
            fields >> word;
            auto m = mediaByName(word);
            if (!m) return false;
            d.media = *m;
        } else if (word == "state") {
            fields >> word;
            int s = word == "blank" ? 0 : word == "appendable" ? 1 : word == "closed" ? 2 : -1;
            if (s < 0) return false;
            d.state = DiscState(s);
        } else if (word == "finalized") {
            int f = 0;
            if (!(fields >> f)) return false;
            d.finalized = f != 0;
        } else if (word == "data") {
            int k = 0;
            if (!(fields >> k)) return false;
            d.dataKept = k != 0;
        } else if (word == "catalog") {
            fields >> d.catalog;
        } else if (word == "session") {
            int number, closed, type;
            // Sessions must appear in order, numbered from 1.
            if (!(fields >> number >> closed >> type) || number != int(d.sessions.size()) + 1)
                return false;
            d.sessions.push_back({uint8_t(number), closed != 0, uint8_t(type)});
        } else if (word == "track") {
            Track t;
            int number, session, control, runOut, recorded;
            std::string mode;
            if (!(fields >> number >> session >> mode >> control >> t.pregapStart >> t.start >>
                  t.length >> runOut >> recorded >> t.isrc))
                return false;
            auto m = modeByName(mode);
            // Tracks must be numbered 1 to 99 in order, belong to a session already read, and not
            // start their pregap inside the previous track's area.
            if (!m || number != int(d.tracks.size()) + 1 || number > 99 || session < 1 ||
                session > int(d.sessions.size()) || t.length < 0 || t.pregapStart > t.start ||
                (!d.tracks.empty() && t.pregapStart < d.tracks.back().areaEnd()))
                return false;
            if (t.isrc == "-") t.isrc.clear();
            t.number = uint8_t(number);
            t.session = uint8_t(session);
            t.mode = *m;
            // Only the control nibble is kept, and any nonzero run-out is read as 2, the one
            // run-out length a track has.
            t.control = uint8_t(control & 0x0F);
            t.runOut = uint8_t(runOut ? 2 : 0);
            t.pregapRecorded = recorded != 0;
            d.tracks.push_back(t);
        } else if (word == "cdtext") {
            fields >> word;
            // CD-TEXT must be whole 18-byte packs.
            if (!unhex(word, &d.cdText) || d.cdText.size() % 18) return false;
        } else {
            return false;
        }
    }
    if (!ended) return false;
    // A session with no track is rejected, since place needs a last track for each closed
    // session's lead-out.
    for (const Session& s : d.sessions)
        if (d.sessionTracks(s.number).empty()) return false;
    *this = std::move(d);
    return true;
}

}  // namespace vexa::vdrive
