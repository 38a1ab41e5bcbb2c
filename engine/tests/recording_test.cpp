// Audio discs recorded through the engine's exports on virtual recorders: composing, the
// recorder protocol of every family in disc at once and track at once, several recorders fed
// from one ring, test writing, faults, aborts, the compare pass and blanking.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/cd_text.h"
#include "engine/src/commands.h"
#include "engine/src/recorder_protocol.h"
#include "engine/tests/fake_unit.h"
#include "platform/fs/fs.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/tests/scsi_driver.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

namespace fsys = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::proc;

// An audio block is 2352 bytes, which is 588 stereo frames of 16-bit samples.
constexpr size_t kBlock = 2352;
constexpr int32_t kDiscAtOnce = XV_FLAG_DAO | XV_FLAG_CLOSE_DISC;  // what the player passes
// Track at once with the same disc closing as kDiscAtOnce.
constexpr int32_t kTrackAtOnce = XV_FLAG_TAO | XV_FLAG_CLOSE_DISC;

// ---- fixtures ----

// PCM whose every sample differs from its neighbours': `bytes` of it from `seed`.
Bytes pcm(size_t bytes, uint32_t seed) {
    Bytes b(bytes);
    // A linear congruential sequence started from the scrambled seed. Each byte is the top 8 bits
    // of the next state, so the data depends only on the seed and the length and can be rebuilt to
    // compare.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = uint8_t(x >> 24);
    }
    return b;
}

