// Disc inquiry and reading on virtual recorders, over both transports: every disc kind on a
// disc made for it (pressed from a BIN/CUE or written with raw commands), blank media, track
// reads and the reading workers.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/disc_kind.h"
#include "engine/src/engine.h"
#include "engine/tests/fake_unit.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/tests/scsi_driver.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

using testing::proc;
using vdrive::Media;
using vdrive::testing::Bytes;
using vdrive::testing::Drive;
using vdrive::testing::isGood;
namespace fsys = std::filesystem;

// Bytes in one raw block; the image, buffer and file sizes below are multiples of it.
constexpr size_t kRaw = 2352;

// ---- block contents ----

// A raw data block: sync, header with the mode, user data (mode 2: subheader first).
Bytes dataBlock(uint8_t mode, const std::string& text = {}, size_t textAt = 0) {
    // Bytes 1 to 10 are the sync 0xFF run and byte 15 is the mode; the address bytes 12 to 14 stay
    // zero. Text goes at textAt from the user data start: 16 for mode 1, or 24 for mode 2, behind
    // the 8-byte subheader.
    Bytes b(kRaw, 0);
    std::fill(b.begin() + 1, b.begin() + 11, 0xFF);
    b[15] = mode;
    const size_t user = mode == 2 ? 24 : 16;
    std::memcpy(b.data() + user + textAt, text.data(), text.size());
    return b;
}

