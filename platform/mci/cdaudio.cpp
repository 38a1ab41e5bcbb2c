/*
 * Drives an audio CD unit on the host bus through SCSI commands and answers the cdaudio verbs that
 * the MCI layer passes down. open finds the unit by drive letter and refuses one that is busy with
 * a long write. command then routes each verb, reading the table of contents into tracks_ and
 * leadOut_ only when it is needed, and dropping that table when the disc is gone or the door is
 * moved. Play starts a player thread that reads raw sectors, scales them by the mixer gain and
 * advances position_; halt_ and a join stop it before any new state is set. unitLock_ keeps that
 * thread and the callers from sending SCSI commands at the same time.
 */
#include "platform/mci/cdaudio.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/audio/audio.h"
#include "platform/mci/mci.h"
#include "platform/mixer/mixer.h"
#include "platform/scsi/bus.h"

namespace vexa::mci {
namespace {

// Bytes in a raw CD-DA sector: 588 stereo frames of two 16-bit samples.
constexpr uint32_t kSectorBytes = 2352;
// At 75 blocks per second this is 0.36 s per READ CD and a 63504-byte buffer.
constexpr uint32_t kSectorsPerRead = 27;  // a little over a third of a second
// The track number that READ TOC gives the lead-out descriptor, whose address is the block after
// the last track.
constexpr uint32_t kLeadOutTrack = 0xAA;
constexpr uint8_t kDataTrack = 0x04;  // control bit of a data track
// The sound output latency asked for; run ends each wait this much early so the output buffer
// stays filled.
constexpr uint32_t kLatencyUs = 200000;

// Converts blocks to milliseconds at 75 blocks per second, rounded down, in 64 bits so large
// blocks don't overflow: block 150 gives 2000 and block 1 gives 13.
uint32_t msOf(uint32_t block) {
    return uint32_t(uint64_t(block) * 1000 / 75);
}

// Converts milliseconds to blocks, rounded down: 1000 gives 75 and 999 gives 74, so
// msOf(blockOf(x)) can be below x.
uint32_t blockOf(uint64_t ms) {
    return uint32_t(ms * 75 / 1000);
}

// Only a nonempty run of decimal digits of at most 12 characters passes, which keeps stoull from
// overflowing; signs, blanks and hex fail.
bool number(const std::string& word, uint64_t* value) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos ||
        word.size() > 12) {
        return false;
    }
    *value = std::stoull(word);
    return true;
}