void putLe(Bytes& b, size_t at, uint32_t v, int n) {
    // Writes the low n bytes of v little-endian at offset at.
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A CD-format WAV file holding `data`.
void writeWav(const fsys::path& file, const Bytes& data) {
    // A 44-byte RIFF header. The RIFF size is 36 plus the data bytes, followed by a 16-byte PCM
    // fmt chunk (format 1, 2 channels, 44100 Hz, 176400 bytes a second, 4-byte frames, 16 bits)
    // and the data chunk with its length.
    Bytes h(44, 0);
    std::memcpy(&h[0], "RIFF", 4);
    putLe(h, 4, uint32_t(36 + data.size()), 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLe(h, 16, 16, 4), putLe(h, 20, 1, 2), putLe(h, 22, 2, 2), putLe(h, 24, 44100, 4);
    putLe(h, 28, 44100 * 4, 4), putLe(h, 32, 4, 2), putLe(h, 34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    putLe(h, 40, uint32_t(data.size()), 4);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), 44);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes readAll(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The PCM a track must hold: the source padded with zeros to whole blocks, at least 300.
Bytes expectedTrack(const Bytes& source) {
    // Rounds up to whole blocks, then raises the count to 300. For example, 120 blocks + 1000
    // bytes becomes 121 and then 300, while 700 blocks + 588 bytes becomes 701.
    size_t blocks = std::max<size_t>((source.size() + kBlock - 1) / kBlock, 300);
    Bytes b = source;
    b.resize(blocks * kBlock, 0);
    return b;
}

// ---- exported discs ----

struct ExportedTrack {
    int32_t pregap = 0;  // blocks between INDEX 00 and INDEX 01
    Bytes audio;         // INDEX 01 to the next track's first block
};

int32_t msf(const std::string& text) {
    int m = 0, s = 0, f = 0;
    // Converts mm:ss:ff at 75 frames a second to a block count. For example, 01:02:03 gives 62 *
    // 75 + 3 = 4653.
    std::sscanf(text.c_str(), "%d:%d:%d", &m, &s, &f);
    return (m * 60 + s) * 75 + f;
}

std::vector<ExportedTrack> exportTracks(const std::string& unit, const fsys::path& dir) {
    // Exports the disc as a cue sheet and BIN, then reads each TRACK's INDEX 00 and INDEX 01 times
    // from the sheet.
    fsys::create_directories(dir);
    const fsys::path cue = dir / (unit + ".cue");
    EXPECT_TRUE(vdrive::exportDisc(unit, cue).ok());
    const Bytes bin = readAll(fsys::path(cue).replace_extension(".bin"));
    std::istringstream sheet(vexa::testing::readFile(cue));
    struct Marks {
        // index0 stays -1 for a track whose sheet has no INDEX 00.
        int32_t index0 = -1, index1 = 0;
    };
    std::vector<Marks> marks;
    for (std::string word; sheet >> word;) {
        if (word == "TRACK") marks.emplace_back();
        if (word != "INDEX") continue;
        std::string number, time;
        sheet >> number >> time;
        (number == "00" ? marks.back().index0 : marks.back().index1) = msf(time);
    }
    std::vector<ExportedTrack> tracks;
    const int32_t total = int32_t(bin.size() / kBlock);
    for (size_t i = 0; i < marks.size(); ++i) {
        ExportedTrack t;
        // Without INDEX 00, the first track's pregap is counted as 150 and any later track's as 0.
        t.pregap = marks[i].index0 < 0 ? (i == 0 ? 150 : 0) : marks[i].index1 - marks[i].index0;
        // A track ends at the next track's INDEX 00 if it has one, otherwise at its INDEX 01. The
        // last track ends at the end of the BIN.
        const int32_t end = i + 1 < marks.size() ? (marks[i + 1].index0 >= 0 ? marks[i + 1].index0
                                                                             : marks[i + 1].index1)
                                                 : total;
        // Offsets are computed in 64 bits before the slice is taken from the BIN.
        t.audio.assign(bin.begin() + marks[i].index1 * int64_t(kBlock),
                       bin.begin() + end * int64_t(kBlock));
        tracks.push_back(std::move(t));
    }
    return tracks;
}

// The virtual recorders with every command they are sent kept (descriptor and data length),
// in the order the units received them.
class CommandLog : public scsi::Backend {
  public:
    struct Entry {
        std::array<uint8_t, 16> cdb;
        uint32_t dataLength;
    };

    std::string name() const override { return inner_->name(); }
    // Every unit the inner backend reports is wrapped, so each command the engine sends through
    // this backend is logged.
    std::vector<scsi::UnitInfo> units() override {
        auto units = inner_->units();
        for (auto& u : units) u.unit = std::make_shared<LoggedUnit>(u.unit, *this);
        return units;
    }
    std::vector<Entry> entries() {
        // Returns a copy taken under the lock, because units append to the log while the engine
        // runs.
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    class LoggedUnit : public scsi::Unit {
      public:
        LoggedUnit(std::shared_ptr<scsi::Unit> inner, CommandLog& log)
            : inner_(std::move(inner)), log_(log) {}
        // The command is logged before it is forwarded, so failing commands appear too. The lock
        // is released before the inner unit executes.
        scsi::Result execute(scsi::Command& c) override {
            {
                std::lock_guard lock(log_.mutex_);
                log_.entries_.push_back({c.cdb, c.dataLength});
            }
            return inner_->execute(c);
        }
        bool claim() override { return inner_->claim(); }
        bool release() override { return inner_->release(); }

      private:
        std::shared_ptr<scsi::Unit> inner_;
        CommandLog& log_;
    };

    // The virtual recorders behind the log.
    std::shared_ptr<scsi::Backend> inner_ = vdrive::makeBackend();
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// ---- the engine on virtual recorders ----

struct Impersonation {
    int32_t family;
    const char* vendor;
    const char* product;
    vdrive::Personality personality;
};

// Each family is paired with the vendor, product and personality the engine identifies it by.
// kFamilies[0] is the default recorder, and [5] and [6] are families 2101 and 2102.
const std::vector<Impersonation> kFamilies = {
    {2400, "VEXA", "VIRTUAL CD-R", vdrive::Personality::kMmc},
    {1000, "MATSHITA", "CR-X1", vdrive::Personality::kMmc},
    {1100, "ISOTRON", "IS-CDR1", vdrive::Personality::kMmc},
    {1900, "NOVARIS", "NV-R1", vdrive::Personality::kMmc},
    {2100, "OBERON", "OB-CDR1", vdrive::Personality::kE1Write},
    {2101, "OBERON", "OB-RW1", vdrive::Personality::kE1Write},
    {2102, "PELLUCID", "PL-RW1", vdrive::Personality::kE1Write},
    {2701, "SOLENT", "SL-RW01", vdrive::Personality::kMmc},
    {2300, "RIVALTA", "RV-R1", vdrive::Personality::kV2300},
};
const Impersonation kRewriter = {2400, "VEXA", "VIRTUAL CD-RW", vdrive::Personality::kMmc};

vdrive::UnitConfig recorderConfig(const std::string& id, const Impersonation& who = kFamilies[0]) {
    // Starts from the virtual-drive test configuration and marks every unit as a rewriter on the
    // SCSI bus.
    vdrive::UnitConfig c = vdrive::testing::testConfig(id);
    c.vendor = who.vendor;
    c.product = who.product;
    c.personality = who.personality;
    c.rewriter = true;
    c.bus = scsi::Bus::kScsi;
    const auto adjust = traitsOf(who.family).nextWritable;
    // A unit reports its next writable address at the pregap unless its family's correction is
    // kMinus150. The engine's per-family correction then yields the same track start for either
    // kind.
    c.nwaAtPregap = adjust != AddressAdjust::kMinus150;
    return c;
}

struct Outcome {
    int32_t state = 0;
    std::vector<int32_t> unitStates;
};

class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        ProtocolTiming& t = protocolTiming();
        // Shortens the protocol's waits and keeps the old values, which TearDown restores after
        // the engine is closed. Unit E is removed before the test adds its own.
        saved_ = t;
        t.readinessIntervalMs = 5, t.afterClosePauseMs = 1, t.shortPauseMs = 1, t.settlePauseMs = 1;
        vdrive::removeUnit("E");
    }
    void TearDown() override {
        closeEngine();
        protocolTiming() = saved_;
    }

    // Adds recorders E, F, ... with a blank disc of `media` each.
    void addRecorders(int count, const Impersonation& who = kFamilies[0],
                      vdrive::Media media = vdrive::Media::kCdr80) {
        // Recorders get ids from E onward. The tests take engine unit u to be recorder 'E' + u.
        for (int i = 0; i < count; ++i) {
            const std::string id(1, char('E' + i));
            std::string made;
            ASSERT_TRUE(vdrive::addUnit(recorderConfig(id, who), &made).ok());
            ASSERT_TRUE(vdrive::insertBlank(id, media).ok());
        }
    }

    // The virtual recorders, or `backend` when a test puts its own in front of them.
    void openEngine(std::shared_ptr<scsi::Backend> backend = nullptr) {
        // The host bus gets one backend, and init must grant the helper transport it was asked
        // for.
        scsi::HostBus::instance().setBackends({backend ? backend : vdrive::makeBackend()});
        ASSERT_EQ(proc<XvInitProc>(XV_ORD_INIT)(XV_TRANSPORT_HELPER), XV_TRANSPORT_HELPER);
        // Every scanned unit is numbered 0..count-1 and gets TEST UNIT READY once.
        const int32_t count = proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)();
        session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
        ASSERT_GT(session_, 0);
        units_.clear();
        for (int32_t u = 0; u < count; ++u) units_.push_back(u);
        for (int32_t u : units_) proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, u);
        engineOpen_ = true;
    }

    void closeEngine() {
        // Returns at once when the engine is not open, so TearDown after a test's own closeEngine
        // does nothing. Otherwise it waits out any started operation, then frees the session and
        // exits.
        if (!engineOpen_) return;
        finish();
        proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session_);
        proc<XvExitProc>(XV_ORD_EXIT)();
        engineOpen_ = false;
    }

    int32_t readLayout(int32_t unit) {
        // On success the disc kind is returned in place of XV_OK. Kinds and error codes share one
        // int, such as 187, 161 and 165 in the tests.
        int32_t kind = 0;
        const int32_t r = proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
            session_, unit, 0, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr);
        return r == XV_OK ? kind : r;
    }

    int32_t begin(const std::vector<int32_t>& units, int32_t flags, int32_t speed = 4) {
        // A disc put in since the last command is reported once as a medium change.
        for (int32_t u : units) proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, u);
        // The first unit's layout is read before the list is begun.
        readLayout(units.front());
        return proc<XvBeginTrackListProc>(XV_ORD_BEGIN_TRACK_LIST)(session_, int32_t(units.size()),
                                                                   units.data(), speed, flags);
    }

    int32_t add(const fsys::path& file, int32_t trackFlags = XV_TRACK_WAVE, int32_t pregap = 150) {
        // Files are passed in the host-drive form of their path, with a pregap of 150 unless a
        // test says otherwise.
        const std::string path = fs::toHostDrive(file);
        return proc<XvAddTrackProc>(XV_ORD_ADD_TRACK)(session_, path.c_str(), trackFlags, pregap,
                                                      nullptr);
    }

    // The final state of the operation; a composed list never started stays at 80.
    int32_t finish() {
        // Polls every 2 ms only while started_ is set, the state is XV_RUNNING and less than 120 s
        // have passed. When started_ is clear, one poll gives the state.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int32_t state;
        while ((state = proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 0, nullptr,
                                                                     nullptr)) == XV_RUNNING &&
               started_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Cleared so that a second finish(), as in BlankingLeavesABlankDisc, polls only once.
        started_ = false;
        return state;
    }

    Outcome outcome(const std::vector<int32_t>& units) {
        Outcome o;
        // The unit states are read only after the operation has ended.
        o.state = finish();
        for (int32_t u : units)
            o.unitStates.push_back(proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(
                session_, u, nullptr, nullptr));
        return o;
    }

    // Composes and records the files: the operation's and the recorders' final states.
    Outcome record(const std::vector<int32_t>& units, int32_t flags,
                   const std::vector<fsys::path>& files, int32_t nodes = 128) {
        // EXPECT rather than ASSERT, so that record always returns an Outcome the test can check.
        EXPECT_EQ(begin(units, flags), XV_OK);
        for (const auto& f : files) EXPECT_EQ(add(f), XV_OK);
        // started_ is set only when the worker really started, so finish() never waits on a list
        // that was never written.
        started_ =
            proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session_, nodes) == XV_STARTED;
        EXPECT_TRUE(started_);
        return outcome(units);
    }

    // Two WAV files: a short one (padded to 300 blocks) and one ending inside a block.
    std::vector<fsys::path> twoFiles() {
        fsys::create_directories(dir());
        // The sources are 121 blocks, padded to 300, and 701 blocks, the last holding 588 bytes.
        // That makes 1001 blocks handed over in all.
        sources_ = {pcm(120 * kBlock + 1000, 1), pcm(700 * kBlock + 588, 2)};
        std::vector<fsys::path> files;
        for (size_t i = 0; i < sources_.size(); ++i) {
            files.push_back(dir() / ("track" + std::to_string(i) + ".wav"));
            writeWav(files.back(), sources_[i]);
        }
        return files;
    }

    // How a disc's tracks hold their sources.
    enum class Holds {
        kWhole,            // disc at once: each track is its source
        kAllButRunOut,     // track at once: the last two blocks of each track are its run-out
        kWholeThenRunOut,  // a recorder turned to track at once by its quirks: the source,
                           // then two blocks of run-out
        kAllButLastTwo,    // track at once on a recorder whose tracks have no run-out
    };

    // The exported tracks hold the sources after pregaps of 150 blocks.
    void expectSources(const std::string& unit, Holds holds) {
        // The export goes to work/export, and its cue and BIN are overwritten on each call.
        const auto tracks = exportTracks(unit, dir() / "export");
        ASSERT_EQ(tracks.size(), sources_.size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            SCOPED_TRACE("track " + std::to_string(i + 1));
            Bytes want = expectedTrack(sources_[i]);
            // Every track, the first included, must show a 150-block pregap.
            EXPECT_EQ(tracks[i].pregap, 150);
            // Worked for the first track (want = 300 blocks): kAllButLastTwo expects 298 blocks;
            // kWholeThenRunOut expects 302 and compares the first 300; kAllButRunOut expects 300
            // and compares the first 298.
            const size_t runOut = 2 * kBlock;
            if (holds == Holds::kAllButLastTwo) want.resize(want.size() - runOut);
            ASSERT_EQ(tracks[i].audio.size(),
                      want.size() + (holds == Holds::kWholeThenRunOut ? runOut : 0));
            const size_t compared = want.size() - (holds == Holds::kAllButRunOut ? runOut : 0);
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + std::ptrdiff_t(compared),
                                   tracks[i].audio.begin()));
        }
    }

    fsys::path dir() const { return root_.path() / "work"; }

    vexa::testing::TempRoot root_{vexa::testing::TempRoot::kInitialised};
    ProtocolTiming saved_;
    int32_t session_ = 0;
    std::vector<int32_t> units_;
    std::vector<Bytes> sources_;
    bool engineOpen_ = false;
    bool started_ = false;  // an operation was started and not yet followed to its end
};