// An anchor volume descriptor pointer tag at the start of a user data area, with its CRC.
Bytes udfAnchor(bool goodCrc, uint16_t crcLength = 496) {
    // The tag has identifier 2 in bytes 0 and 1, version 2 in byte 2, the CRC in bytes 8 and 9,
    // and the CRC length in bytes 10 and 11, all little-endian. Bytes 16 to 511 hold a filler
    // pattern so the CRC covers nonzero data.
    Bytes user(2048, 0);
    user[0] = 2;
    user[2] = 2;
    for (size_t i = 16; i < 512; ++i) user[i] = uint8_t(i * 7);
    uint16_t crc = 0;
    // An MSB-first CRC-16 with polynomial 0x1021, starting from 0, over crcLength bytes after the
    // 16-byte tag. The length is capped at 2032 to stay in the buffer; a length of 497 also takes
    // in byte 512, which is zero.
    for (size_t i = 16; i < 16u + std::min<size_t>(crcLength, 2032); ++i) {
        crc ^= uint16_t(user[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    // Flipping the low bit leaves the CRC length right but the checksum wrong.
    if (!goodCrc) crc ^= 1;
    user[8] = uint8_t(crc), user[9] = uint8_t(crc >> 8);
    user[10] = uint8_t(crcLength), user[11] = uint8_t(crcLength >> 8);
    return user;
}

// ---- pressed images ----

struct ImageTrack {
    const char* type;  // "AUDIO", "MODE1/2352", "MODE2/2352"
    int session;
    int32_t blocks;
    int32_t pregap;                       // INDEX 00 this many blocks before INDEX 01
    std::function<Bytes(int32_t)> block;  // raw block i of the track (from INDEX 01)
};

// Converts blocks to MM:SS:FF at 75 frames a second and 4500 a minute, so 450 blocks give
// 00:06:00.
std::string cueTime(int64_t blocks) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(blocks / 4500), int(blocks / 75 % 60),
                  int(blocks % 75));
    return text;
}

// Writes disc.bin with each track's pregap silence followed by its blocks, plus disc.cue pointing
// at it. `at` counts blocks through the whole file, so each INDEX time marks where that data
// begins. Returns the cue path.
fsys::path pressImage(const fsys::path& dir, const std::vector<ImageTrack>& tracks) {
    fsys::create_directories(dir);
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    std::ostringstream cue;
    cue << "FILE \"disc.bin\" BINARY\n";
    int64_t at = 0;
    int session = 1;
    for (size_t n = 0; n < tracks.size(); ++n) {
        const ImageTrack& t = tracks[n];
        // A REM SESSION line appears only when the session number changes, so session 1 never gets
        // one.
        if (t.session != session) cue << "REM SESSION " << (session = t.session) << "\n";
        // Track numbers get two digits: 01 for track 1, 10 for track 10.
        cue << "  TRACK " << (n < 9 ? "0" : "") << n + 1 << " " << t.type << "\n";
        // INDEX 00 is written only for a nonzero pregap.
        if (t.pregap) cue << "    INDEX 00 " << cueTime(at) << "\n";
        const Bytes silence(kRaw * size_t(t.pregap), 0);
        bin.write(reinterpret_cast<const char*>(silence.data()), std::streamsize(silence.size()));
        at += t.pregap;
        cue << "    INDEX 01 " << cueTime(at) << "\n";
        for (int32_t i = 0; i < t.blocks; ++i) {
            const Bytes b = t.block(i);
            bin.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        at += t.blocks;
    }
    std::ofstream(dir / "disc.cue") << cue.str();
    return dir / "disc.cue";
}

// Block i is one generated block seeded with seed * 100000 + i, so blocks differ within a track
// and between seeds.
std::function<Bytes(int32_t)> audio(uint32_t seed) {
    return [seed](int32_t i) {
        const Bytes all = vdrive::testing::audioBlocks(1, seed * 100000 + uint32_t(i));
        return all;
    };
}

// Data blocks carrying `text` at `textAt` of the user data in block `which`.
std::function<Bytes(int32_t)> data(uint8_t mode, int32_t which = -1, std::string text = {},
                                   size_t textAt = 0) {
    // Only block `which` carries the text. The default of -1 matches no index, so all blocks are
    // plain.
    return [=](int32_t i) { return i == which ? dataBlock(mode, text, textAt) : dataBlock(mode); };
}

// Block 256 carries the tag at raw offset 16, where mode 1 user data starts.
std::function<Bytes(int32_t)> withUdfAnchor(bool goodCrc, uint16_t crcLength = 496) {
    return [=](int32_t i) {
        Bytes b = dataBlock(1);
        if (i == 256) {
            const Bytes tag = udfAnchor(goodCrc, crcLength);
            std::copy(tag.begin(), tag.end(), b.begin() + 16);
        }
        return b;
    };
}

// ---- discs written with raw commands (track at once) ----

struct WrittenTrack {
    uint8_t blockType;  // 0 audio, 8 mode 1, 10 mode 2 form 1
    uint32_t blocks;
    std::function<Bytes(uint32_t)> user;  // host bytes of block i
};

enum class Closing { kTrackOnly, kSessionOpenDisc, kSessionClosedDisc };

// The host sends 2352 bytes per audio block and 2048 for both mode 1 and mode 2 form 1.
uint32_t hostBytes(uint8_t blockType) {
    return blockType == 0 ? 2352 : 2048;
}

// Asks READ TRACK INFORMATION about track 0xFF with a 28-byte allocation, then reads bytes 12 to
// 15 big-endian.
int32_t nextWritable(Drive& d) {
    Bytes info;
    EXPECT_TRUE(isGood(d.in({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28, &info)));
    return int32_t(uint32_t(info[12]) << 24 | info[13] << 16 | info[14] << 8 | info[15]);
}

// Track at once with the track's block type; mode 2 tracks make a CD-ROM XA session.
void setTrackAtOnce(Drive& d, uint8_t blockType, bool multiSession) {
    // For block type 10, page 5 is read back after this select and only byte 8 is changed, so the
    // order of these two steps matters.
    d.setWriteParameters(1, blockType, false, multiSession);
    if (blockType != 10) return;
    Bytes page = d.page(0x05);
    page[8] = 0x20;
    d.selectPage(page);
}

// For each track it sets the write parameters, takes the start from the next writable address,
// writes one block at a time, and sends 0x35. 0x5B with byte 2 = 2 closes the session unless
// closing is kTrackOnly. Multi-session stays on unless the disc is closed.
void writeSession(Drive& d, const std::vector<WrittenTrack>& tracks, Closing closing) {
    const bool multi = closing != Closing::kSessionClosedDisc;
    for (const WrittenTrack& t : tracks) {
        setTrackAtOnce(d, t.blockType, multi);
        const int32_t start = nextWritable(d);
        for (uint32_t i = 0; i < t.blocks; ++i) {
            // Without a generator, each block is filled with its index cut to a byte. resize fits
            // any block to the host size.
            Bytes b = t.user ? t.user(i) : Bytes(hostBytes(t.blockType), uint8_t(i));
            b.resize(hostBytes(t.blockType));
            ASSERT_TRUE(isGood(d.write(start + int32_t(i), 1, b)));
        }
        ASSERT_TRUE(isGood(d.run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    }
    if (closing != Closing::kTrackOnly) {
        ASSERT_TRUE(isGood(d.run({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0})));
    }
}

// Host bytes of a mode 2 form 1 block (the data after the subheader) with `text` at `textAt`.
std::function<Bytes(uint32_t)> mode2Text(uint32_t which, std::string text, size_t textAt) {
    return [=](uint32_t i) {
        Bytes b(2048, 0);
        if (i == which) std::memcpy(b.data() + textAt, text.data(), text.size());
        return b;
    };
}

// ---- the engine over the root's virtual recorders ----

struct LayoutResult {
    // -7 marks outs the engine has not written, which the failure test relies on.
    int32_t result = 0, kind = -7, media = -7, tracks = -7, end = -7, free = -7, c1 = -7, c2 = -7,
            leadIn = -7;
};

// Each test runs once per transport. TearDown closes the engine even when a test stops early.
class DiscReading : public ::testing::TestWithParam<int32_t> {
  protected:
    void TearDown() override { closeEngine(); }

    // Waits until no session's worker is running, frees each session and exits the engine, so the
    // next open starts from a fresh init.
    void closeEngine() {
        for (int32_t s : sessions_) {
            int32_t done, total;
            while (proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(s, 0, &done, &total) == XV_RUNNING)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(s);
        }
        sessions_.clear();
        proc<XvExitProc>(XV_ORD_EXIT)();
    }

    // Opens the engine on the root's units: the unit number of the one with `name` prefix.
    int32_t open(const std::string& name = "VEXA VIRTUAL CD-RW") {
        // Points the host bus at the virtual drive backend, then starts the engine on the test's
        // transport, scans and opens a session. The first unit whose name starts with `name` gets
        // TEST UNIT READY and is returned; if none matches, the test fails and 0 is returned.
        scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
        EXPECT_EQ(proc<XvInitProc>(XV_ORD_INIT)(GetParam()), GetParam());
        const int32_t count = proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)();
        session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
        sessions_.push_back(session_);
        for (int32_t u = 0; u < count; ++u) {
            char text[31] = {};
            proc<XvGetUnitNameProc>(XV_ORD_GET_UNIT_NAME)(u, text);
            // rfind at position 0 tests for a prefix.
            if (std::string(text).rfind(name, 0) == 0) {
                proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, u);
                return u;
            }
        }
        ADD_FAILURE() << "no unit " << name;
        return 0;
    }

    LayoutResult layout(int32_t unit, int32_t flags = 0) {
        LayoutResult r;
        r.result = proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
            session_, unit, flags, &r.kind, &r.media, &r.tracks, &r.end, &r.free, &r.c1, &r.c2,
            &r.leadIn);
        return r;
    }

    struct Info {
        int32_t session, mode, pregap, start, length;
    };
    Info trackInfo(int32_t track) {
        Info i{};
        EXPECT_EQ(proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(
                      session_, track, &i.session, &i.mode, &i.pregap, &i.start, &i.length),
                  XV_OK);
        return i;
    }

    // Runs a worker to its end: the final state.
    int32_t finish(int32_t* done = nullptr) {
        // Polls every 2 ms while XV_RUNNING, then asks once more so `done` holds the final count.
        int32_t d = 0, total = 0, state;
        while ((state = proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 0, &d, &total)) ==
               XV_RUNNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 0, &d, &total);
        if (done) *done = d;
        return state;
    }

    // Engine calls take paths in host drive form.
    std::string windowsPath(const fsys::path& p) { return fs::toHostDrive(p); }

    ::vexa::testing::TempRoot root_{::vexa::testing::TempRoot::kInitialised};
    // Every session opened, so closeEngine can wait for and free each one.
    std::vector<int32_t> sessions_;
    int32_t session_ = 0;
};

// The test configuration of unit E with the given write speeds; the blank disc test varies them.
vdrive::UnitConfig recorder(std::vector<int> speeds = {1, 2, 4, 8}) {
    vdrive::UnitConfig c = vdrive::testing::testConfig("E");
    c.writeSpeeds = std::move(speeds);
    return c;
}

void pressInto(const std::string& unit, const fsys::path& cue) {
    ASSERT_TRUE(vdrive::insertImage(unit, cue).ok());
}

// ---- the disc kinds ----

struct KindCase {
    const char* how;
    std::function<void(const fsys::path& dir)> make;  // leaves the disc in unit E
    int32_t kind, media, tracks;
    int32_t lastMode;     // mode of the last track record
    bool atOnce = false;  // marked as written in track at once
};

void addRecorder(vdrive::UnitConfig config = recorder()) {
    std::string id;
    ASSERT_TRUE(vdrive::addUnit(std::move(config), &id).ok());
}

void pressed(const fsys::path& dir, std::vector<ImageTrack> tracks) {
    addRecorder();
    pressInto("E", pressImage(dir, tracks));
}

// A pressed disc turned into a CD-R whose closed session leaves room for another: as a
// session written at once (no run-out) with the multi-session bit leaves it.
void pressedOpen(const fsys::path& dir, std::vector<ImageTrack> tracks) {
    // Reads the pressed disc back, marks it a CD-R that is neither finalized nor closed to
    // appending, and saves it for unit E.
    pressed(dir, std::move(tracks));
    vdrive::Disc disc;
    ASSERT_TRUE(vdrive::readDisc("E", &disc).ok());
    disc.media = Media::kCdr74;
    disc.finalized = false;
    disc.state = vdrive::DiscState::kAppendable;
    ASSERT_TRUE(vdrive::saveDisc(vdrive::UnitPaths::of("E"), disc));
}

// Makes a drive for the medium, settles it and writes each session in turn. The drive goes out of
// scope on return, before any test opens the engine.
void written(Media media, std::vector<std::pair<std::vector<WrittenTrack>, Closing>> sessions) {
    auto drive = vdrive::testing::makeDrive(media, recorder());
    drive->settle();
    for (const auto& [tracks, closing] : sessions) writeSession(*drive, tracks, closing);
}

// Declared ahead because a kindCases row uses it.
void writeDiscAtOnce(Drive& d);

// Looked for at byte 8 of the user data in block 16 of the first track. The console test changes
// the setting this is compared with.
const std::string kConsole = "PLAYSTATION";
// Placed at byte 72 of block 0's user data on the Photo CD rows.
const std::string kPhotoCd = "PPPPHHHHOOOOTTTTOOOO____CCCCDDDD";

// Each row builds a disc in unit E and gives the expected kind, media type, track count, last
// record's mode and at-once mark. On appendable rows the count includes the invisible track, whose
// mode is 69.
std::vector<KindCase> kindCases() {
    using C = Closing;
    return {
        {"blank CD-R", [](auto&) { written(Media::kCdr74, {}); }, 187, 5, 1, 69},
        {"pressed audio",
         [](auto& d) {
             pressed(d, {{"AUDIO", 1, 300, 0, audio(1)}, {"AUDIO", 1, 200, 150, audio(2)}});
         },
         161, 4, 2, 0},
        // The kind of an audio disc does not tell how it was written; the mark does.
        {"audio written at once, closed",
         [](auto&) {
             written(Media::kCdr74,
                     {{{{0, 300, nullptr}, {0, 200, nullptr}}, C::kSessionClosedDisc}});
         },
         161, 4, 2, 0, true},
        {"audio written disc at once",
         [](auto&) {
             auto drive = vdrive::testing::makeDrive(Media::kCdr74, recorder());
             drive->settle();
             writeDiscAtOnce(*drive);
         },
         161, 4, 2, 0},
        {"audio written at once, appendable",
         [](auto&) {
             written(Media::kCdr74, {{{{0, 300, nullptr}}, C::kTrackOnly}});
         },
         165, 5, 2, 69, true},
        {"audio session, second session empty",
         [](auto&) {
             // The session is closed with multi-session on, leaving an empty second session.
             written(Media::kCdr74, {{{{0, 300, nullptr}}, C::kSessionOpenDisc}});
         },
         162, 5, 2, 69},
        {"audio session then data session",
         [](auto&) {
             written(Media::kCdr74, {{{{0, 300, nullptr}}, C::kSessionOpenDisc},
                                     {{{8, 300, nullptr}}, C::kSessionClosedDisc}});
         },
         164, 4, 2, 1},
        {"pressed mixed",
         [](auto& d) {
             pressed(d, {{"MODE1/2352", 1, 400, 0, data(1)}, {"AUDIO", 1, 300, 150, audio(3)}});
         },
         177, 4, 2, 0},
        {"mixed written at once",
         [](auto&) {
             written(Media::kCdr74,
                     {{{{8, 300, nullptr}, {0, 300, nullptr}}, C::kSessionClosedDisc}});
         },
         178, 4, 2, 0, true},
        {"pressed mixed Photo CD",
         [](auto& d) {
             // The Photo CD text in block 0 of the mode 2 track turns the mixed kind 177 into 179.
             pressed(d, {{"MODE2/2352", 1, 400, 0, data(2, 0, kPhotoCd, 72)},
                         {"AUDIO", 1, 300, 150, audio(4)}});
         },
         179, 4, 2, 0},
        {"pressed Video CD",
         [](auto& d) {
             // VIDEO_CD sits at the start of block 150 of the second track.
             pressed(d, {{"MODE2/2352", 1, 400, 0, data(2)},
                         {"MODE2/2352", 1, 400, 150, data(2, 150, "VIDEO_CD", 0)}});
         },
         180, 4, 2, 2},
        {"pressed console disc",
         [](auto& d) {
             pressed(d, {{"MODE2/2352", 1, 400, 0, data(2, 16, kConsole, 8)},
                         {"AUDIO", 1, 300, 150, audio(5)}});
         },
         182, 4, 2, 0},
        {"pressed data",
         [](auto& d) {
             pressed(d, {{"MODE1/2352", 1, 600, 0, data(1)}});
         },
         209, 4, 1, 1},
        {"pressed two data tracks",
         [](auto& d) {
             pressed(d, {{"MODE2/2352", 1, 400, 0, data(2)}, {"MODE2/2352", 1, 400, 150, data(2)}});
         },
         209, 4, 2, 2},
        {"Photo CD written at once",
         [](auto&) {
             written(Media::kCdr74,
                     {{{{10, 300, mode2Text(0, kPhotoCd, 72)}}, C::kSessionClosedDisc}});
         },
         210, 4, 1, 2, true},
        {"mode 1 written at once, closed",
         [](auto&) {
             written(Media::kCdr74, {{{{8, 300, nullptr}}, C::kSessionClosedDisc}});
         },
         211, 4, 1, 1, true},
        {"mode 2 written at once, closed",
         [](auto&) {
             written(Media::kCdr74, {{{{10, 300, nullptr}}, C::kSessionClosedDisc}});
         },
         212, 4, 1, 2, true},
        {"mode 2 session at once, second session empty",
         [](auto& d) {
             // A closed session with room for another, but without the at-once mark.
             pressedOpen(d, {{"MODE2/2352", 1, 400, 0, data(2)}});
         },
         213, 5, 2, 69},
        {"mode 1 session at once, second session empty",
         [](auto& d) {
             pressedOpen(d, {{"MODE1/2352", 1, 400, 0, data(1)}});
         },
         205, 5, 2, 69},
        {"mode 2 written at once, second session empty",
         [](auto&) {
             written(Media::kCdr74, {{{{10, 300, nullptr}}, C::kSessionOpenDisc}});
         },
         217, 5, 2, 69, true},
        {"pressed packet-written",
         [](auto& d) {
             // A good anchor in block 256 gives 215. The last two rows change only the anchor and
             // get the plain data kind 209.
             pressed(d, {{"MODE1/2352", 1, 600, 0, withUdfAnchor(true)}});
         },
         215, 4, 1, 1},
        {"mode 1 written at once, appendable",
         [](auto&) {
             written(Media::kCdr74, {{{{8, 300, nullptr}}, C::kTrackOnly}});
         },
         216, 5, 2, 69, true},
        {"mode 2 written at once, appendable",
         [](auto&) {
             written(Media::kCdr74, {{{{10, 300, nullptr}}, C::kTrackOnly}});
         },
         217, 5, 2, 69, true},
        // Bad input: an anchor whose CRC does not match, or whose CRC length passes 496.
        {"anchor with a bad CRC",
         [](auto& d) {
             pressed(d, {{"MODE1/2352", 1, 600, 0, withUdfAnchor(false)}});
         },
         209, 4, 1, 1},
        {"anchor CRC length past 496",
         [](auto& d) {
             pressed(d, {{"MODE1/2352", 1, 600, 0, withUdfAnchor(true, 497)}});
         },
         209, 4, 1, 1},
    };
}

TEST_P(DiscReading, EveryDiscKindOnADiscMadeForIt) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.how);
        ::vexa::testing::TempRoot root(::vexa::testing::TempRoot::kInitialised);
        // Each row uses its own temporary root, so its disc and unit do not carry into the next
        // row.
        c.make(root.path() / "image");
        const int32_t unit = open();
        const LayoutResult r = layout(unit);
        ASSERT_EQ(r.result, XV_OK);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.media, c.media);
        EXPECT_EQ(r.tracks, c.tracks);
        // Status: blank, appendable (the invisible track last) or complete.
        EXPECT_EQ(Engine::instance().session(session_)->layout.discStatus, c.kind == 187      ? 73
                                                                           : c.lastMode == 69 ? 75
                                                                                              : 74);
        EXPECT_EQ(Engine::instance().session(session_)->layout.writtenTrackAtOnce, c.atOnce);
        // The c1 and c2 outs are 0 on every row.
        EXPECT_EQ(r.c1, 0);
        EXPECT_EQ(r.c2, 0);
        // The last record, which on appendable rows is the invisible track.
        if (r.tracks > 0) EXPECT_EQ(trackInfo(r.tracks - 1).mode, c.lastMode);
        // Closing here lets the next row initialise the engine afresh.
        closeEngine();
    }
}

