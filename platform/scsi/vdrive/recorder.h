// One virtual CD recorder: a SCSI unit answering the recorder command set on its disc. The
// command table (recorder.cpp) checks each command's shape and the medium before a handler
// runs; handlers are grouped by what they touch: identity and mode pages (mode_pages.cpp),
// reading and playing (read_commands.cpp), writing and blanking (write_commands.cpp), and the
// family-2300 vendor set (vendor_commands.cpp).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/scsi/backend.h"
#include "platform/scsi/vdrive/cue_sheet.h"
#include "platform/scsi/vdrive/disc.h"
#include "platform/scsi/vdrive/drive_buffer.h"
#include "platform/scsi/vdrive/sector_store.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/unit_config.h"

namespace vexa::vdrive {

using Clock = std::chrono::steady_clock;

// One command as a handler sees it.
struct Request {
    scsi::Command& command;
    const uint8_t* cdb;
    uint8_t* data;
    uint32_t length;
};

// A recording in progress: the disc as it will be once the recording is committed.
struct Recording {
    enum class Kind : uint8_t { kNone, kDiscAtOnce, kTrackAtOnce, kVendorTrack };
    Kind kind = Kind::kNone;
    bool test = false;
    Disc pending;                     // disc with the new tracks and session
    int32_t cursor = 0;               // next block the host must send
    int32_t end = 0;                  // disc at once: the lead-out; otherwise unused
    CueLayout cue;                    // disc at once
    size_t region = 0;                // current region of the cue layout
    std::vector<uint8_t> leadInText;  // R-W data received for the lead-in
    Track track;                      // track at once and vendor tracks: the open track
    bool trackOpen = false;
    uint32_t blockSize = 0;   // host bytes a block of the open track
    uint8_t dataOffset = 16;  // where host data sits in a raw data block
};

// Page 5 (write parameters) as a recorder holds it after power-on: track at once, mode 1.
const std::array<uint8_t, 52>& defaultWriteParameters();

class Recorder : public scsi::Unit {
  public:
    explicit Recorder(UnitConfig config);
    ~Recorder() override;

    scsi::Result execute(scsi::Command& command) override;

    const UnitConfig& config() const { return config_; }
    uint64_t blocksWritten() const { return blocksWritten_; }

    // Handlers; `Handler` in recorder.cpp's table.
    scsi::Result testUnitReady(Request& r);
    scsi::Result requestSense(Request& r);
    scsi::Result inquiry(Request& r);
    scsi::Result modeSense(Request& r);
    scsi::Result modeSelect(Request& r);
    scsi::Result startStop(Request& r);
    scsi::Result preventAllow(Request& r);
    scsi::Result readCapacity(Request& r);
    scsi::Result read10(Request& r);
    scsi::Result readCd(Request& r);
    scsi::Result readCdda(Request& r);
    scsi::Result readSubChannel(Request& r);
    scsi::Result readToc(Request& r);
    scsi::Result playAudio(Request& r);
    scsi::Result playAudioMsf(Request& r);
    scsi::Result pauseResume(Request& r);
    scsi::Result stopPlay(Request& r);
    scsi::Result readDiscInformation(Request& r);
    scsi::Result readTrackInformation(Request& r);
    scsi::Result readBufferCapacity(Request& r);
    scsi::Result setCdSpeed(Request& r);
    scsi::Result nothingToDo(Request& r);  // REZERO UNIT, SEND OPC, calibration
    scsi::Result sendCueSheet(Request& r);
    scsi::Result write10(Request& r);
    scsi::Result vendorWrite(Request& r);
    scsi::Result synchronizeCache(Request& r);
    scsi::Result closeTrackSession(Request& r);
    scsi::Result blank(Request& r);
    scsi::Result sessionSetup(Request& r);
    scsi::Result readWriteStart(Request& r);
    scsi::Result setTrack(Request& r);
    scsi::Result sendTrackData(Request& r);
    scsi::Result closeVendorTrack(Request& r);
    scsi::Result fixate(Request& r);
    scsi::Result readTrackTable(Request& r);

  private:
    friend struct CommandTable;