TEST_F(Recording, DiscAtOnceAndTrackAtOnceHoldTheSourcesAfter150BlockPregaps) {
    for (int32_t flags : {kDiscAtOnce, kTrackAtOnce}) {
        // Each pass replaces unit E with a blank one and reopens the engine.
        SCOPED_TRACE(flags);
        vdrive::removeUnit("E");
        addRecorders(1);
        openEngine();
        const auto files = twoFiles();
        const Outcome o = record({0}, flags, files);
        EXPECT_EQ(o.state, XV_OK);
        EXPECT_EQ(o.unitStates, std::vector<int32_t>{XV_OK});
        closeEngine();
        // The disc is exported only after the engine is closed.
        expectSources("E", flags == kTrackAtOnce ? Holds::kAllButRunOut : Holds::kWhole);
    }
}

TEST_F(Recording, EveryFamilyRecordsTheSameDiscInEachMode) {
    for (int32_t flags : {kDiscAtOnce, kTrackAtOnce}) {
        for (const Impersonation& who : kFamilies) {
            SCOPED_TRACE(std::to_string(who.family) + (flags == kDiscAtOnce ? " disc" : " track") +
                         " at once");
            vdrive::removeUnit("E");
            addRecorders(1, who);
            openEngine();
            // The engine must identify the impersonated family; otherwise the case would exercise
            // a different protocol.
            ASSERT_EQ(proc<XvGetUnitFamilyProc>(XV_ORD_GET_UNIT_FAMILY)(0), who.family);
            const Outcome o = record({0}, flags, twoFiles());
            EXPECT_EQ(o.state, XV_OK);
            EXPECT_EQ(o.unitStates, std::vector<int32_t>{XV_OK});
            closeEngine();
            // Quirk 0x01 (family 1000) turns every list into track at once, without shortening.
            const bool quirk = who.family == 1000;
            const bool trackAtOnce = flags == kTrackAtOnce || quirk;
            // Family 2300 writes every track with its vendor set: no run-out blocks.
            const bool vendorSet = who.family == 2300;
            const Holds tao = vendorSet ? Holds::kAllButLastTwo : Holds::kAllButRunOut;
            expectSources("E", quirk ? Holds::kWholeThenRunOut : trackAtOnce ? tao : Holds::kWhole);
            vdrive::Disc disc;
            ASSERT_TRUE(vdrive::readDisc("E", &disc).ok());
            ASSERT_EQ(disc.tracks.size(), 2u);
            // The first track ends in two run-out blocks whenever it is written track at once,
            // except on family 2300, and the disc is closed in every case.
            EXPECT_EQ(disc.tracks[0].runOut, trackAtOnce && !vendorSet ? 2 : 0);
            EXPECT_EQ(disc.state, vdrive::DiscState::kClosed);
        }
    }
}