// Each row inserts a blank medium into a recorder with the given write speeds; the reported media
// type depends on both, as the row comments give.
TEST_P(DiscReading, BlankDiscsAndTheirMedia) {
    struct Case {
        Media media;
        std::vector<int> speeds;
        int32_t mediaType;
    } cases[] = {
        {Media::kCdr80, {1, 2, 4, 8}, 5},
        {Media::kCdrwHighSpeed, {1, 2, 4}, 27},  // 4x: 705 kB/s
        {Media::kCdrwHighSpeed, {1, 2}, 6},      // 2x: 352 kB/s
        {Media::kCdrw, {1, 2, 4, 8}, 6},         // the disc itself allows 2x
    };
    for (const Case& c : cases) {
        ::vexa::testing::TempRoot root(::vexa::testing::TempRoot::kInitialised);
        addRecorder(recorder(c.speeds));
        ASSERT_TRUE(vdrive::insertBlank("E", c.media).ok());
        const int32_t unit = open();
        const LayoutResult r = layout(unit);
        ASSERT_EQ(r.result, XV_OK);
        EXPECT_EQ(r.kind, 187);
        EXPECT_EQ(r.media, c.mediaType);
        EXPECT_EQ(r.tracks, 1);
        EXPECT_GT(r.free, 300000);
        EXPECT_EQ(r.leadIn >> 16, 97);  // minute of the lead-in start
        const Info t = trackInfo(0);
        // The single record of a blank disc starts at block 0 with mode 69.
        EXPECT_EQ(t.mode, 69);
        EXPECT_EQ(t.start, 0);
        closeEngine();
    }
}

