// Family 2300: write parameters in vendor mode pages, each track announced with its address
// and length (0xB3, 0xC2) and closed with 0xE1, the session fixated with a table of its first
// and last track and lead-out (0xC2, 0xE3). The same sequence serves disc at once and track at
// once; pregaps are written by the host in front of each track's index 1.
#include <algorithm>
#include <array>

#include "engine/include/xv/xv.h"
#include "engine/src/disc_layout.h"
#include "engine/src/recorder_protocol.h"
#include "engine/src/track_list.h"

namespace vexa::xv {
namespace {

// readStart treats this sense from the table of contents read as a blank disc, starting at -150.
constexpr uint32_t kBlankToc = packSense(0x08, 0x8F, 0x00);
// With the default interval of 2000 ms, endTrack may poll for up to 40 minutes.
constexpr uint32_t kReadinessAttempts = 1200;
// The page starts after the 4-byte MODE SELECT(6) header.
constexpr size_t kModeHeader6 = 4;

uint8_t bcd(int32_t n) {
    return uint8_t(n / 10 % 10 << 4 | n % 10);
}

uint8_t speedCode(uint32_t speed) {
    // Highest or 4 and up give 2, 2 or 3 give 1, and lower speeds give 0.
    if (speed == kSpeedHighest || speed >= 4) return 2;
    return speed >= 2 ? 1 : 0;
}

class Family2300Protocol : public RecorderProtocol {
  public:
    using RecorderProtocol::RecorderProtocol;

    int32_t prepareSession(int32_t first) override {
        // Unlike the standard protocol this runs in track at once too; only compare passes skip
        // it.
        if (session_.operation.flags & XV_FLAG_COMPARE) return XV_OK;
        const uint8_t test = testWrite() ? 0x03 : 0x00;
        const uint8_t speed = speedCode(session_.operation.speed);
        if (int32_t r = selectPage(v2300::kPageWriteMode, {test}); r != XV_OK) return r;
        if (int32_t r = selectPage(v2300::kPageSpeed, {speed}); r != XV_OK) return r;
        if (int32_t r = selectBlockFormat(session_.tracks[size_t(first)]); r != XV_OK) return r;
        if (int32_t r = io_.run(v2300::sessionSetup(true)); r != XV_OK) return r;
        if (int32_t r = io_.run(v2300::sessionSetup(false)); r != XV_OK) return r;
        if (int32_t r = io_.run(v2300::calibrate()); r != XV_OK) return r;
        // Must come last: readStart sets address_, which startTrack builds on.
        return readStart();
    }

    int32_t startTrack(int32_t track, bool) override {
        // A track still open is closed before the next is announced.
        if (trackOpen_) {
            if (int32_t r = endTrack(); r != XV_OK) return r;
        }
        const Track& t = session_.tracks[size_t(track)];
        if (int32_t r = selectBlockFormat(t); r != XV_OK) return r;
        const int32_t pregap = std::max(session_.pregaps[size_t(track)], 0);
        // Announces where index 1 begins. With address_ -150 and a pregap of 150, this is
        // setTrack(0, length).
        if (int32_t r = io_.run(v2300::setTrack(address_ + pregap, t.length)); r != XV_OK) return r;
        const uint8_t control = uint8_t((t.mode != 0 ? 0x4 : 0) | (t.copyPermitted ? 0x2 : 0) |
                                        (t.preEmphasis ? 0x1 : 0));
        std::array<uint8_t, 4> entry = {bcd(track + 1), uint8_t(control << 4), 1, 0};
        if (int32_t r = io_.run(v2300::sendTrackData(entry.data(), uint16_t(entry.size())));
            r != XV_OK)
            return r;
        trackOpen_ = true;
        // The first and last tracks recorded here feed the session's fixation table.
        if (firstTrack_ < 0) firstTrack_ = track;
        lastTrack_ = track;
        // writePregap then advances address_ past the pregap, whether it sends blocks or not.
        return writePregap(track);
    }

    int32_t closeTrack(int32_t track, bool lastOfSession) override {
        if (int32_t r = endTrack(); r != XV_OK) return r;
        if (!lastOfSession) return XV_OK;
        return fixateSession(track);
    }