TEST_F(Recording, OneTwoAndEightRecordersGiveIdenticalDiscs) {
    addRecorders(8);
    openEngine();
    const auto files = twoFiles();
    for (size_t count : {1u, 2u, 8u}) {
        SCOPED_TRACE(count);
        std::vector<int32_t> units(units_.begin(), units_.begin() + std::ptrdiff_t(count));
        // A small ring makes the recorders share nodes and wait for one another.
        const Outcome o = record(units, kDiscAtOnce, files, 8);
        EXPECT_EQ(o.state, XV_OK);
        EXPECT_EQ(o.unitStates, std::vector<int32_t>(count, XV_OK));
        for (int32_t u : units) {
            const std::string id(1, char('E' + u));
            expectSources(id, Holds::kWhole);
            // Each recorder used gets a fresh blank disc, so the next count starts clean.
            ASSERT_TRUE(vdrive::insertBlank(id, vdrive::Media::kCdr80).ok());
        }
    }
}

TEST_F(Recording, TestWriteBurnsNothingAndClearsTheTestBit) {
    addRecorders(1);
    openEngine();
    // The operation and the unit succeed, yet the test flag must leave the disc without tracks.
    const Outcome o = record({0}, kDiscAtOnce | XV_FLAG_TEST, twoFiles());
    EXPECT_EQ(o.state, XV_OK);
    EXPECT_EQ(o.unitStates, std::vector<int32_t>{XV_OK});
    uint8_t page[72] = {};
    // MODE SENSE(10) of page 5 with a 72-byte allocation length in byte 8. The page follows the
    // 8-byte header, so its byte 2, which holds the test-write bit 0x10, is page[10].
    const uint8_t cdb[10] = {0x5A, 0, 0x05, 0, 0, 0, 0, 0, sizeof page, 0};
    ASSERT_EQ(proc<XvSendCommandProc>(XV_ORD_SEND_COMMAND)(session_, 0, 10, cdb, sizeof page, page,
                                                           1, 2000),
              XV_OK);
    EXPECT_EQ(page[8 + 2] & 0x10, 0) << "test-write bit left set";
    closeEngine();
    vdrive::Disc disc;
    ASSERT_TRUE(vdrive::readDisc("E", &disc).ok());
    EXPECT_TRUE(disc.tracks.empty());
}