TEST_P(DiscReading, AppendableAudioDiscGivesTheInvisibleTrackWithItsFreeBlocks) {
    // One 300-block audio track written at once, with only the track closed.
    written(Media::kCdr74, {{{{0, 300, nullptr}}, Closing::kTrackOnly}});
    const int32_t unit = open();
    const LayoutResult r = layout(unit);
    ASSERT_EQ(r.result, XV_OK);
    EXPECT_EQ(r.kind, 165);
    // The track written at once holds its run-out, as a closed disc's table of contents gives it.
    EXPECT_EQ(r.end, 302);
    const Info audioTrack = trackInfo(0), invisible = trackInfo(1);
    EXPECT_EQ(audioTrack.start, 0);
    // 300 blocks plus 2 run-out blocks.
    EXPECT_EQ(audioTrack.length, 302);
    EXPECT_EQ(audioTrack.pregap, 150);
    EXPECT_EQ(invisible.mode, 69);
    // 333000 less 300 written blocks, 2 run-out blocks and the 150-block pregap leaves 332548.
    EXPECT_EQ(r.free, 333000 - 300 - 2 - 150);
}

// Tracks written at once give the same records whether the disc is read by its disc
// information (left open) or by its table of contents (closed): an audio track holds its data
// and its run-out, a data track its data, and no track the next track's pregap.
TEST_P(DiscReading, TrackAtOnceRecordsAreTheSameOpenAndClosed) {
    struct Case {
        const char* how;
        std::vector<WrittenTrack> tracks;
        std::vector<int32_t> lengths;
    };
    // An audio track of n blocks gives a length of n + 2. The mode 1 track keeps just its 300.
    const Case cases[] = {
        {"audio", {{0, 300, nullptr}, {0, 200, nullptr}, {0, 250, nullptr}}, {302, 202, 252}},
        {"mixed", {{8, 300, nullptr}, {0, 200, nullptr}, {0, 250, nullptr}}, {300, 202, 252}},
    };
    for (const Case& c : cases) {
        // Each row is written twice, once left open and once closed, and both must give the same
        // records.
        for (Closing closing : {Closing::kTrackOnly, Closing::kSessionClosedDisc}) {
            SCOPED_TRACE(std::string(c.how) +
                         (closing == Closing::kTrackOnly ? ", left open" : ", closed"));
            ::vexa::testing::TempRoot root(::vexa::testing::TempRoot::kInitialised);
            written(Media::kCdr74, {{c.tracks, closing}});
            const LayoutResult r = layout(open());
            ASSERT_EQ(r.result, XV_OK);
            EXPECT_TRUE(Engine::instance().session(session_)->layout.writtenTrackAtOnce);
            int32_t start = 0;
            for (size_t i = 0; i < c.tracks.size(); ++i) {
                const Info t = trackInfo(int32_t(i));
                EXPECT_EQ(t.start, start) << i;
                EXPECT_EQ(t.length, c.lengths[i]) << i;
                // Each start adds the previous blocks, 2 run-out blocks and a 150-block pregap, so
                // the audio row gives 0, 452 and 804. The mixed row advances the same way although
                // its data track's length is 300.
                start += int32_t(c.tracks[i].blocks) + 2 + 150;
            }
            // The end leaves off the last pregap: 804 + 250 + 2 = 1056 on the audio row.
            EXPECT_EQ(r.end, start - 150);
            closeEngine();
        }
    }
}

TEST_P(DiscReading, OutsAreWrittenOnlyOnSuccessAndTheLeadInStartIsZeroed) {
    addRecorder();
    ASSERT_TRUE(vdrive::insertBlank("E", Media::kCdr74).ok());
    const int32_t unit = open();
    // Ejected after open, so the layout read fails.
    ASSERT_TRUE(vdrive::ejectDisc("E").ok());
    LayoutResult r = layout(unit);
    // On failure no out is written (all stay -7), except the lead-in start, which is zeroed.
    EXPECT_LT(r.result, 0);
    EXPECT_EQ(r.kind, -7);
    EXPECT_EQ(r.tracks, -7);
    EXPECT_EQ(r.leadIn, 0);
    // An unknown session number is refused; only the lead-in pointer is passed.
    EXPECT_EQ(proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
                  session_ + 99, unit, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, &r.leadIn),
              XV_ERR_BAD_SESSION);
}

// ---- reading ----

