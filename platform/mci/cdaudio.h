// The "cdaudio" device: an audio CD in a CD unit of the host bus, its table of contents read
// with READ TOC and its audio read digitally with READ CD and played on the sound output with
// the CD line's volume of the mixer. Positions are milliseconds from the start of the disc
// (logical block 0); the time format is milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/scsi/backend.h"

namespace vexa::mci {

class CdAudio {
  public:
    struct Track {
        int number;
        bool audio;
        uint32_t start;  // logical block
    };
    // The tracks and the lead-out of a READ TOC answer (format 0, logical addresses), as the
    // unit sent it (`length` bytes); false when it lists no track or no lead-out.
    static bool parseToc(const uint8_t* answer, size_t length, std::vector<Track>* tracks,
                         uint32_t* leadOut);

    // The unit of drive `letter`, or with 0 the first CD unit in drive-letter order; answers
    // 0 or an MCI error (296 no CD unit there, 291 in use by another program).
    static uint32_t open(char letter, std::unique_ptr<CdAudio>* device);
    ~CdAudio();

    // One command whose words after the alias are `args` (verb first).
    uint32_t command(const std::vector<std::string>& args, std::string* answer);

  private:
    explicit CdAudio(std::shared_ptr<scsi::Unit> unit) : unit_(std::move(unit)) {}

    uint32_t status(const std::vector<std::string>& args, std::string* answer);
    uint32_t play(const std::vector<std::string>& args);
    uint32_t seek(const std::vector<std::string>& args);
    uint32_t set(const std::vector<std::string>& args);
    // The disc's tracks and its lead-out; empty when there is no readable disc.
    bool readToc();
    int mediaState();  // 0 present and ready, 1 present not ready, 2 absent
    const Track* trackOf(int number) const;
    uint32_t leadOut() const { return leadOut_; }
    void startPlaying(uint32_t from, uint32_t to);
    void halt();
    void run(uint32_t from, uint32_t to);
    // TEST UNIT READY, asked again once after a unit attention.
    scsi::Result testUnitReady();
    scsi::Result execute(uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length);
    bool good(uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length);

    std::shared_ptr<scsi::Unit> unit_;
    std::mutex unitLock_;  // one command at a time on the unit
    std::vector<Track> tracks_;
    uint32_t leadOut_ = 0;
    std::atomic<uint32_t> position_{0};  // the next block to play
    uint32_t playEnd_ = 0;               // the block after the last one to play
    enum class Mode { kStopped, kPlaying, kPaused };
    std::atomic<Mode> mode_{Mode::kStopped};
    std::atomic<bool> halt_{false};
    std::thread player_;
};

}  // namespace vexa::mci