TEST_F(Recording, ComposingLaysOutTracksAndRefusesBadInput) {
    addRecorders(1);
    openEngine();
    fsys::create_directories(dir());
    // 150 blocks are two seconds at 75 blocks a second, padded to 300.
    writeWav(dir() / "short.wav", pcm(150 * kBlock, 3));  // two seconds
    std::ofstream(dir() / "data.bin", std::ios::binary) << std::string(5000, 'x');
    std::ofstream(dir() / "notes.txt") << "not audio";
    // Adding before any list is begun is out of sequence.
    EXPECT_EQ(add(dir() / "short.wav"), XV_ERR_SEQUENCE);  // no list begun
    ASSERT_EQ(begin({0}, kDiscAtOnce | XV_FLAG_COMPARE), XV_OK);
    EXPECT_EQ(add(dir() / "short.wav"), XV_OK);
    // A negative pregap of -75 is accepted.
    EXPECT_EQ(add(dir() / "short.wav", XV_TRACK_WAVE, -75), XV_OK);
    // A non-WAV file with track flags 0 is taken as a mode 1 track.
    EXPECT_EQ(add(dir() / "data.bin", 0, 150), XV_OK);
    // A missing data file fails with XV_ERR_OPEN_SOURCE. A text file with the unknown-kind flag
    // and a missing WAV both fail with XV_ERR_SOURCE.
    EXPECT_EQ(add(dir() / "missing.bin", 0), XV_ERR_OPEN_SOURCE);
    EXPECT_EQ(add(dir() / "notes.txt", XV_TRACK_UNKNOWN_KIND), XV_ERR_SOURCE);
    EXPECT_EQ(add(dir() / "missing.wav"), XV_ERR_SOURCE);
    struct Expect {
        int32_t mode, pregap, start, length;
    };
    const Expect want[] = {
        {0, 150, 0, 300}, {0, -75, 300 + 75, 300}, {1, 150, 675 + 150, 2}, {69, 0, 0, 0}};
    for (int32_t t = 0; t < 4; ++t) {
        int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
        ASSERT_EQ(proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(session_, t, &session, &mode,
                                                                  &pregap, &start, &length),
                  XV_OK);
        EXPECT_EQ(mode, want[t].mode) << t;
        EXPECT_EQ(pregap, want[t].pregap) << t;
        if (want[t].mode != 69) EXPECT_EQ(start, want[t].start) << t;
        EXPECT_EQ(length, want[t].length) << t;
    }
    int32_t done = 0, total = 0;
    proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(session_, 0, &done, &total);
    // The total is 827, the end of the third track (825 + 2). The first track's 150-block pregap
    // is not counted.
    EXPECT_EQ(total, 300 + 75 + 300 + 150 + 2);
}

TEST_F(Recording, DiscThatTakesNoSessionIsRefused) {
    addRecorders(1);
    openEngine();
    // This recording closes the disc, so a new list on it is refused and writing without a begun
    // list is out of sequence.
    ASSERT_EQ(record({0}, kDiscAtOnce, twoFiles()).state, XV_OK);
    EXPECT_EQ(begin({0}, kDiscAtOnce), XV_ERR_SOURCE);
    EXPECT_EQ(proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session_, 128), XV_ERR_SEQUENCE);
}

TEST_F(Recording, VanishedFileEndsTheOperationWithTheSourceError) {
    addRecorders(2);
    openEngine();
    const auto files = twoFiles();
    ASSERT_EQ(begin({0, 1}, kDiscAtOnce), XV_OK);
    for (const auto& f : files) ASSERT_EQ(add(f), XV_OK);
    // The file is removed after it was added, so the failure only shows when the worker reads it.
    fsys::remove(files[1]);
    ASSERT_EQ(proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session_, 8), XV_STARTED);
    started_ = true;
    const Outcome o = outcome({0, 1});
    EXPECT_EQ(o.state, XV_ERR_SOURCE);
    // Both recorders end aborted, and recorder E is left with no tracks.
    EXPECT_EQ(o.unitStates, (std::vector<int32_t>{XV_ABORTED, XV_ABORTED}));
    closeEngine();
    vdrive::Disc disc;
    ASSERT_TRUE(vdrive::readDisc("E", &disc).ok());
    EXPECT_TRUE(disc.tracks.empty()) << "a session cut short is not committed";
}