TEST_P(DiscReading, ExtractingAudioGivesThePcmBackBitForBit) {
    const Bytes pcm = vdrive::testing::audioBlocks(100, 77);
    // 100 blocks sliced from one PCM buffer, written as a closed session.
    written(Media::kCdr74, {{{{0, 100,
                               [&](uint32_t i) {
                                   return Bytes(pcm.begin() + i * kRaw,
                                                pcm.begin() + (i + 1) * kRaw);
                               }}},
                             Closing::kSessionClosedDisc}});
    const int32_t unit = open();
    ASSERT_EQ(layout(unit).result, XV_OK);
    const fsys::path out = root_.path() / "track.wav";
    // Extracts 100 blocks from block 0 to a WAV file; finish waits for the worker.
    ASSERT_EQ(proc<XvExtractWaveProc>(XV_ORD_EXTRACT_WAVE)(session_, unit, 0, 100, 0, 0, 0,
                                                           windowsPath(out).c_str(), 0),
              XV_STARTED);
    int32_t done = 0;
    EXPECT_EQ(finish(&done), XV_OK);
    EXPECT_EQ(done, 100);
    const std::string file = ::vexa::testing::readFile(out);
    // A 44-byte header plus 100 * 2352 = 235200 sample bytes.
    ASSERT_EQ(file.size(), 44u + 235200u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44,
                           [](uint8_t a, char b) { return a == uint8_t(b); }));

    const fsys::path raw = root_.path() / "track.bin";
    // 20 raw blocks from block 10 must equal bytes 10 * 2352 to 30 * 2352 of the PCM, with no
    // header.
    ASSERT_EQ(proc<XvExtractRawProc>(XV_ORD_EXTRACT_RAW)(session_, unit, 10, 20, 0,
                                                         windowsPath(raw).c_str(), 0),
              XV_STARTED);
    EXPECT_EQ(finish(), XV_OK);
    const std::string rawFile = ::vexa::testing::readFile(raw);
    ASSERT_EQ(rawFile.size(), 20 * kRaw);
    EXPECT_TRUE(std::equal(pcm.begin() + 10 * kRaw, pcm.begin() + 30 * kRaw, rawFile.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_P(DiscReading, WorkerFailuresAndAbortLeaveNoFile) {
    vdrive::UnitConfig config = recorder();
    // Block 40 answers with a read error.
    config.faults = {{40, vdrive::FaultKind::kReadError}};
    auto drive = vdrive::testing::makeDrive(Media::kCdr74, config);
    drive->settle();
    writeSession(*drive, {{0, 3000, nullptr}}, Closing::kSessionClosedDisc);
    drive.reset();
    const int32_t unit = open();
    ASSERT_EQ(layout(unit).result, XV_OK);
    auto extract = proc<XvExtractWaveProc>(XV_ORD_EXTRACT_WAVE);
    const fsys::path out = root_.path() / "out.wav";
    const std::string path = windowsPath(out);

    // An unreadable block ends the worker with the read error; zero-filled with flag 0x200.
    ASSERT_EQ(extract(session_, unit, 0, 100, 0, 0, 0, path.c_str(), 0), XV_STARTED);
    // A second start while the worker runs is refused.
    EXPECT_EQ(extract(session_, unit, 0, 100, 0, 0, 0, path.c_str(), 0), XV_ERR_RUNNING);
    EXPECT_EQ(finish(), XV_ERR_COMMAND);
    // The failed worker leaves no file behind.
    EXPECT_FALSE(fsys::exists(out));
    ASSERT_EQ(extract(session_, unit, 0, 100, 0, 0, 0, path.c_str(), XV_FLAG_ZERO_UNREADABLE),
              XV_STARTED);
    EXPECT_EQ(finish(), XV_OK);
    const std::string file = ::vexa::testing::readFile(out);
    ASSERT_EQ(file.size(), 44u + 100 * kRaw);
    // The whole 16-block read holding block 40 (blocks 32 to 47) comes out as zeros; every other
    // block is kept.
    EXPECT_EQ(file.substr(44 + 32 * kRaw, 16 * kRaw), std::string(16 * kRaw, '\0'));

    // Abort: the worker ends with 81 and leaves the file there as it was (only a finished file
    // replaces it), and no other file beside it.
    const auto entries = [&] {
        // Counts the entries in the root, so any file left beside the output would show.
        return std::distance(fsys::directory_iterator(root_.path()), fsys::directory_iterator());
    };
    const auto before = entries();
    const auto untouched = [&] {
        EXPECT_EQ(::vexa::testing::readFile(out), file);
        EXPECT_EQ(entries(), before);
    };
    ASSERT_EQ(extract(session_, unit, 100, 2800, 0, 0, 0, path.c_str(), 0), XV_STARTED);
    int32_t done, total;
    // A progress call with 1 as the second argument is followed by XV_ABORTED.
    proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 1, &done, &total);
    EXPECT_EQ(finish(), XV_ABORTED);
    untouched();

    // A block outside every track, and a file that cannot be created.
    ASSERT_EQ(extract(session_, unit, 5000, 10, 0, 0, 0, path.c_str(), 0), XV_STARTED);
    // Block 5000 lies past the 3000-block track. The worker starts and then ends with
    // XV_ERR_BAD_TRACK.
    EXPECT_EQ(finish(), XV_ERR_BAD_TRACK);
    untouched();
    const std::string missing = windowsPath(root_.path() / "no" / "such" / "dir.wav");
    // A folder that does not exist is refused at once, with no worker started.
    EXPECT_EQ(extract(session_, unit, 0, 10, 0, 0, 0, missing.c_str(), 0), XV_ERR_OUTPUT);

    // The disc taken out in the middle: the read error, no file.
    ASSERT_EQ(extract(session_, unit, 0, 2900, 0, 0, 0, path.c_str(), 0), XV_STARTED);
    // The 2900-block run leaves time to eject the disc mid-way; any negative result passes.
    ASSERT_TRUE(vdrive::ejectDisc("E").ok());
    EXPECT_LT(finish(), 0);
    untouched();
}

// A unit of another make in slot E, with an audio disc of `blocks` written at once.
vdrive::UnitConfig otherMake(const char* vendor, const char* product, scsi::Bus bus) {
    vdrive::UnitConfig c = recorder();
    c.vendor = vendor;
    c.product = product;
    c.bus = bus;
    c.capabilitiesPage = false;
    return c;
}

// Writes `blocks` of generated audio as one closed session and returns the PCM. The drive is gone
// when the function returns.
Bytes writeAudioDisc(const vdrive::UnitConfig& config, uint32_t blocks) {
    const Bytes pcm = vdrive::testing::audioBlocks(blocks, 5);
    auto drive = vdrive::testing::makeDrive(Media::kCdr74, config);
    drive->settle();
    writeSession(
        *drive,
        {{0, blocks,
          [&](uint32_t i) { return Bytes(pcm.begin() + i * kRaw, pcm.begin() + (i + 1) * kRaw); }}},
        Closing::kSessionClosedDisc);
    return pcm;
}

// Copies `count` blocks of `size` bytes, starting at block `block`.
Bytes slice(const Bytes& b, size_t block, size_t count, size_t size = kRaw) {
    return Bytes(b.begin() + long(block * size), b.begin() + long((block + count) * size));
}

TEST_P(DiscReading, RefusedReadCdDaFallsBackToRead10ForGood) {
    // Identified as a SCSI reader reading audio with vendor READ CD-DA, which it refuses.
    const Bytes pcm = writeAudioDisc(otherMake("PLEXTOR", "CD-ROM PX-40", scsi::Bus::kScsi), 200);
    const int32_t unit = open("PLEXTOR");
    // The unit starts out reading audio with 0xD8.
    EXPECT_EQ(Engine::instance().unit(unit).audioReadOpcode, 0xD8);
    ASSERT_EQ(layout(unit).result, XV_OK);
    Bytes buffer(16 * kRaw);
    EXPECT_EQ(proc<XvOpenTrackReadProc>(XV_ORD_OPEN_TRACK_READ)(session_, unit, 0, 0x80000000),
              XV_OK);
    ASSERT_EQ(proc<XvReadBlocksProc>(XV_ORD_READ_BLOCKS)(session_, unit, 0, 32, 16, buffer.data()),
              XV_OK);
    EXPECT_EQ(buffer, slice(pcm, 32, 16));
    // The data came back right and the opcode is now 0x28, so the fallback happened inside the
    // read.
    EXPECT_EQ(Engine::instance().unit(unit).audioReadOpcode, 0x28);
    EXPECT_EQ(proc<XvCloseTrackReadProc>(XV_ORD_CLOSE_TRACK_READ)(session_, unit, 0, 0), XV_OK);

    // A later session reads with READ(10) from the start.
    const int32_t later = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    // A new session with a fresh layout still reads with 0x28; the fallback stays on the unit.
    sessions_.push_back(later);
    session_ = later;
    ASSERT_EQ(layout(unit).result, XV_OK);
    EXPECT_EQ(proc<XvOpenTrackReadProc>(XV_ORD_OPEN_TRACK_READ)(later, unit, 0, 0x80000000), XV_OK);
    ASSERT_EQ(proc<XvReadBlocksProc>(XV_ORD_READ_BLOCKS)(later, unit, 0, 100, 16, buffer.data()),
              XV_OK);
    EXPECT_EQ(buffer, slice(pcm, 100, 16));
    EXPECT_EQ(Engine::instance().unit(unit).audioReadOpcode, 0x28);
}

TEST_P(DiscReading, ModeSense6PathSetsTheAudioBlockLength) {
    // READ(10) for audio; MODE SENSE(10) refused, so the block length goes through MODE SENSE(6).
    vdrive::UnitConfig config = otherMake("TOSHIBA", "CD-ROM XM-6", scsi::Bus::kScsi);
    const Bytes pcm = writeAudioDisc(config, 100);
    // Changed after the disc is written and saved for unit E, so the engine meets a unit that
    // refuses MODE SENSE(10).
    config.modeSense10 = false;
    ASSERT_TRUE(vdrive::saveConfig(vdrive::UnitPaths::of("E"), config));
    const int32_t unit = open("TOSHIBA");
    EXPECT_EQ(Engine::instance().unit(unit).audioReadOpcode, 0x28);
    ASSERT_EQ(layout(unit).result, XV_OK);
    Bytes buffer(4 * kRaw);
    auto read = proc<XvReadBlocksProc>(XV_ORD_READ_BLOCKS);
    // Before the track is opened, the block length is still 2048.
    EXPECT_LT(read(session_, unit, 0, 10, 4, buffer.data()), 0);  // still 2048-byte blocks
    EXPECT_EQ(proc<XvOpenTrackReadProc>(XV_ORD_OPEN_TRACK_READ)(session_, unit, 0, 0x80000000),
              XV_OK);
    ASSERT_EQ(read(session_, unit, 0, 10, 4, buffer.data()), XV_OK);
    EXPECT_EQ(buffer, slice(pcm, 10, 4));
    EXPECT_EQ(proc<XvCloseTrackReadProc>(XV_ORD_CLOSE_TRACK_READ)(session_, unit, 0, 0), XV_OK);
    // After closing, the block length is 2048 again.
    EXPECT_LT(read(session_, unit, 0, 10, 4, buffer.data()), 0);
}

TEST_P(DiscReading, C2FaultShowsItsBitsAndIsZeroFilledInExtraction) {
    vdrive::UnitConfig config = recorder();
    // Block 40 reads with its C2 bytes set to 0x5A.
    config.faults = {{40, vdrive::FaultKind::kC2, 0x5A}};
    const Bytes pcm = writeAudioDisc(config, 100);
    const int32_t unit = open();
    ASSERT_EQ(layout(unit).result, XV_OK);
    // Each block is 2648 bytes: 2352 of audio, 294 C2 bytes, the block error byte at 2646, and one
    // more byte.
    Bytes buffer(2 * 2648);
    ASSERT_EQ(
        proc<XvReadBlocksC2Proc>(XV_ORD_READ_BLOCKS_C2)(session_, unit, 0, 39, 2, buffer.data()),
        XV_OK);
    EXPECT_EQ(slice(buffer, 0, 1, 2352), slice(pcm, 39, 1));
    // Block 39 is clean: all 296 bytes after its audio are zero.
    EXPECT_EQ(Bytes(buffer.begin() + 2352, buffer.begin() + 2648), Bytes(296, 0));
    EXPECT_EQ(Bytes(buffer.begin() + 2648 + 2352, buffer.begin() + 2648 + 2646), Bytes(294, 0x5A));
    EXPECT_EQ(buffer[2648 + 2646], 0x5A);  // block error byte
    Bytes plain(kRaw);
    // A plain read of block 40 fails.
    EXPECT_EQ(proc<XvReadBlocksProc>(XV_ORD_READ_BLOCKS)(session_, unit, 0, 40, 1, plain.data()),
              XV_ERR_COMMAND);

    const fsys::path out = root_.path() / "c2.wav";
    ASSERT_EQ(
        proc<XvExtractWaveProc>(XV_ORD_EXTRACT_WAVE)(
            session_, unit, 0, 100, 0, 0, 0, windowsPath(out).c_str(), XV_FLAG_ZERO_UNREADABLE),
        XV_STARTED);
    EXPECT_EQ(finish(), XV_OK);
    const std::string file = ::vexa::testing::readFile(out);
    ASSERT_EQ(file.size(), 44 + 100 * kRaw);
    // The zero flag zeroes blocks 32 to 47, as with a read error, and keeps the 32 blocks before
    // them.
    EXPECT_EQ(file.substr(44 + 32 * kRaw, 16 * kRaw), std::string(16 * kRaw, '\0'));
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 32 * kRaw, file.begin() + 44,
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_P(DiscReading, VendorSetUnitReadsBcdTablesAndBlankDiscsBySense) {
    vdrive::UnitConfig config = otherMake("RIVALTA", "RV-R2", scsi::Bus::kScsi);
    // This personality reports a blank disc through sense data, which gives kind 187 and 333000
    // free blocks.
    config.personality = vdrive::Personality::kV2300;
    addRecorder(config);
    ASSERT_TRUE(vdrive::insertBlank("E", Media::kCdr74).ok());
    int32_t unit = open("RIVALTA");
    LayoutResult r = layout(unit);
    ASSERT_EQ(r.result, XV_OK);
    EXPECT_EQ(r.kind, 187);
    EXPECT_EQ(r.media, 5);
    EXPECT_EQ(r.tracks, 1);
    EXPECT_EQ(r.free, 333000);
    closeEngine();

    // Its full table of contents gives times in BCD.
    pressInto("E", pressImage(root_.path() / "image", {{"AUDIO", 1, 1234, 0, audio(1)},
                                                       {"AUDIO", 1, 3000, 150, audio(2)}}));
    unit = open("RIVALTA");
    r = layout(unit);
    ASSERT_EQ(r.result, XV_OK);
    EXPECT_EQ(r.kind, 161);
    // 1234 blocks, a 150-block pregap, then 3000 blocks, so the end is 4384 and track 1 starts at
    // 1384. Track 0's length takes in the pregap after it.
    EXPECT_EQ(r.end, 1234 + 150 + 3000);
    EXPECT_EQ(trackInfo(1).start, 1234 + 150);
    EXPECT_EQ(trackInfo(0).length, 1234 + 150);
}

TEST_P(DiscReading, ConsoleIdentifierIsASettingOfOurs) {
    // Its first 11 characters equal those of "VEXA CONSOLE SYSTEM", so that setting matches this
    // text.
    const std::string other = "VEXA CONSOL";
    struct Case {
        const char* setting;  // null: the default
        const std::string* onDisc;
        int32_t kind;
    } cases[] = {
        {nullptr, &kConsole, 182},
        {"VEXA CONSOLE SYSTEM", &other, 182},  // the first 11 characters count
        {"VEXA CONSOL", &kConsole, 177},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.onDisc);
        ::vexa::testing::TempRoot root(::vexa::testing::TempRoot::kInitialised);
        if (c.setting) {
            // The setting is written before the engine starts. The row without one uses the
            // default, which matches kConsole.
            ASSERT_EQ(reg::writeString(reg::kLocalMachine, "Software\\Vexa\\Xv", "ConsoleSystemId",
                                       c.setting),
                      reg::kSuccess);
        }
        pressed(root.path() / "image", {{"MODE2/2352", 1, 400, 0, data(2, 16, *c.onDisc, 8)},
                                        {"AUDIO", 1, 300, 150, audio(5)}});
        const int32_t unit = open();
        // A setting that fails to match makes the disc read as 177, the pressed mixed kind.
        EXPECT_EQ(layout(unit).kind, c.kind);
        closeEngine();
    }
}

TEST_P(DiscReading, ReadOnlyModelReadsRunOutBlocksWithRead10) {
    // The model answers READ(10) on run-out blocks and refuses READ CD there.
    vdrive::UnitConfig config = recorder();
    // The product name selects the read-only model.
    config.product = "VIRTUAL CD-ROM";
    auto drive = vdrive::testing::makeDrive(Media::kCdr74, config);
    drive->settle();
    writeSession(*drive, {{8, 300, nullptr}}, Closing::kSessionClosedDisc);
    drive.reset();
    // From here on the unit answers READ(10) on run-out blocks and refuses READ CD there.
    config.runOutByRead10 = true;
    ASSERT_TRUE(vdrive::saveConfig(vdrive::UnitPaths::of("E"), config));
    const int32_t unit = open("VEXA VIRTUAL CD-ROM");
    const LayoutResult r = layout(unit);
    ASSERT_EQ(r.result, XV_OK);
    EXPECT_EQ(r.kind, 211);
    // No READ CD was refused on the way.
    uint8_t cdb[12] = {}, sense[14] = {};
    // The last command that left sense data is not READ CD (0xBE).
    proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session_, unit, cdb, sense);
    EXPECT_NE(cdb[0], 0xBE);

    // Named as another model, it is asked with READ CD, which it refuses: the block then
    // counts as a run-out block all the same.
    ASSERT_EQ(reg::writeString(reg::kLocalMachine, "Software\\Vexa\\Xv", "RunOutRead10Model",
                               "SOME OTHER MODEL"),
              reg::kSuccess);
    // Another model named in the registry makes the engine probe with READ CD, yet the kind stays
    // 211.
    EXPECT_EQ(layout(unit).kind, 211);
    proc<XvGetLastSenseProc>(XV_ORD_GET_LAST_SENSE)(session_, unit, cdb, sense);
    EXPECT_EQ(cdb[0], 0xBE);
    EXPECT_EQ(cdb[9], 0xF8);
    // The refused READ CD left additional sense code 0x64 in byte 12.
    EXPECT_EQ(sense[12], 0x64);
}