// A position argument in milliseconds: kOk, kOutOfRange for a negative number (before the
// disc's start, as a seek past it asks), or kMissingParameter when it is no number.
uint32_t position(const std::string& word, uint64_t* ms) {
    // For example "1500" gives kOk with 1500, "-20" gives kOutOfRange, and "abc" or "-" gives
    // kMissingParameter.
    if (number(word, ms)) return kOk;
    uint64_t magnitude = 0;
    if (word.size() > 1 && word[0] == '-' && number(word.substr(1), &magnitude)) {
        return kOutOfRange;
    }
    return kMissingParameter;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The words after the verb and alias, lower case and joined, without "wait" and "notify".
std::string phrase(const std::vector<std::string>& args, size_t from) {
    // For the args status cd Number of Tracks wait, starting from 2, this gives "number of
    // tracks".
    std::string joined;
    for (size_t i = from; i < args.size(); ++i) {
        const std::string word = lower(args[i]);
        if (word == "wait" || word == "notify") continue;
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

}  // namespace

uint32_t CdAudio::open(char letter, std::unique_ptr<CdAudio>* device) {
    scsi::HostBus& bus = scsi::HostBus::instance();
    const std::string letters = bus.cdRomLetters();
    // Letter 0 means the first letter the bus lists; with no CD unit at all, the open fails as an
    // invalid file.
    if (letter == 0) {
        if (letters.empty()) return kInvalidFile;
        letter = letters[0];
    }
    // A lower-case letter from the device name is upper-cased before it is matched against the bus
    // units.
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const scsi::BusUnit& unit : bus.units()) {
        if (unit.info.letter != letter) continue;
        auto cd = std::unique_ptr<CdAudio>(new CdAudio(unit.info.unit));
        // Another program recording on the unit holds it. A medium change is reported first
        // and would hide that.
        const scsi::Result ready = cd->testUnitReady();
        // Sense key 2 with additional sense 04/08 means not ready, long write in progress; any
        // other failure, such as an empty drive, still opens.
        if (ready.status != scsi::kStatusGood && ready.sense.key() == 0x02 &&
            ready.sense.asc() == 0x04 && ready.sense.ascq() == 0x08) {
            return kDeviceInUse;
        }
        *device = std::move(cd);
        return kOk;
    }
    return kInvalidFile;
}

// The player thread reads this object, so it is stopped and joined before the members are
// destroyed.
CdAudio::~CdAudio() {
    halt();
}

scsi::Result CdAudio::execute(uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length) {
    scsi::Command command;
    std::copy(cdb, cdb + cdbLength, command.cdb.begin());
    command.cdbLength = cdbLength;
    // A data buffer means a transfer into it; without one the command moves no data. The 10 s
    // timeout leaves room for spin-up.
    command.direction = data ? scsi::Direction::kIn : scsi::Direction::kNone;
    command.data = data;
    command.dataLength = length;
    command.timeoutMs = 10000;
    // The player thread and command callers share the unit, so each command runs whole under
    // unitLock_.
    std::lock_guard lock(unitLock_);
    return unit_->execute(command);
}

// True only for GOOD status within the timeout; any sense data is dropped.
bool CdAudio::good(uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length) {
    const scsi::Result result = execute(cdb, cdbLength, data, length);
    return result.status == scsi::kStatusGood && !result.timedOut;
}

scsi::Result CdAudio::testUnitReady() {
    uint8_t cdb[6] = {0x00};
    scsi::Result result = execute(cdb, 6, nullptr, 0);
    // Sense key 6 is a unit attention, reported once after a disc change or reset; asking again
    // gives the real state.
    if (result.status != scsi::kStatusGood && result.sense.key() == 0x06) {
        result = execute(cdb, 6, nullptr, 0);  // a medium change, noticed once
    }
    return result;
}

int CdAudio::mediaState() {
    const scsi::Result result = testUnitReady();
    if (result.status == scsi::kStatusGood && !result.timedOut) return 0;
    // Sense key 2 with additional sense 3A is medium not present; any other failure counts as
    // present but not ready.
    return result.sense.key() == 0x02 && result.sense.asc() == 0x3A ? 2 : 1;
}

bool CdAudio::parseToc(const uint8_t* answer, size_t length, std::vector<Track>* tracks,
                       uint32_t* leadOut) {
    tracks->clear();
    *leadOut = 0;
    if (length < 4) return false;
    // The first two bytes count the bytes after themselves, so +2 gives the whole answer, capped
    // at what was received: a length field of 26 gives 28 bytes and descriptors at 4, 12 and 20.
    const size_t listed = std::min(length, size_t(answer[0] << 8 | answer[1]) + 2);
    for (size_t at = 4; at + 8 <= listed; at += 8) {
        const uint8_t* d = answer + at;
        // Each 8-byte descriptor holds the control bits in byte 1, the track number in byte 2 and
        // a big-endian logical block address in bytes 4 to 7.
        const uint32_t start =
            uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
        if (d[2] == kLeadOutTrack) {
            *leadOut = start;
        } else {
            tracks->push_back({d[2], (d[1] & kDataTrack) == 0, start});
        }
    }
    // A table whose tracks run backwards or past the lead-out is no table.
    for (size_t i = 0; i < tracks->size(); ++i) {
        // Each start must lie below the next track's start, and the last one below the lead-out; a
        // single failure empties the list, which also ends this loop.
        const uint32_t next = i + 1 < tracks->size() ? (*tracks)[i + 1].start : *leadOut;
        if ((*tracks)[i].start >= next) tracks->clear();
    }
    // A lead-out at block 0 counts as missing.
    if (*leadOut == 0 || tracks->empty()) {
        tracks->clear();
        return false;
    }
    return true;
}

bool CdAudio::readToc() {
    // Room for the 4-byte header and 100 descriptors: up to 99 tracks plus the lead-out.
    std::vector<uint8_t> toc(4 + 8 * 100);
    // READ TOC, format 0, with logical addresses (MSF bit clear), starting from track 1, with the
    // allocation length in bytes 7 and 8.
    uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 1, uint8_t(toc.size() >> 8), uint8_t(toc.size())};
    tracks_.clear();
    leadOut_ = 0;
    if (!good(cdb, 10, toc.data(), uint32_t(toc.size()))) return false;
    return parseToc(toc.data(), toc.size(), &tracks_, &leadOut_);
}

// Searches by disc track number rather than by index; the result is null when the disc has no such
// track.
const CdAudio::Track* CdAudio::trackOf(int number) const {
    for (const Track& track : tracks_) {
        if (track.number == number) return &track;
    }
    return nullptr;
}