TEST_F(Recording, AFailingRecorderLeavesTheRingAndTheOtherFinishes) {
    struct Case {
        const char* what;
        int32_t at;  // fault block on recorder E
        vdrive::FaultKind kind;
        int32_t failure;  // the failing recorder's result: what its sense says
    };
    const Case cases[] = {
        {"first block", 0, vdrive::FaultKind::kWriteError, XV_ERR_WRITE},
        {"middle", 500, vdrive::FaultKind::kWriteError, XV_ERR_WRITE},
        {"underrun", 400, vdrive::FaultKind::kUnderrun, XV_ERR_UNDERRUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdrive::removeUnit("E"), vdrive::removeUnit("F");
        addRecorders(2);
        ASSERT_TRUE(vdrive::addFault("E", {c.at, c.kind}).ok());
        openEngine();
        // A ring of 16 nodes makes both recorders share it, so E's failure must not stall F.
        const Outcome o = record({0, 1}, kDiscAtOnce, twoFiles(), 16);
        // The operation itself succeeds: one recorder's fault ends only that recorder's state.
        EXPECT_EQ(o.state, XV_OK);
        ASSERT_EQ(o.unitStates.size(), 2u);
        EXPECT_EQ(o.unitStates[0], c.failure);
        // F may finish or be dropped, and its disc is checked only when it finished.
        EXPECT_TRUE(o.unitStates[1] == XV_OK || o.unitStates[1] == XV_ERR_UNIT_DROPPED)
            << o.unitStates[1];
        closeEngine();
        if (o.unitStates[1] == XV_OK) expectSources("F", Holds::kWhole);
    }
}

TEST_F(Recording, ClosingFaultsEndAsTheProtocolSays) {
    struct Case {
        const char* what;
        Impersonation who;
        int32_t flags;
        vdrive::Fault fault;
        int32_t unitState;
        bool closedDisc;
    };
    using K = vdrive::FaultKind;
    const Case cases[] = {
        // CLOSE TRACK/SESSION failing at the end of the medium: -69, the tracks stay written.
        {"session fixation error",
         kFamilies[0],
         kTrackAtOnce,
         {0, K::kCloseError},
         XV_ERR_CLOSE,
         false},
        // SYNCHRONIZE CACHE failing: the unit's error, nothing committed.
        {"failing cache flush",
         kFamilies[0],
         kDiscAtOnce,
         {0, K::kSyncError},
         XV_ERR_COMMAND,
         false},
        // The immediate bit refused: the flush is repeated without it.
        {"immediate bit refused", kFamilies[0], kDiscAtOnce, {0, K::kNoImmediate}, XV_OK, true},
        // Long write in progress while the buffer drains: the readiness wait waits it out.
        {"draining buffer", kFamilies[0], kTrackAtOnce, {20, K::kDrain}, XV_OK, true},
        // Not ready once on a write: families 2101 and 2102 repeat the write.
        {"2101 not ready, disc at once",
         kFamilies[5],
         kDiscAtOnce,
         {10, K::kNotReady},
         XV_OK,
         true},
        {"2102 not ready, track at once",
         kFamilies[6],
         kTrackAtOnce,
         {10, K::kNotReady},
         XV_OK,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdrive::removeUnit("E");
        addRecorders(1, c.who);
        // The fault is set before the engine opens, so it applies from the first command.
        ASSERT_TRUE(vdrive::addFault("E", c.fault).ok());
        openEngine();
        const Outcome o = record({0}, c.flags, twoFiles());
        EXPECT_EQ(o.state, XV_OK);
        EXPECT_EQ(o.unitStates, std::vector<int32_t>{c.unitState});
        closeEngine();
        vdrive::Disc disc;
        ASSERT_TRUE(vdrive::readDisc("E", &disc).ok());
        // Some faults end with the disc closed and some leave it open, as each case says; the
        // sources are compared only on a closed disc.
        EXPECT_EQ(disc.state == vdrive::DiscState::kClosed, c.closedDisc);
        if (c.closedDisc)
            expectSources("E", c.flags == kTrackAtOnce ? Holds::kAllButRunOut : Holds::kWhole);
    }
}

TEST_F(Recording, AbortEndsEveryRecorderWith81AndLeavesNoThread) {
    vdrive::UnitConfig slow = recorderConfig("E");
    // At speed 1 this unit is still writing 300 ms after the start.
    slow.realtime = true;  // takes as long as a drive at the chosen speed
    std::string id;
    ASSERT_TRUE(vdrive::addUnit(slow, &id).ok());
    ASSERT_TRUE(vdrive::insertBlank("E", vdrive::Media::kCdr80).ok());
    openEngine();
    ASSERT_EQ(begin({0}, kDiscAtOnce, 1), XV_OK);
    for (const auto& f : twoFiles()) ASSERT_EQ(add(f), XV_OK);
    ASSERT_EQ(proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session_, 8), XV_STARTED);
    started_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The poll carrying abort = 1 still reports XV_RUNNING. The operation ends aborted later, and
    // outcome waits for that.
    EXPECT_EQ(proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 1, nullptr, nullptr),
              XV_RUNNING);
    const Outcome o = outcome({0});
    EXPECT_EQ(o.state, XV_ABORTED);
    EXPECT_EQ(o.unitStates, std::vector<int32_t>{XV_ABORTED});
    // The session frees cleanly once the aborted worker has ended. A new session is taken so that
    // TearDown's closeEngine frees a valid one.
    EXPECT_EQ(proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session_), XV_OK);
    session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
}

TEST_F(Recording, AbortWhileClosingEndsTheOperationWith81) {
    addRecorders(1);
    // The readiness wait after the cache flush lasts about 400 polls.
    ASSERT_TRUE(vdrive::addFault("E", {400, vdrive::FaultKind::kDrain}).ok());
    openEngine();
    ASSERT_EQ(begin({0}, kDiscAtOnce), XV_OK);
    for (const auto& f : twoFiles()) ASSERT_EQ(add(f), XV_OK);
    ASSERT_EQ(proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session_, 128), XV_STARTED);
    started_ = true;
    int32_t done = 0, total = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s until all 1001 blocks (300 + 701) are handed over, which puts the drain
    // fault's readiness wait after the cache flush.
    while (done < 300 + 701 && std::chrono::steady_clock::now() < deadline) {
        proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(session_, 0, &done, &total);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(done, 300 + 701);  // every block handed over: closing follows
    // The abort is asked for while the recorder is closing, and the operation must still end with
    // XV_ABORTED.
    proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 1, nullptr, nullptr);
    EXPECT_EQ(finish(), XV_ABORTED);
    EXPECT_EQ(proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session_), XV_OK);
    session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
}

TEST_F(Recording, ComparePassFindsTheSourceAndACorruptedBlock) {
    addRecorders(1);
    openEngine();
    const auto files = twoFiles();
    ASSERT_EQ(record({0}, kDiscAtOnce, files).state, XV_OK);
    auto compare = [&] { return record({0}, kDiscAtOnce | XV_FLAG_COMPARE, files); };
    // A compare pass over the disc just written must match the sources.
    EXPECT_EQ(compare().unitStates, std::vector<int32_t>{XV_OK});
    closeEngine();
    // Block 500 of the disc (inside the second track) changed behind the recorder's back.
    {
        std::fstream sectors(vdrive::UnitPaths::of("E").sectors,
                             std::ios::in | std::ios::out | std::ios::binary);
        // The sectors file starts 150 blocks before disc block 0, so disc block 500 begins at (500
        // + 150) * 2352, and +100 lands inside it. Block 500 lies in the second track, which
        // starts at 300 + 150 = 450.
        sectors.seekp(std::streamoff(500 + 150) * std::streamoff(kBlock) + 100);
        sectors.write("corrupt", 7);
    }
    openEngine();
    EXPECT_EQ(compare().unitStates, std::vector<int32_t>{XV_ERR_VERIFY});
    uint8_t sense[14] = {};
    proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session_, 0, nullptr, sense);
    // Sense bytes 8-11, read big-endian, give the block where the compare failed.
    EXPECT_EQ(sense[8] << 24 | sense[9] << 16 | sense[10] << 8 | sense[11], 500);
}