// Two audio tracks written in disc at once by the recorder: 300 blocks, then a pregap of
// two seconds and 400 blocks.
void writeDiscAtOnce(Drive& d) {
    // Each entry is 0x01, track, index, two zeros, then the time of lba + 150 as minute, second
    // and frame. For example, lba 450 is frame 600, which is 00:08:00.
    auto entry = [](uint8_t track, uint8_t index, int32_t lba) {
        const int32_t f = lba + 150;
        return std::array<uint8_t, 8>{
            0x01, track, index, 0, 0, uint8_t(f / 4500), uint8_t(f / 75 % 60), uint8_t(f % 75)};
    };
    Bytes cue;
    // Lead-in and track 1 index 0 at -150, track 1 at 0, track 2's pregap from 300 and its data
    // from 450, and the lead-out at 850.
    for (const auto& e : {entry(0, 0, -150), entry(1, 0, -150), entry(1, 1, 0), entry(2, 0, 300),
                          entry(2, 1, 450), entry(0xAA, 1, 850)}) {
        cue.insert(cue.end(), e.begin(), e.end());
    }
    // Write type 2 with block type 0, then SEND CUE SHEET (0x5D) with the sheet's size in byte 8.
    d.setWriteParameters(2, 0, false, false);
    ASSERT_TRUE(isGood(d.out({0x5D, 0, 0, 0, 0, 0, 0, 0, uint8_t(cue.size()), 0}, cue)));
    const Bytes audioData = vdrive::testing::audioBlocks(700, 3);
    for (int32_t lba = -150; lba < 850; ++lba) {
        // Blocks before 0 and from 300 to 449 are silence. From 450 on, lba - 150 skips the
        // pregap, so generated block 300 lands at 450.
        const bool silence = lba < 0 || (lba >= 300 && lba < 450);
        const size_t from = size_t(lba < 300 ? lba : lba - 150) * kRaw;
        const Bytes block = silence ? Bytes(kRaw, 0) : slice(audioData, from / kRaw, 1);
        ASSERT_TRUE(isGood(d.write(lba, 1, block)));
    }
    // 0x35 with byte 1 set to 0x02 ends the write.
    ASSERT_TRUE(isGood(d.run({0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0})));
}