    // Medium and readiness.
    void refreshDisc();
    void refreshConfig();  // picks up faults and options changed by another program
    void loadDisc();
    bool mediumPresent() const { return medium_ == Medium::kLoaded && !trayOpen_; }
    std::optional<scsi::Result> notReady();
    std::optional<scsi::Result> blankingBusy();
    void mediumChanged();

    // Answers.
    scsi::Result reply(Request& r, const uint8_t* bytes, size_t size, size_t allocation);
    std::optional<scsi::Result> faultAt(int32_t lba, uint32_t count, bool writing);
    const Fault* closingFault(FaultKind kind) const;

    // Mode pages (mode_pages.cpp).
    size_t buildPage(uint8_t page, uint8_t control, uint8_t* out);
    bool acceptPage(const uint8_t* page, size_t size);
    int currentWriteSpeed() const;

    // Reading (read_commands.cpp).
    // Moves the part of each raw block a read asks for; -1 when the track cannot be read so.
    using BlockExtractor = int (*)(const uint8_t* raw, const Track&, uint8_t* out, uint32_t how);
    scsi::Result readBlocks(Request& r, int32_t lba, uint32_t count, BlockExtractor extract,
                            uint32_t how);
    scsi::Result startPlay(int32_t from, uint32_t length);
    int32_t nextWritable() const;  // next writable address as READ TRACK INFORMATION gives it
    void pace(uint32_t blocks, int speed);

    // Writing (write_commands.cpp).
    bool writing() const { return recording_.kind != Recording::Kind::kNone; }
    std::optional<scsi::Result> cannotWrite() const;
    scsi::Result writeBlocks(Request& r, int32_t lba, uint32_t count, bool leadInAllowed);
    scsi::Result writeCueRegions(Request& r, int32_t lba, uint32_t count);
    bool makeFirstPregap();
    scsi::Result writeTrack(Request& r, int32_t lba, uint32_t count);
    scsi::Result startTrackAtOnce(int32_t lba);
    // Puts `count` host blocks of `hostBytes` each into raw form at `lba`.
    bool storeBlocks(const uint8_t* data, int32_t lba, uint32_t count, uint32_t hostBytes,
                     TrackMode mode, uint8_t dataOffset);
    std::optional<scsi::Result> feedBuffer(uint32_t blocks);
    scsi::Result commit(Disc disc);
    scsi::Result finishOpenTrack();
    scsi::Result abortRecording(SenseCode sense);
    // The recording's end before all the blocks its cue sheet announced arrived.
    scsi::Result cutShort();
    // Takes the right to change the disc for a recording; the refusal when another has it.
    std::optional<scsi::Result> startRecording();

    UnitConfig config_;
    UnitPaths paths_;
    RecordingLock recordingLock_{paths_.recording};
    std::mutex mutex_;

    enum class Medium : uint8_t { kNone, kLoaded, kBroken } medium_ = Medium::kNone;
    std::string brokenReason_;
    Disc disc_;
    SectorStore store_;
    std::filesystem::file_time_type discStamp_{}, configStamp_{};
    bool trayOpen_ = false;
    bool prevent_ = false;
    bool unitAttention_ = false;
    Clock::time_point readyAt_{};
    Clock::time_point blankDoneAt_{};
    Clock::duration blankLength_{};
    scsi::Sense lastSense_ = scsi::Sense::make(0, 0, 0);

    uint32_t readBlockLength_ = 2048;
    int readSpeed_ = 0;   // multiple; 0 highest
    int writeSpeed_ = 0;  // multiple; 0 highest
    std::array<uint8_t, 52> page5_{};
    std::array<uint8_t, 12> page1_{};
    std::array<uint8_t, 9> vendorBlockFormat_{};
    uint8_t vendorWriteMode_ = 0, vendorSpeed_ = 2;

    Recording recording_;
    DriveBuffer buffer_;
    uint64_t blocksWritten_ = 0;
    uint32_t drainingAnswers_ = 0;  // "long write in progress" answers still to give

    // Audio play: position advances in real time from playStart_.
    enum class Play : uint8_t { kNone, kPlaying, kPaused, kDone } play_ = Play::kNone;
    int32_t playFrom_ = 0, playEnd_ = 0;
    Clock::time_point playStart_{};
    int32_t playPosition();
};

}  // namespace vexa::vdrive