TEST_F(Recording, BlankingLeavesABlankDisc) {
    addRecorders(1, kRewriter, vdrive::Media::kCdrw);
    openEngine();
    ASSERT_EQ(record({0}, kDiscAtOnce, twoFiles()).state, XV_OK);
    const int32_t unit = 0;
    // Flags without a blanking bit send no command: the disc keeps its tracks.
    ASSERT_EQ(proc<XvEraseDiscProc>(XV_ORD_ERASE_DISC)(session_, 1, &unit, 0), XV_STARTED);
    started_ = true;
    EXPECT_EQ(outcome({0}).unitStates, std::vector<int32_t>{XV_OK});
    // With flags 0, the kind read back is not 187, the kind a blanked disc reads as below.
    EXPECT_NE(readLayout(0), 187);
    ASSERT_EQ(proc<XvEraseDiscProc>(XV_ORD_ERASE_DISC)(session_, 1, &unit, 0x03), XV_STARTED);
    started_ = true;
    EXPECT_EQ(outcome({0}).state, XV_OK);
    // The second outcome() polls once, because started_ was cleared, and re-reads the unit state.
    EXPECT_EQ(outcome({0}).unitStates, std::vector<int32_t>{XV_OK});
    EXPECT_EQ(readLayout(0), 187);
}

// Families 2100-2102 put the session's CD-TEXT into the lead-in with their vendor write, one
// 96-byte block of R-W data per lead-in block (2100 after its wait for buffer room) and no
// WRITE(10) at negative addresses; the disc reads back the packs and lists that were set.
TEST_F(Recording, VendorFamiliesWriteCdTextIntoTheLeadInWithTheirVendorWrite) {
    // The lists are CRLF-separated: the disc's entry first, then one per track. The performers'
    // tab entry reads back as the entry before it, and the UTF-8 bytes of the title come back
    // unchanged.
    const char* titles = "Caf\xC3\xA9 Disc\r\nOne\r\nTwo";
    const char* performers = "Band\r\n\t\r\nGuest";
    const char* third = "x\r\ny\r\nz";
    const auto block = cdtext::buildBlock(titles, performers, third);
    // The packs as the disc stores them, without the block's header.
    const std::vector<uint8_t> packs(block.begin() + cdtext::kHeaderBytes, block.end());
    for (const Impersonation& who : kFamilies) {
        if (who.family < 2100 || who.family > 2102) continue;
        SCOPED_TRACE(who.family);
        vdrive::removeUnit("E");
        vdrive::UnitConfig config = recorderConfig("E", who);
        config.cdText = true;
        std::string made;
        ASSERT_TRUE(vdrive::addUnit(config, &made).ok());
        ASSERT_TRUE(vdrive::insertBlank("E", vdrive::Media::kCdr80).ok());
        auto log = std::make_shared<CommandLog>();
        openEngine(log);
        ASSERT_EQ(proc<XvGetUnitFamilyProc>(XV_ORD_GET_UNIT_FAMILY)(0), who.family);
        int32_t leadInStart = 0;
        // TEST UNIT READY first, so a disc put in since the last command does not disturb the
        // layout read.
        proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, 0);
        ASSERT_EQ(proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
                      session_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      &leadInStart),
                  XV_OK);
        // The lead-in start is packed MSF (minutes << 16, seconds << 8, frames), and the lead-in
        // runs from it to 100:00:00, which is 450000 blocks. For example, 97:00:00 gives 436500
        // and so 13500 lead-in blocks.
        const int32_t leadInLength =
            450000 -
            ((leadInStart >> 16) * 4500 + (leadInStart >> 8 & 0xFF) * 75 + (leadInStart & 0xFF));
        ASSERT_GT(leadInLength, 0);

        const auto files = twoFiles();
        ASSERT_EQ(begin({0}, kDiscAtOnce), XV_OK);
        // The CD-TEXT is set after the list is begun and before its tracks are added.
        ASSERT_EQ(proc<XvSetCdTextProc>(XV_ORD_SET_CD_TEXT)(session_, 0, titles, performers, third),
                  XV_OK);
        for (const auto& f : files) ASSERT_EQ(add(f), XV_OK);
        started_ = proc<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST)(session_, 128) == XV_STARTED;
        ASSERT_TRUE(started_);
        const Outcome o = outcome({0});
        EXPECT_EQ(o.state, XV_OK);
        EXPECT_EQ(o.unitStates, std::vector<int32_t>{XV_OK});

        const auto entries = log->entries();
        int32_t leadInWrites = 0, audioWrites = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            EXPECT_NE(e.cdb[0], op::kWrite10) << "WRITE(10) in a vendor-written session";
            // A vendor write carrying 96 bytes is one lead-in block, and any other nonzero length
            // is audio. Every lead-in block must come before the first audio write.
            if (e.cdb[0] != op::kVendorWrite || e.dataLength == 0) continue;
            if (e.dataLength != 96) {
                ++audioWrites;
                continue;
            }
            EXPECT_EQ(audioWrites, 0) << "lead-in block after the tracks began";
            ++leadInWrites;
            // Family 2100 must send READ BUFFER CAPACITY immediately before each lead-in block.
            if (who.family == 2100) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(entries[i - 1].cdb[0], op::kReadBufferCapacity)
                    << "no buffer-room wait before " << i;
            }
        }
        // Exactly one vendor write per lead-in block.
        EXPECT_EQ(leadInWrites, leadInLength);
        EXPECT_GT(audioWrites, 0);

        proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, 0);
        // 161 is the kind a closed disc reads as in the copy test below.
        ASSERT_EQ(readLayout(0), 161);
        ASSERT_EQ(proc<XvReadCdTextProc>(XV_ORD_READ_CD_TEXT)(session_, 0), XV_OK);
        std::vector<char> t(XV_CDTEXT_LIST_BYTES), p(XV_CDTEXT_LIST_BYTES), h(XV_CDTEXT_LIST_BYTES);
        ASSERT_EQ(
            proc<XvGetCdTextProc>(XV_ORD_GET_CD_TEXT)(session_, 0, t.data(), p.data(), h.data()),
            XV_OK);
        // The lists read back with a trailing CRLF after each entry.
        EXPECT_STREQ(t.data(), "Caf\xC3\xA9 Disc\r\nOne\r\nTwo\r\n");
        EXPECT_STREQ(p.data(), "Band\r\nBand\r\nGuest\r\n");
        EXPECT_STREQ(h.data(), "x\r\ny\r\nz\r\n");
        closeEngine();
        vdrive::Disc disc;
        ASSERT_TRUE(vdrive::readDisc("E", &disc).ok());
        EXPECT_EQ(disc.cdText, packs);
        expectSources("E", Holds::kWhole);
    }
}