TEST_P(DiscReading, PregapWrittenInDiscAtOnceIsMeasuredAs150) {
    auto drive = vdrive::testing::makeDrive(Media::kCdr74, recorder());
    drive->settle();
    writeDiscAtOnce(*drive);
    drive.reset();
    const int32_t unit = open();
    // Flag 0x02 makes the layout read measure pregaps.
    const LayoutResult r = layout(unit, 0x02);
    ASSERT_EQ(r.result, XV_OK);
    EXPECT_EQ(r.kind, 161);
    EXPECT_EQ(r.tracks, 2);
    EXPECT_EQ(trackInfo(1).start, 450);
    // The last track reports -150 as its pregap.
    EXPECT_EQ(trackInfo(1).pregap, -150);
}

// A global, so the captureless hook lambda can count its calls.
std::atomic<int> gPumped{0};

TEST_P(DiscReading, PregapOfTwoSecondsIsMeasuredAs150WithTheHostsMessagesHandled) {
    addRecorder();
    pressInto("E", pressImage(root_.path() / "image",
                              {{"AUDIO", 1, 900, 0, audio(1)}, {"AUDIO", 1, 600, 150, audio(2)}}));
    const int32_t unit = open();
    auto setHook = proc<XvSetMessageHookProc>(XV_ORD_SET_MESSAGE_HOOK);
    gPumped = 0;
    // The hook runs during the measured layout read and is cleared before the checks.
    ASSERT_EQ(setHook([] { ++gPumped; }), XV_OK);
    const LayoutResult r = layout(unit, 0x02);
    setHook(nullptr);
    ASSERT_EQ(r.result, XV_OK);
    EXPECT_EQ(trackInfo(0).pregap, 150);
    EXPECT_EQ(trackInfo(1).pregap, -150);
    EXPECT_GT(gPumped, 0);
    // Without the flag the pregap table keeps what the table of contents gives.
    ASSERT_EQ(layout(unit).result, XV_OK);
    // Without flag 0x02, track 1 keeps the 0 from the table of contents.
    EXPECT_EQ(trackInfo(1).pregap, 0);
}

