// The recorder side of a recording: what a writer thread asks of its recorder for a session
// (write parameters, speed, calibration, cue sheet), for each track (parameters, pregap), for
// each node of blocks and at the end of a track or session (cache flush, readiness, session
// closing). Families whose differences are data use the standard protocol with their traits
// row; families whose protocol is another sequence of commands have an implementation of
// their own behind the same interface.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/src/family.h"
#include "engine/src/session.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

// Pauses and polls of the protocol. Tests shorten them; a recording uses the defaults.
struct ProtocolTiming {
    uint32_t readinessIntervalMs = 2000;
    uint32_t readinessAttempts = 120;
    uint32_t afterClosePauseMs = 5000;
    uint32_t shortPauseMs = 1000;   // family 2101's settling
    uint32_t settlePauseMs = 5000;
    uint32_t pregapPauseMs = 1;
    uint32_t bufferPollMs = 1;
    uint32_t retryLimitMs = 180000;  // a write repeated while the unit is not ready gives up
};
ProtocolTiming& protocolTiming();

// One node of blocks as the writer hands it over.
struct NodeBlocks {
    uint8_t* data;
    uint32_t bytes;
    uint16_t blocks;
    bool lastOfTrack;
    bool lastOfSession;
};

class RecorderProtocol {
  public:
    RecorderProtocol(UnitIo io, Session& session, int32_t quirks);
    virtual ~RecorderProtocol() = default;
    RecorderProtocol(const RecorderProtocol&) = delete;
    RecorderProtocol& operator=(const RecorderProtocol&) = delete;

    // Each answers 1 or the failing command's result (-69 for a failed session closing).
    // Disc at once only: write parameters, speed, calibration, start address, cue sheet.
    virtual int32_t prepareSession(int32_t firstTrack);
    virtual int32_t startTrack(int32_t track, bool firstOfSession);
    virtual int32_t writeNode(const NodeBlocks& node);
    // Track at once: after each track; disc at once: after the session's last track. Also
    // on an abort, when its result is not looked at.
    virtual int32_t closeTrack(int32_t track, bool lastOfSession);
    // Before a mastered data track is laid out (the track record already in the list): the
    // block where its data will begin, after the recorder's 150-block pregap.
    virtual int32_t probeDataTrackStart(int32_t track, int32_t* start);

    int32_t address() const { return address_; }

  protected:
    bool discAtOnce() const;
    bool testWrite() const;
    int32_t setWriteParameters(int32_t track, bool trackAtOnce);
    int32_t setSpeed();
    int32_t calibrate(Calibration how);
    int32_t readNextWritable(int32_t* address);
    int32_t writePregap(int32_t track);
    int32_t sendBlocks(uint8_t* data, uint32_t bytes, uint16_t blocks, uint8_t control);
    // Families that wait for room in the recorder's buffer before each write.
    void waitForBufferSpace();
    // Disc at once, not a compare pass, a recorder that writes CD-TEXT, packs in the session
    // and a known lead-in length: the lead-in carries the session's CD-TEXT.
    bool writesCdText() const;
    // Every lead-in block's R-W data (the packs cycling, 72 bytes a block), at i - L - 150 or
    // with the family's vendor write; stops at the first error.
    int32_t writeCdTextLeadIn();
    int32_t runUntilReady(const Cdb& cdb, uint32_t retryMs);
    int32_t waitUntilReady();
    int32_t resetTestBit();
    int32_t flushCache();
    int32_t closeSession();
    virtual int32_t syncAndSettle();

    UnitIo io_;
    Session& session_;
    const FamilyTraits& traits_;
    const int32_t quirks_;
    int32_t address_ = 0;
};

std::unique_ptr<RecorderProtocol> makeRecorderProtocol(UnitIo io, Session& session, int32_t quirks);
// Family 2300's vendor command set (recorder_protocol_2300.cpp).
std::unique_ptr<RecorderProtocol> makeFamily2300Protocol(UnitIo io, Session& session, int32_t quirks);

// Block bytes a node carries for a track: 2352 audio, 2048 mode 1, 2336 mode 2 (2332 in
// track at once, except on recorders that take mode 2 blocks whole).
uint32_t sourceBlockBytes(const Track& track, uint32_t flags, const FamilyTraits& traits);

}  // namespace vexa::xv