// The exported cue sheet and BIN of a unit's disc, as one text (files of the same name in
// every folder, so that the cue sheets name the same BIN).
std::string exported(const std::string& unit, const fsys::path& dir) {
    fsys::create_directories(dir);
    // The same file name in every folder, so each cue sheet names a BIN of the same name and the
    // texts can be compared whole.
    const fsys::path cue = dir / "disc.cue";
    EXPECT_TRUE(vdrive::exportDisc(unit, cue).ok());
    return vexa::testing::readFile(cue) +
           vexa::testing::readFile(fsys::path(cue).replace_extension(".bin"));
}

// A disc of three audio tracks written at once, left open (read by disc information) or
// closed (read by its table of contents): its copies, disc to disc and through an image file,
// export as the source does, run-outs and pregaps all in their places.
TEST_F(Recording, TrackAtOnceAudioDiscCopiesAsItIsOpenOrClosed) {
    struct Case {
        int32_t closing;
        int32_t kind;
    };
    // An open disc must read as kind 165 and a closed one as 161.
    for (const Case c : {Case{XV_FLAG_LEAVE_OPEN, 165}, Case{XV_FLAG_CLOSE_DISC, 161}}) {
        SCOPED_TRACE(c.kind);
        for (const char* unit : {"E", "F", "G"}) vdrive::removeUnit(unit);
        addRecorders(3);
        openEngine();
        fsys::create_directories(dir());
        // The tracks are 300, 321 and 310 blocks.
        sources_ = {pcm(300 * kBlock, 1), pcm(320 * kBlock + 100, 2), pcm(310 * kBlock, 3)};
        std::vector<fsys::path> files;
        for (size_t i = 0; i < sources_.size(); ++i) {
            files.push_back(dir() / ("track" + std::to_string(i) + ".wav"));
            writeWav(files.back(), sources_[i]);
        }
        ASSERT_EQ(record({0}, XV_FLAG_TAO | c.closing, files).state, XV_OK);
        proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, 0);
        ASSERT_EQ(readLayout(0), c.kind);

        // Disc to disc, as `xvcd copy` asks: the source's pregaps measured.
        auto readSource = [&] {
            return proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
                session_, 0, 0x02, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr);
        };
        // Recorder 1 (F) receives the disc copy, and recorder 2 (G) receives the copy made through
        // the image file.
        const int32_t copy = 1, fromImage = 2;
        // The source layout, with its pregaps measured by flag 0x02, is read before each copy.
        ASSERT_EQ(readSource(), XV_OK);
        ASSERT_EQ(proc<XvCopyDiscProc>(XV_ORD_COPY_DISC)(session_, 0, 1, &copy, 4,
                                                         XV_FLAG_CLOSE_DISC, 128),
                  XV_STARTED);
        started_ = true;
        EXPECT_EQ(outcome({copy}).unitStates, std::vector<int32_t>{XV_OK});

        // Disc to image file to disc.
        const std::string image = fs::toHostDrive(dir() / "disc.xvi");
        ASSERT_EQ(readSource(), XV_OK);
        ASSERT_EQ(proc<XvDiscToImageProc>(XV_ORD_DISC_TO_IMAGE)(session_, 0, image.c_str(), 0),
                  XV_STARTED);
        started_ = true;
        ASSERT_EQ(finish(), XV_OK);
        ASSERT_EQ(readLayout(fromImage), 187);  // the recorder's blank disc is written on
        ASSERT_EQ(proc<XvWriteImageProc>(XV_ORD_WRITE_IMAGE)(session_, 1, &fromImage, image.c_str(),
                                                             4, XV_FLAG_CLOSE_DISC, 128),
                  XV_STARTED);
        started_ = true;
        EXPECT_EQ(outcome({fromImage}).unitStates, std::vector<int32_t>{XV_OK});
        closeEngine();

        // The source disc holds the sources, and F and G must export byte for byte the same cue
        // sheet and BIN as E.
        expectSources("E", Holds::kAllButRunOut);
        const std::string source = exported("E", dir() / "e");
        EXPECT_TRUE(exported("F", dir() / "f") == source) << "disc to disc";
        EXPECT_TRUE(exported("G", dir() / "g") == source) << "through an image file";
    }
}

}  // namespace
}  // namespace vexa::xv
