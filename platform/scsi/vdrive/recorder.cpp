/*
 * Dispatches each SCSI command through a table keyed by opcode and personality, checking the CDB
 * length and data direction before any handler runs. Before a known command runs, the config and
 * disc files are reloaded when their timestamps changed, unless a recording is in progress; a new
 * disc raises a unit attention and a ready delay. The pending unit attention is answered first,
 * then, for commands that need a medium, the not-ready checks in a fixed order. Shared helpers cut
 * answers to the allocation length and raise faults configured for block ranges, and the simpler
 * commands (sense, loading, speed) live here too.
 */
#include "platform/scsi/vdrive/recorder.h"

#include <algorithm>
#include <cstring>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/vendor2300.h"

namespace vexa::vdrive {

using scsi::Direction;
using scsi::Result;

namespace {

using Handler = Result (Recorder::*)(Request&);

enum : uint8_t {
    // Makes execute run notReady before the handler.
    kNeedsMedium = 1,       // not ready without a loaded, ready disc
    // Without this flag a command consumes the pending unit attention and answers 06/28/00
    // instead.
    kIgnoresAttention = 2,  // answered even while a unit attention is pending
};
// findCommand tests bit number unsigned(personality), so these bits hold only while Personality
// numbers its three members 0, 1 and 2 in this order.
enum : uint8_t { kMmc = 1, kE1 = 2, kV2300 = 4, kAll = 7 };

struct CommandEntry {
    uint8_t opcode;
    // The shortest CDB accepted; longer ones pass.
    uint8_t cdbLength;
    // Checked only when the command carries a data buffer; kNone accepts any direction.
    Direction direction;
    Handler handler;
    uint8_t flags;
    uint8_t personalities;
};

// The command set. One opcode may appear once per personality.
constexpr CommandEntry kCommands[] = {
    {0x00, 6, Direction::kNone, &Recorder::testUnitReady, 0, kAll},
    {0x01, 6, Direction::kNone, &Recorder::nothingToDo, kNeedsMedium, kAll},
    {0x03, 6, Direction::kIn, &Recorder::requestSense, kIgnoresAttention, kAll},
    {0x12, 6, Direction::kIn, &Recorder::inquiry, kIgnoresAttention, kAll},
    {0x15, 6, Direction::kOut, &Recorder::modeSelect, 0, kAll},
    {0x1A, 6, Direction::kIn, &Recorder::modeSense, 0, kAll},
    {0x1B, 6, Direction::kNone, &Recorder::startStop, 0, kAll},
    {0x1E, 6, Direction::kNone, &Recorder::preventAllow, 0, kAll},
    {0x25, 10, Direction::kIn, &Recorder::readCapacity, kNeedsMedium, kAll},
    {0x28, 10, Direction::kIn, &Recorder::read10, kNeedsMedium, kAll},
    {0x2A, 10, Direction::kOut, &Recorder::write10, kNeedsMedium, kAll},
    {0x35, 10, Direction::kNone, &Recorder::synchronizeCache, kNeedsMedium, kAll},
    {0x42, 10, Direction::kIn, &Recorder::readSubChannel, kNeedsMedium, kAll},
    {0x43, 10, Direction::kIn, &Recorder::readToc, kNeedsMedium, kAll},
    {0x45, 10, Direction::kNone, &Recorder::playAudio, kNeedsMedium, kAll},
    {0x47, 10, Direction::kNone, &Recorder::playAudioMsf, kNeedsMedium, kAll},
    {0x4B, 10, Direction::kNone, &Recorder::pauseResume, kNeedsMedium, kAll},
    {0x4E, 10, Direction::kNone, &Recorder::stopPlay, 0, kAll},
    {0x51, 10, Direction::kIn, &Recorder::readDiscInformation, kNeedsMedium, kAll},
    {0x52, 10, Direction::kIn, &Recorder::readTrackInformation, kNeedsMedium, kAll},
    {0x54, 10, Direction::kNone, &Recorder::nothingToDo, kNeedsMedium, kMmc | kE1},
    {0x55, 10, Direction::kOut, &Recorder::modeSelect, 0, kAll},
    {0x5A, 10, Direction::kIn, &Recorder::modeSense, 0, kAll},
    {0x5B, 10, Direction::kNone, &Recorder::closeTrackSession, kNeedsMedium, kMmc | kE1},
    {0x5C, 10, Direction::kIn, &Recorder::readBufferCapacity, 0, kAll},
    {0x5D, 10, Direction::kOut, &Recorder::sendCueSheet, kNeedsMedium, kMmc | kE1},
    {0xA1, 12, Direction::kNone, &Recorder::blank, kNeedsMedium, kAll},
    {0xBB, 12, Direction::kNone, &Recorder::setCdSpeed, 0, kAll},
    {0xBE, 12, Direction::kIn, &Recorder::readCd, kNeedsMedium, kAll},
    {0xD8, 12, Direction::kIn, &Recorder::readCdda, kNeedsMedium, kAll},
    {0xE1, 10, Direction::kOut, &Recorder::vendorWrite, kNeedsMedium, kE1},
    {v2300::kOpSessionSetup, 10, Direction::kNone, &Recorder::sessionSetup, kNeedsMedium, kV2300},
    {v2300::kOpCalibrate, 10, Direction::kNone, &Recorder::nothingToDo, kNeedsMedium, kV2300},
    {v2300::kOpReadWriteStart, 10, Direction::kIn, &Recorder::readWriteStart, kNeedsMedium, kV2300},
    {v2300::kOpSetTrack, 10, Direction::kNone, &Recorder::setTrack, kNeedsMedium, kV2300},
    {v2300::kOpSendTrackData, 10, Direction::kOut, &Recorder::sendTrackData, kNeedsMedium, kV2300},
    {v2300::kOpCloseTrack, 10, Direction::kNone, &Recorder::closeVendorTrack, kNeedsMedium, kV2300},
    {v2300::kOpFixate, 10, Direction::kNone, &Recorder::fixate, kNeedsMedium, kV2300},
    {v2300::kOpReadTrackTable, 10, Direction::kIn, &Recorder::readTrackTable, kNeedsMedium, kV2300},
};

const CommandEntry* findCommand(uint8_t opcode, Personality personality) {
    // Example: a personality with value 2 tests bit 4, which only entries marked kV2300 or kAll
    // have.
    uint8_t bit = uint8_t(1u << unsigned(personality));
    for (const CommandEntry& c : kCommands)
        if (c.opcode == opcode && (c.personalities & bit)) return &c;
    return nullptr;
}

}  // namespace

Recorder::Recorder(UnitConfig config)
    : config_(std::move(config)), paths_(UnitPaths::of(config_.id)) {
    page5_ = defaultWriteParameters();
    page1_ = {0x01, 0x0A, 0x00, 0x05};
    vendorBlockFormat_ = {v2300::kPageBlockFormat, 7, v2300::kDataAudio, 0, 0, 0, 0, 0x09, 0x30};
    // Configured in kilobytes, held in bytes.
    buffer_.configure(config_.bufferKb * 1024);
    // Recorded now so the first command does not reload the config it was built from.
    configStamp_ = fileStamp(paths_.config);
    loadDisc();
    // Set after loadDisc, so no ready delay applies at start-up, unlike after a change of medium.
    readyAt_ = Clock::now();  // a unit present at start-up is ready at once
}

Recorder::~Recorder() = default;

void Recorder::loadDisc() {
    // The store is closed before the reload; it is reopened only for a loaded disc and only when
    // data is kept.
    store_.close();
    // The stamp is taken before the load, so the same file is not reloaded while it is unchanged,
    // whether it loaded or not.
    discStamp_ = fileStamp(paths_.disc);
    Disc disc;
    // An absent or broken disc leaves disc_ as it was; medium_ alone tells handlers not to use it.
    switch (vdrive::loadDisc(paths_, &disc, &brokenReason_)) {
        case LoadResult::kAbsent:
            medium_ = Medium::kNone;
            break;
        case LoadResult::kBroken:
            medium_ = Medium::kBroken;
            break;
        case LoadResult::kLoaded:
            medium_ = Medium::kLoaded;
            disc_ = std::move(disc);
            if (!config_.discard) store_.open(paths_.sectors);
            break;
    }
}

void Recorder::refreshConfig() {
    auto stamp = fileStamp(paths_.config);
    if (stamp == configStamp_) return;
    // The new stamp is kept even when loading fails, so a broken config file is not retried until
    // it changes again, and the old config stays in force.
    configStamp_ = stamp;
    UnitConfig config;
    std::string error;
    if (vdrive::loadConfig(paths_, &config, &error) != LoadResult::kLoaded) return;
    config_ = std::move(config);
    buffer_.configure(config_.bufferKb * 1024);
}

void Recorder::refreshDisc() {
    // Neither config nor disc is reloaded during a recording, so the disc being written cannot
    // change under it.
    if (writing()) return;
    refreshConfig();
    if (fileStamp(paths_.disc) == discStamp_) return;
    loadDisc();
    mediumChanged();
}

void Recorder::mediumChanged() {
    unitAttention_ = true;
    // Commands needing a medium answer 02/04/01 until this time.
    readyAt_ = Clock::now() + std::chrono::milliseconds(config_.readyDelayMs);
    // A changed medium stops any audio play.
    play_ = Play::kNone;
}

std::optional<Result> Recorder::blankingBusy() {
    auto now = Clock::now();
    if (now >= blankDoneAt_) return std::nullopt;
    Result r = Result::check(0x02, 0x04, 0x07);
    // Fraction of the blanking done. Example: a 60 s blank with 15 s left gives 0.75, reported as
    // 49151 of 65535.
    double done = 1.0 - std::chrono::duration<double>(blankDoneAt_ - now).count() /
                            std::chrono::duration<double>(blankLength_).count();
    r.sense.bytes[15] = 0x80;  // sense-key specific: progress indication
    // Clamped so a zero or passed duration cannot leave the 0 to 65535 range.
    putBe16(&r.sense.bytes[16], uint32_t(std::clamp(done, 0.0, 1.0) * 65535));
    return r;
}

std::optional<Result> Recorder::notReady() {
    // The first matching condition wins, in this order. A recording held by another program blocks
    // this unit unless it is its own.
    if (!writing() && recordingLock_.heldElsewhere()) return Result::check(0x02, 0x04, 0x08);
    if (drainingAnswers_ > 0) {
        // Each of these answers uses up one of the pending "long write in progress" replies.
        --drainingAnswers_;
        return Result::check(0x02, 0x04, 0x08);
    }
    if (trayOpen_) return Result::check(0x02, 0x3A, 0x02);
    if (medium_ == Medium::kNone) return Result::check(0x02, 0x3A, 0x01);
    if (medium_ == Medium::kBroken) return Result::check(0x03, 0x31, 0x00);
    if (Clock::now() < readyAt_) return Result::check(0x02, 0x04, 0x01);
    return blankingBusy();
}

Result Recorder::reply(Request& r, const uint8_t* bytes, size_t size, size_t allocation) {
    // The answer is the shortest of what was built, what the host allocated and the buffer it
    // supplied; the transfer count is the bytes copied.
    size_t n = std::min({size, allocation, size_t(r.length)});
    if (n) std::memcpy(r.data, bytes, n);
    return Result::good(uint32_t(n));
}

std::optional<Result> Recorder::faultAt(int32_t lba, uint32_t count, bool writing) {
    for (Fault& f : config_.faults) {
        // The block range is tested in 64 bits so lba + count cannot wrap; faults are checked in
        // config order and the first that applies answers.
        if (f.block < lba || f.block >= lba + int64_t(count)) continue;
        switch (f.kind) {
            case FaultKind::kTimeout:
                return Result::timeout();
            case FaultKind::kReadError:
                if (!writing) return Result::check(0x03, 0x11, 0x00);
                break;
            case FaultKind::kUnderrun:
                // Underrun and write faults during a write end the recording through
                // abortRecording.
                if (writing) return abortRecording(underrunSense(config_.underrun));
                break;
            case FaultKind::kWriteError:
                if (writing) return abortRecording({0x03, 0x0C, 0x00});
                break;
            case FaultKind::kNotReady:
                // Each not-ready fault answers once; `served` stays set until the config is
                // reloaded.
                if (writing && !f.served) {
                    f.served = true;
                    return Result::check(0x02, 0x04, 0x07);
                }
                break;
            default:  // per block by the read or the store, or faults of the closing commands
                break;
        }
    }
    return std::nullopt;
}

Result Recorder::execute(scsi::Command& command) {
    // Commands run one at a time; the lock covers the reload, the checks and the handler.
    std::lock_guard<std::mutex> lock(mutex_);
    // A length of 0 or beyond the CDB array is refused before the opcode is read.
    if (command.cdbLength == 0 || command.cdbLength > command.cdb.size())
        return Result::check(0x05, 0x24, 0x00);
    const CommandEntry* entry = findCommand(command.cdb[0], config_.personality);
    Result result;
    if (!entry) {
        // Opcodes absent for this personality answer as invalid (05/20/00).
        result = Result::check(0x05, 0x20, 0x00);
    } else if (command.cdbLength < entry->cdbLength ||
               (command.dataLength && command.data && entry->direction != Direction::kNone &&
                command.direction != entry->direction)) {
        result = Result::check(0x05, 0x24, 0x00);
    } else {
        refreshDisc();
        // With no data buffer the handler sees a length of 0 whatever length the command gave.
        Request request{command, command.cdb.data(), command.data,
                        command.data ? command.dataLength : 0};
        if (unitAttention_ && !(entry->flags & kIgnoresAttention)) {
            // The attention is reported once and then cleared; a command that ignores it leaves it
            // pending.
            unitAttention_ = false;
            result = Result::check(0x06, 0x28, 0x00);
        } else if (auto busy = (entry->flags & kNeedsMedium) ? notReady() : std::nullopt) {
            result = *busy;
        } else {
            result = (this->*(entry->handler))(request);
        }
    }
    // Runs after every command, so the lock is let go as soon as no recording is in progress.
    if (!writing()) recordingLock_.release();  // the recording was committed or failed
    // Only check conditions update the sense REQUEST SENSE returns.
    if (result.status == scsi::kStatusCheckCondition) lastSense_ = result.sense;
    return result;
}

Result Recorder::testUnitReady(Request&) {
    if (auto busy = notReady()) return *busy;
    return Result::good();
}

Result Recorder::requestSense(Request& r) {
    scsi::Sense sense = lastSense_;
    // A current not-ready state is reported instead of the stored sense; calling notReady here
    // also uses up one pending "long write in progress" answer.
    if (auto busy = notReady()) sense = busy->sense;
    // The stored sense is reported once and then reset to no sense.
    lastSense_ = scsi::Sense::make(0, 0, 0);
    return reply(r, sense.bytes.data(), sense.bytes.size(), r.cdb[4]);
}

Result Recorder::startStop(Request& r) {
    // LoEj is bit 1 and Start bit 0 of byte 4; without LoEj nothing happens.
    bool loadEject = r.cdb[4] & 0x02, start = r.cdb[4] & 0x01;
    if (!loadEject) return Result::good();
    if (!start) {
        // Ejecting is refused while removal is prevented (05/53/02), during a recording
        // (05/2C/00), or while another program holds the recording.
        if (prevent_) return Result::check(0x05, 0x53, 0x02);
        if (writing()) return Result::check(0x05, 0x2C, 0x00);
        if (recordingLock_.heldElsewhere()) return Result::check(0x02, 0x04, 0x08);
        trayOpen_ = true;
        play_ = Play::kNone;
        return Result::good();
    }
    if (trayOpen_) {
        trayOpen_ = false;
        // Closing the tray over a medium counts as a medium change; closing an empty tray changes
        // nothing.
        if (medium_ != Medium::kNone) mediumChanged();
    }
    return Result::good();
}

Result Recorder::preventAllow(Request& r) {
    // Only bit 0 of byte 4 is kept; bit 1 is ignored.
    prevent_ = r.cdb[4] & 0x01;
    return Result::good();
}

Result Recorder::nothingToDo(Request&) {
    return Result::good();
}

Result Recorder::setCdSpeed(Request& r) {
    // Kilobytes per second become a multiple of 176, at least 1; 0xFFFF becomes 0, the highest
    // speed. Example: 706 gives 4 and 100 gives 1.
    auto multiple = [](uint16_t kbps) { return kbps == 0xFFFF ? 0 : std::max(1, kbps / 176); };
    readSpeed_ = multiple(be16(r.cdb + 2));
    writeSpeed_ = multiple(be16(r.cdb + 4));
    return Result::good();
}

}  // namespace vexa::vdrive