// Devices::run only calls this with at least the verb in args[0] and the alias in args[1].
uint32_t CdAudio::command(const std::vector<std::string>& args, std::string* answer) {
    const std::string verb = lower(args[0]);
    if (verb == "status") return status(args, answer);
    if (verb == "play") return play(args);
    if (verb == "seek") return seek(args);
    if (verb == "set") return set(args);
    if (verb == "pause") {
        // Pause only changes a playing device; after the join, position_ holds the block after the
        // last chunk sent, so the next play resumes there.
        if (mode_ == Mode::kPlaying) {
            halt();
            mode_ = Mode::kPaused;
        }
        return kOk;
    }
    if (verb == "stop") {
        halt();
        mode_ = Mode::kStopped;
        return kOk;
    }
    return kUnrecognizedCommand;
}

uint32_t CdAudio::set(const std::vector<std::string>& args) {
    const std::string what = phrase(args, 2);
    // Milliseconds is the only time format, so setting it changes nothing.
    if (what == "time format milliseconds" || what == "time format ms") return kOk;
    if (what == "door open" || what == "door closed") {
        halt();
        mode_ = Mode::kStopped;
        // START STOP UNIT with LoEj set: 0x02 ejects and 0x03 loads and starts the disc.
        uint8_t cdb[6] = {0x1B, 0, 0, 0, uint8_t(what == "door open" ? 0x02 : 0x03)};
        // The table is dropped so the next command reads the new disc's table.
        tracks_.clear();
        return good(cdb, 6, nullptr, 0) ? kOk : kHardware;
    }
    return kUnsupportedFunction;
}

uint32_t CdAudio::status(const std::vector<std::string>& args, std::string* answer) {
    const std::string item = phrase(args, 2);
    std::string text;
    const int media = mediaState();
    // An absent disc drops the cached table, so a disc inserted later is read afresh.
    if (media == 2) tracks_.clear();
    if (item == "media present") {
        text = media == 2 ? "false" : "true";
    } else if (item == "ready") {
        text = media == 0 ? "true" : "false";
    } else if (item == "mode") {
        const Mode mode = mode_;
        text = media == 2               ? "open"
               : mode == Mode::kPlaying ? "playing"
               : mode == Mode::kPaused  ? "paused"
                                        : "stopped";
    } else {
        if (media != 0) return kHardware;
        if (tracks_.empty() && !readToc()) return kHardware;
        uint64_t n = 0;
        const size_t last = args.size() - 1;
        // A trailing "track N" asks about disc track N; for example, status cd length track 3
        // gives base "length" and N 3. This needs at least five words: verb, alias, item, "track"
        // and N.
        const bool perTrack =
            args.size() >= 5 && lower(args[last - 1]) == "track" && number(args[last], &n);
        const std::string base =
            perTrack ? phrase(std::vector<std::string>(args.begin(), args.end() - 2), 2) : item;
        const Track* track = perTrack ? trackOf(int(n)) : nullptr;
        if (perTrack && !track) return kOutOfRange;
        if (base == "number of tracks") {
            text = std::to_string(tracks_.size());
        } else if (base == "length" && !perTrack) {
            text = std::to_string(msOf(leadOut_));
        } else if (base == "length") {
            // Tracks are kept in table order, so the next element's start ends this track, or the
            // lead-out ends the last one.
            const uint32_t end =
                track + 1 < tracks_.data() + tracks_.size() ? (track + 1)->start : leadOut_;
            text = std::to_string(msOf(end) - msOf(track->start));
        } else if (base == "position" && perTrack) {
            text = std::to_string(msOf(track->start));
        } else if (base == "position") {
            text = std::to_string(msOf(position_));
        } else if (base == "type" && perTrack) {
            text = track->audio ? "audio" : "other";
        } else if (base == "current track") {
            // The current track is the last one whose start is at or before position_; before the
            // first track, the first track is reported.
            int current = tracks_.front().number;
            for (const Track& t : tracks_) {
                if (t.start <= position_) current = t.number;
            }
            text = std::to_string(current);
        } else {
            return kUnsupportedFunction;
        }
    }
    if (answer) *answer = text;
    return kOk;
}

uint32_t CdAudio::play(const std::vector<std::string>& args) {
    if (mediaState() != 0 || (tracks_.empty() && !readToc())) return kHardware;
    uint32_t from = position_;
    // A paused play resumes to the end it had, otherwise it plays to the lead-out; a seek while
    // paused keeps playEnd_, so this still holds after it.
    uint32_t to = mode_ == Mode::kPaused && playEnd_ ? playEnd_ : leadOut_;
    // Options come as word and value pairs after the alias, such as from 2000 to 5000; a lone
    // trailing word is ignored.
    for (size_t i = 2; i + 1 < args.size(); i += 2) {
        const std::string word = lower(args[i]);
        uint64_t ms = 0;
        if (uint32_t r = position(args[i + 1], &ms); r != kOk) return r;
        if (ms > msOf(leadOut_)) return kOutOfRange;
        // Adding one block to "to" plays the block that holds that moment, capped at the lead-out:
        // to 1000 gives block 75, and playback stops before block 76.
        if (word == "from")
            from = blockOf(ms);
        else if (word == "to")
            to = std::min(blockOf(ms) + 1, leadOut_);
        else
            return kUnrecognizedCommand;
    }
    // An empty range fails; from 0 to 0 still plays block 0, because "to" became block 1.
    if (from >= to) return kOutOfRange;
    startPlaying(from, to);
    return kOk;
}