    // The table of contents: -150 on a blank disc, else the next program area of the last
    // session's B0 entry.
    int32_t probeDataTrackStart(int32_t, int32_t* start) override {
        int32_t next = 0;
        if (int32_t r = readNextWritableByToc(io_, &next); r != XV_OK) return r;
        *start = next + kStandardPregap;
        return XV_OK;
    }

  private:
    int32_t selectPage(uint8_t page, std::initializer_list<uint8_t> bytes) {
        std::array<uint8_t, kModeHeader6 + 2 + 8> list{};
        list[kModeHeader6] = page;
        list[kModeHeader6 + 1] = uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), list.begin() + kModeHeader6 + 2);
        // The length covers header, code, length byte and data: one data byte gives 7.
        return io_.run(modeSelect6(list.data(), uint8_t(kModeHeader6 + 2 + bytes.size())));
    }

    int32_t selectBlockFormat(const Track& t) {
        const uint8_t type = t.mode == 0   ? v2300::kDataAudio
                             : t.mode == 1 ? v2300::kDataMode1
                                           : v2300::kDataMode2;
        const uint32_t size = sourceBlockBytes(t, session_.operation.flags, traits_);
        // The size follows big-endian after two zero bytes: 2352 gives 00 00 09 30.
        return selectPage(v2300::kPageBlockFormat,
                          {type, 0, 0, uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                           uint8_t(size)});
    }

    // The first pregap's address: -150 on a disc whose table of contents reads as blank,
    // else where the recorder says the next track's pregap begins.
    int32_t readStart() {
        std::array<uint8_t, 4> toc{};
        const int32_t r = io_.run(readToc(2, true, 1, toc.data(), uint16_t(toc.size())));
        if (r != XV_OK && io_.lastSense() == kBlankToc) {
            address_ = -kStandardPregap;
            return XV_OK;
        }
        std::array<uint8_t, 8> answer{};
        if (int32_t w = io_.run(v2300::readWriteStart(answer.data())); w != XV_OK) return w;
        address_ = int32_t(be32(answer, 0));
        return XV_OK;
    }

    int32_t endTrack() {
        if (!trackOpen_) return XV_OK;
        // Cleared before the command, so a failed close is not sent again by a later call.
        trackOpen_ = false;
        if (int32_t r = io_.run(v2300::closeTrack()); r != XV_OK) return r;
        int32_t r = XV_OK;
        for (uint32_t i = 0; i < kReadinessAttempts; ++i) {
            // The result is the last TEST UNIT READY's.
            if ((r = io_.run(testUnitReady())) == XV_OK) break;
            sync::sleepMs(protocolTiming().readinessIntervalMs);
        }
        return r;
    }

    int32_t fixateSession(int32_t track) {
        // Nothing is fixated when no track was started.
        if (firstTrack_ < 0) return XV_OK;
        // An address_ of 30000 gives a lead-out of 30150, sent as BCD 06:42:00.
        const int32_t leadOut = address_ + kStandardPregap;
        std::array<uint8_t, 15> table = {
            0xA0,
            0,
            bcd(firstTrack_ + 1),
            0,
            0,
            0xA1,
            0,
            bcd(lastTrack_ + 1),
            0,
            0,
            0xA2,
            0,
            bcd(leadOut / 4500),
            bcd(leadOut / 75 % 60),
            bcd(leadOut % 75),
        };
        if (int32_t r = io_.run(v2300::sendTrackData(table.data(), uint16_t(table.size())));
            r != XV_OK)
            return r;
        // Passes true unless leavesSessionOpen keeps the session open.
        return io_.run(v2300::fixate(!leavesSessionOpen(session_, track)));
    }

    bool trackOpen_ = false;
    int32_t firstTrack_ = -1, lastTrack_ = -1;
};

}  // namespace

std::unique_ptr<RecorderProtocol> makeFamily2300Protocol(UnitIo io, Session& session,
                                                         int32_t quirks) {
    return std::make_unique<Family2300Protocol>(io, session, quirks);
}

}  // namespace vexa::xv