TEST_P(DiscReading, UnreadableLastTwoBlocksAreZerosWithUnitResult10001) {
    vdrive::UnitConfig config = recorder();
    // Block 99 of the 100-block track answers with a read error.
    config.faults = {{99, vdrive::FaultKind::kReadError}};
    const Bytes pcm = writeAudioDisc(config, 100);
    const int32_t unit = open();
    ASSERT_EQ(layout(unit).result, XV_OK);
    const fsys::path out = root_.path() / "tail.wav";
    ASSERT_EQ(proc<XvExtractWaveProc>(XV_ORD_EXTRACT_WAVE)(session_, unit, 0, 100, 0, 0, 0,
                                                           windowsPath(out).c_str(), 0),
              XV_STARTED);
    // Even without the zero flag the worker ends with XV_OK, and the unit's progress reports
    // XV_ZERO_FILLED.
    EXPECT_EQ(finish(), XV_OK);
    int32_t done = 0, total = 0;
    EXPECT_EQ(proc<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS)(session_, unit, &done, &total),
              XV_ZERO_FILLED);
    const std::string file = ::vexa::testing::readFile(out);
    ASSERT_EQ(file.size(), 44 + 100 * kRaw);
    // Blocks 98 and 99 are zeros, and the 98 blocks before them match.
    EXPECT_EQ(file.substr(44 + 98 * kRaw), std::string(2 * kRaw, '\0'));
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 98 * kRaw, file.begin() + 44,
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_P(DiscReading, DataBlocksOnEveryReadPath) {
    // READ(10) with MODE SELECT on the house's units; READ CD (user data, or subheader and
    // data of mode 2) on a reader with READ CD.
    const std::vector<ImageTrack> image = {
        {"MODE1/2352", 1, 300, 0,
         [](int32_t i) { return dataBlock(1, "block" + std::to_string(i), 100); }},
        {"MODE2/2352", 2, 300, 150,
         [](int32_t i) { return dataBlock(2, "form" + std::to_string(i), 7); }},
    };
    struct Case {
        const char* vendor;
        const char* product;
        bool capabilities;
        const char* name;
    } cases[] = {
        {"VEXA", "VIRTUAL CD-RW", true, "VEXA VIRTUAL CD-RW"},
        {"ACME", "CD-RW 52X", true, "ACME CD-RW 52X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::vexa::testing::TempRoot root(::vexa::testing::TempRoot::kInitialised);
        vdrive::UnitConfig config = recorder();
        config.vendor = c.vendor;
        config.product = c.product;
        config.capabilitiesPage = c.capabilities;
        addRecorder(config);
        pressInto("E", pressImage(root.path() / "image", image));
        const int32_t unit = open(c.name);
        ASSERT_EQ(layout(unit).result, XV_OK);
        auto openRead = proc<XvOpenTrackReadProc>(XV_ORD_OPEN_TRACK_READ);
        auto read = proc<XvReadBlocksProc>(XV_ORD_READ_BLOCKS);
        auto closeRead = proc<XvCloseTrackReadProc>(XV_ORD_CLOSE_TRACK_READ);
        for (int32_t track : {0, 1}) {
            const Info t = trackInfo(track);
            ASSERT_EQ(t.mode, track + 1);  // the second session is CD-ROM XA
            // Both start at raw offset 16. Mode 1 gives 2048 user bytes; mode 2 gives its 8-byte
            // subheader plus 2328 bytes, 2336 in all.
            const size_t size = track == 0 ? 2048 : 2336;
            // Filled with 0xEE, so any byte the read failed to write would not match.
            Bytes blocks(3 * size, 0xEE);
            ASSERT_EQ(openRead(session_, unit, track, 0x80000000), XV_OK);
            ASSERT_EQ(read(session_, unit, track, t.start + 5, 3, blocks.data()), XV_OK);
            EXPECT_EQ(closeRead(session_, unit, track, 0), XV_OK);
            for (int32_t i = 0; i < 3; ++i) {
                const Bytes raw = image[size_t(track)].block(5 + i);
                EXPECT_EQ(slice(blocks, size_t(i), 1, size),
                          Bytes(raw.begin() + 16, raw.begin() + 16 + long(size)));
            }
        }
        // Track 2 does not exist and -1 is out of range. A count of 0 gives XV_ERR_INDEX.
        EXPECT_EQ(read(session_, unit, 2, 0, 1, nullptr), XV_ERR_BAD_TRACK);
        EXPECT_EQ(read(session_, unit, -1, 0, 1, nullptr), XV_ERR_BAD_TRACK);
        Bytes one(2048);
        EXPECT_EQ(read(session_, unit, 0, 0, 0, one.data()), XV_ERR_INDEX);
        closeEngine();
    }
}

TEST_P(DiscReading, ReadCdDaFallbackIsSeenByConcurrentSessions) {
    const Bytes pcm = writeAudioDisc(otherMake("PLEXTOR", "CD-ROM PX-40", scsi::Bus::kScsi), 400);
    const int32_t unit = open("PLEXTOR");
    ASSERT_EQ(layout(unit).result, XV_OK);
    // The second session reads its own layout before the threads start.
    const int32_t second = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    sessions_.push_back(second);
    int32_t tracks = 0;
    ASSERT_EQ(proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(second, unit, 0, nullptr, nullptr,
                                                                  &tracks, nullptr, nullptr,
                                                                  nullptr, nullptr, nullptr),
              XV_OK);
    std::atomic<int> good{0};
    // Each thread opens track 0 in its own session and reads ten 16-block chunks, counting those
    // that match the PCM.
    auto reader = [&](int32_t session, int32_t from) {
        Bytes buffer(16 * kRaw);
        proc<XvOpenTrackReadProc>(XV_ORD_OPEN_TRACK_READ)(session, unit, 0, 0x80000000);
        for (int32_t block = from; block < from + 160; block += 16) {
            if (proc<XvReadBlocksProc>(XV_ORD_READ_BLOCKS)(session, unit, 0, block, 16,
                                                           buffer.data()) == XV_OK &&
                buffer == slice(pcm, size_t(block), 16)) {
                ++good;
            }
        }
    };
    std::thread first(reader, session_, 0), other(reader, second, 200);
    first.join();
    other.join();
    // All 20 chunks match in both sessions, and the unit ends on 0x28.
    EXPECT_EQ(good, 20);
    EXPECT_EQ(Engine::instance().unit(unit).audioReadOpcode, 0x28);
}

// Runs the suite once on each transport, naming each instance after it.
INSTANTIATE_TEST_SUITE_P(Transports, DiscReading,
                         ::testing::Values(XV_TRANSPORT_HELPER, XV_TRANSPORT_ASPI),
                         [](const auto& info) {
                             return info.param == XV_TRANSPORT_ASPI ? "Aspi" : "Helper";
                         });

}  // namespace
}  // namespace vexa::xv