uint32_t CdAudio::seek(const std::vector<std::string>& args) {
    uint64_t ms = 0;
    if (args.size() < 4 || lower(args[2]) != "to") return kMissingParameter;
    if (uint32_t r = position(args[3], &ms); r != kOk) return r;
    if (mediaState() != 0 || (tracks_.empty() && !readToc())) return kHardware;
    // A target before the first track's start is out of range, just like one past the lead-out.
    if (ms > msOf(leadOut_) || blockOf(ms) < tracks_.front().start) return kOutOfRange;
    const bool paused = mode_ == Mode::kPaused;
    halt();
    position_ = blockOf(ms);
    // A playing device ends up stopped at the new position; a paused one stays paused there.
    mode_ = paused ? Mode::kPaused : Mode::kStopped;
    return kOk;
}

void CdAudio::startPlaying(uint32_t from, uint32_t to) {
    halt();
    position_ = from;
    playEnd_ = to;
    // halt leaves halt_ set, so it is cleared only after the old thread has joined and before the
    // new one starts.
    halt_ = false;
    mode_ = Mode::kPlaying;
    player_ = std::thread(&CdAudio::run, this, from, to);
}

void CdAudio::halt() {
    halt_ = true;
    if (player_.joinable()) player_.join();
}

// Reads the audio blocks and plays them with the CD line's volume, until the end or a halt.
void CdAudio::run(uint32_t from, uint32_t to) {
    // A null output is allowed: blocks are still read and paced in real time.
    auto out = audio::Output::open({44100, 2, kLatencyUs});
    // The position follows the sound heard: a device that takes sound faster than it plays
    // (or none at all) is waited for.
    const auto started = std::chrono::steady_clock::now();
    std::vector<uint8_t> sectors(kSectorBytes * kSectorsPerRead);
    std::vector<int16_t> samples(sectors.size() / 2);
    for (uint32_t block = from; block < to && !halt_;) {
        const uint32_t count = std::min(kSectorsPerRead, to - block);
        // READ CD: byte 1 selects CD-DA sectors, bytes 2 to 5 give the start block, bytes 6 to 8
        // the block count, and 0x10 in byte 9 returns user data only, 2352 bytes a sector.
        uint8_t cdb[12] = {0xBE,
                           0x04,
                           uint8_t(block >> 24),
                           uint8_t(block >> 16),
                           uint8_t(block >> 8),
                           uint8_t(block),
                           uint8_t(count >> 16),
                           uint8_t(count >> 8),
                           uint8_t(count),
                           0x10};
        // A failed read ends playback as the end of the range would, so the mode becomes stopped
        // unless a halt came first.
        if (!good(cdb, 12, sectors.data(), count * kSectorBytes)) break;
        // The gain is read for every chunk, so a volume change is heard within 0.36 s.
        const float gain = mixer::lineGain(mixer::Line::kCompactDisc);
        const size_t n = size_t(count) * kSectorBytes / 2;
        for (size_t i = 0; i < n; ++i) {
            // CD-DA samples arrive as little-endian 16-bit values.
            const int16_t sample = int16_t(sectors[2 * i] | sectors[2 * i + 1] << 8);
            samples[i] = int16_t(std::lrint(sample * gain));
        }
        // write counts stereo frames of two samples: a full chunk is 31752 samples, or 15876
        // frames. A failed write drops the output for the rest of this play.
        if (out && !out->write(samples.data(), n / 2)) out.reset();
        block += count;
        // The deadline is the play time of the blocks done so far, less the latency: after 27
        // blocks it is 360 ms minus 200 ms, or 160 ms after the start.
        const auto due = started +
                         std::chrono::microseconds(uint64_t(block - from) * 1000000 / 75) -
                         std::chrono::microseconds(kLatencyUs);
        // Sleeping at most 20 ms at a time lets halt's join return soon after the current read.
        while (!halt_ && std::chrono::steady_clock::now() < due) {
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
        }
        // Set after the wait, so a position status follows the pace of the sound rather than the
        // reads.
        position_ = block;
    }
    // After a halt the caller sets the mode; only the end of the range or a failed read sets
    // stopped here.
    if (!halt_) mode_ = Mode::kStopped;
}

}  // namespace vexa::mci
