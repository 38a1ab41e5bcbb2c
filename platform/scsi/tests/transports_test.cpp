// Both transports over the virtual recorders of the system root, as the engine finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/aspi/wnaspi32.h"
#include "platform/helper/tests/helper_client.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
// Bytes in one audio block. writeBlocks and audioBlocks size and step their buffers by it, so
// writeBlocks ignores any tail shorter than one block.
constexpr uint32_t kBlock = 2352;

// The parts of a standard 36-byte INQUIRY answer that the tests compare: vendor (bytes 8–15),
// product (bytes 16–31) and the peripheral device type.
struct Identity {
    std::string vendor, product;
    uint8_t deviceType;
};

// Needs at least 32 bytes. The strings keep their space padding, which is why expected products
// read like "CD-RW ATAPI     ". The device type is the low five bits of byte 0, so 0x05 gives 5.
Identity identityOf(const Bytes& inquiry) {
    return {std::string(inquiry.begin() + 8, inquiry.begin() + 16),
            std::string(inquiry.begin() + 16, inquiry.begin() + 32), uint8_t(inquiry[0] & 0x1F)};
}

// One command's ending as a transport reports it: good, CHECK CONDITION with the 14 sense
// bytes the transport hands back, or the unit's time-out.
struct Ending {
    // kOther is the default, so an Ending that no transport filled in (for example when AspiLink's
    // wait runs out) counts as neither good, check nor time-out.
    enum class Kind { kGood, kCheck, kTimeout, kOther } kind = Kind::kOther;
    // Zeroed by default. The tests read the response code at byte 0, the sense key in the low
    // nibble of byte 2, and ASC and ASCQ at bytes 12 and 13.
    std::array<uint8_t, 14> sense{};
};

// A way to run command blocks on the unit at an address, as the engine does with each
// transport.
class Link {
  public:
    virtual ~Link() = default;
    // direction is 0 for no data, 1 for data in from the unit and 2 for data out to it. data must
    // hold `length` bytes.
    virtual Ending run(scsi::Address at, const Bytes& cdb, uint8_t direction, uint8_t* data,
                       uint32_t length) = 0;
    // For commands with no data phase, such as TEST UNIT READY in settle or SYNCHRONIZE CACHE.
    Ending run(scsi::Address at, const Bytes& cdb) { return run(at, cdb, 0, nullptr, 0); }
};

// The helper device: the record's status and sense fields.
class HelperLink : public Link {
  public:
    // A failed open is not fatal here: it leaves a null device, which opened() reports, and each
    // test asserts that before sending anything.
    HelperLink() : device_(helper::open(helper::kDevicePathNt)) {}
    ~HelperLink() override { helper::close(device_); }
    bool opened() const { return device_ != nullptr; }
    using Link::run;
    Ending run(scsi::Address at, const Bytes& cdb, uint8_t direction, uint8_t* data,
               uint32_t length) override {
        // The status comes back from runCommand, but the sense is read separately from
        // helper::testing::lastSense. Both must be taken before another command runs.
        const uint32_t status = helper::testing::runCommand(device_, at.adapter, at.target, cdb,
                                                            direction, data, length);
        Ending e;
        // Good and time-out are the helper's own record codes, while check is the plain SCSI
        // status. Anything else becomes kOther.
        e.kind = status == helper::kRecordGood           ? Ending::Kind::kGood
                 : status == scsi::kStatusCheckCondition ? Ending::Kind::kCheck
                 : status == helper::kRecordTimeout      ? Ending::Kind::kTimeout
                                                         : Ending::Kind::kOther;
        // Copied whatever the ending was; only a kCheck ending is checked against it.
        e.sense = helper::testing::lastSense;
        return e;
    }

  private:
    helper::Device device_;
};

// The ASPI layer: the request's status, target status, adapter status and sense area.
class AspiLink : public Link {
  public:
    // If the library does not load or has no SendASPI32Command, send_ stays null and opened() is
    // false.
    AspiLink() : library_(module::load("WNASPI32.DLL")) {
        if (library_)
            send_ = reinterpret_cast<SendASPI32CommandFn>(
                module::byName(library_, "SendASPI32Command"));
    }
    ~AspiLink() override { module::unload(library_); }
    bool opened() const { return send_ != nullptr; }
    using Link::run;
    Ending run(scsi::Address at, const Bytes& cdb, uint8_t direction, uint8_t* data,
               uint32_t length) override {
        // A fresh event for each request. SRB_EVENT_NOTIFY in the flags has the layer set it when
        // the request completes.
        sync::Event done(true);
        // Value-initialised, so every field not set below is zero.
        AspiExecute r{};
        r.header.command = SC_EXEC_SCSI_CMD;
        r.header.adapter = at.adapter;
        // Direction 1 maps to SRB_DIR_IN, 2 to SRB_DIR_OUT and anything else to no direction bits.
        r.header.flags = uint8_t(SRB_EVENT_NOTIFY | (direction == 1   ? SRB_DIR_IN
                                                     : direction == 2 ? SRB_DIR_OUT
                                                                      : 0));
        r.target = at.target;
        r.buffer = data;
        r.bufferLength = length;
        r.senseLength = SENSE_LEN;
        r.cdbLength = uint8_t(cdb.size());
        // cdbLength tells the layer how many of these bytes count: 6, 10 or 12 in these tests.
        std::copy(cdb.begin(), cdb.end(), r.cdb);
        r.postEvent = &done;
        send_(&r);
        Ending e;
        // After 30 s with no completion, returns the default kOther ending with zeroed sense.
        if (!done.wait(30000)) return e;
        // A check condition and a time-out both come back as SS_ERR. They are told apart by the
        // target status or by the adapter status.
        const bool check =
            r.header.status == SS_ERR && r.targetStatus == scsi::kStatusCheckCondition;
        const bool timeout = r.header.status == SS_ERR && r.adapterStatus == HASTAT_COMMAND_TIMEOUT;
        e.kind = r.header.status == SS_COMP ? Ending::Kind::kGood
                 : check                    ? Ending::Kind::kCheck
                 : timeout                  ? Ending::Kind::kTimeout
                                            : Ending::Kind::kOther;
        std::copy_n(r.senseArea, SENSE_LEN, e.sense.begin());
        return e;
    }

  private:
    module::Handle library_;
    SendASPI32CommandFn send_ = nullptr;
};

// Builds a 10-byte CDB with the LBA big-endian in bytes 2–5 and the block count big-endian in
// bytes 7–8. For example, LBA -150 becomes FF FF FF 6A and count 16 becomes 00 10.
Bytes cdb10(uint8_t opcode, int32_t lba, uint16_t count) {
    Bytes cdb(10, 0);
    cdb[0] = opcode;
    // The cast to uint32_t stores a negative pregap LBA as its two's complement.
    for (int i = 0; i < 4; ++i) cdb[2 + i] = uint8_t(uint32_t(lba) >> (24 - 8 * i));
    cdb[7] = uint8_t(count >> 8), cdb[8] = uint8_t(count);
    return cdb;
}

::testing::AssertionResult isGood(const Ending& e) {
    // Returning an AssertionResult lets a failed ASSERT print the ending and the key/ASC/ASCQ, for
    // example "ending 1 sense 3/0C/09" for kCheck.
    if (e.kind == Ending::Kind::kGood) return ::testing::AssertionSuccess();
    char text[48];
    std::snprintf(text, sizeof text, "ending %d sense %X/%02X/%02X", int(e.kind), e.sense[2] & 0x0F,
                  e.sense[12], e.sense[13]);
    return ::testing::AssertionFailure() << text;
}

// Answers the unit attention of a new disc.
void settle(Link& link, scsi::Address at) {
    // Sends up to three TEST UNIT READY commands and stops at the first good one; the loop body is
    // empty because the condition does the work. If all three fail, nothing is reported here, and
    // the next command's assertion shows it.
    for (int i = 0; i < 3 && !isGood(link.run(at, {0, 0, 0, 0, 0, 0})); ++i) {
    }
}

// Page 5 as the unit has it, with the write type changed and audio blocks of 2352 bytes.
void selectWriteParameters(Link& link, scsi::Address at, uint8_t writeType) {
    // MODE SENSE(10) for page 5 with block descriptors off (0x08). Bytes 7–8 make the allocation
    // length 0x0100, which is 256.
    Bytes page(256);
    ASSERT_TRUE(isGood(link.run(at, {0x5A, 0x08, 0x05, 0, 0, 0, 0, 1, 0, 0}, 1, page.data(), 256)));
    // The 8-byte parameter header, plus the page's 2-byte header, plus the page length found at
    // byte 9. With a page length of 0x32, that gives 60 bytes.
    Bytes select(page.begin(), page.begin() + 8 + 2 + page[9]);
    // The header is sent back as zeros; only the page itself carries the settings.
    std::fill(select.begin(), select.begin() + 8, 0);
    // Keeps the top three bits of the page's third byte and puts writeType in the low bits: 1 for
    // track at once and 2 for session at once in these tests.
    select[8 + 2] = uint8_t((select[8 + 2] & 0xE0) | writeType);
    select[8 + 3] = 0;  // audio track
    select[8 + 4] = 0;  // 2352-byte blocks
    // MODE SELECT(10) with the PF bit set. The list length goes in byte 8 alone, so the selection
    // must stay under 256 bytes.
    ASSERT_TRUE(isGood(link.run(at, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(select.size()), 0}, 2,
                                select.data(), uint32_t(select.size()))));
}

// WRITE(10) of audio blocks from `lba` on, 16 blocks a command.
void writeBlocks(Link& link, scsi::Address at, int32_t lba, Bytes& data) {
    // Only whole blocks are counted. For example, 64 blocks go out as four commands of 16.
    const uint32_t blocks = uint32_t(data.size() / kBlock);
    for (uint32_t i = 0; i < blocks; i += 16) {
        // The last command carries what is left. For example, 182 blocks go out as eleven commands
        // of 16 and then one of 6.
        const uint16_t n = uint16_t(std::min(16u, blocks - i));
        ASSERT_TRUE(isGood(link.run(at, cdb10(0x2A, lba + int32_t(i), n), 2,
                                    data.data() + size_t(i) * kBlock, n * kBlock)))
            << "block " << lba + int32_t(i);
    }
}

// A fixed pattern for each seed. Because the block index is part of each byte, a block written or
// read at the wrong place gives different bytes, and different seeds give different data.
Bytes audioBlocks(uint32_t blocks, uint8_t seed) {
    Bytes b(size_t(blocks) * kBlock);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31 + i / kBlock + seed);
    return b;
}

// Concatenates the parts in the order given.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The sample data of a RIFF WAVE file (its "data" chunk); empty when there is none.
Bytes wavSamples(const std::filesystem::path& path) {
    // An unreadable file gives an empty buffer, the loop does not run, and the result is empty.
    std::ifstream in(path, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    // Chunks begin after the 12-byte RIFF header. Each has a 4-byte id and a 4-byte little-endian
    // size, and an odd size is followed by one pad byte. A "data" chunk that would run past the
    // end of the file is passed over.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = helper::testing::getLe32(&file[at + 4]);
        if (std::memcmp(&file[at], "data", 4) == 0 && at + 8 + size <= file.size())
            return Bytes(file.begin() + long(at + 8), file.begin() + long(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    return {};
}

// Runs a program found on PATH with its output discarded; its exit status, or -1.
int runProgram(const std::vector<std::string>& args) {
    process::Options options;
    options.out = process::Output::kDiscard;
    const int code = process::run(args, options).exitCode;
    // Any negative exit code is reported as -1.
    return code < 0 ? -1 : code;
}

// Each test starts on a fresh root with two virtual recorders holding blank 74-minute CD-R discs:
// the ATAPI unit "E" with the letter E, and a SCSI unit with no id or letter. The scans find them
// at adapter 0 and adapter 1, both at target 0.
class Transports : public ::testing::Test {
  protected:
    void SetUp() override {
        addUnit("E", 'E', scsi::Bus::kAtapi, "CD-RW ATAPI");
        // With an empty id, addUnit takes the unit's id from `added` to insert its disc.
        addUnit("", 0, scsi::Bus::kScsi, "CD-R SCSI");
        // A backend of this test's root (a backend keeps its units for the life of the process).
        scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
    }

    // A failed ASSERT here ends addUnit only; the failure is recorded, but the calling test keeps
    // running.
    void addUnit(const std::string& id, char letter, scsi::Bus bus, const std::string& product,
                 vdrive::UnderrunStyle underrun = vdrive::UnderrunStyle::kStandard) {
        vdrive::UnitConfig config;
        config.id = id;
        config.letter = letter;
        config.bus = bus;
        config.product = product;
        config.underrun = underrun;
        config.readyDelayMs = 0;
        std::string added;
        ASSERT_TRUE(vdrive::addUnit(config, &added).ok());
        ASSERT_TRUE(vdrive::insertBlank(added, vdrive::Media::kCdr74).ok());
    }

    // Where the bus put the unit with that id (after a unit was added).
    static scsi::Address addressOf(const std::string& id) {
        // Rescans so that units added after SetUp appear. If no unit has the id, a failure is
        // recorded and a default Address is returned.
        scsi::HostBus::instance().rescan();
        for (const scsi::BusUnit& u : scsi::HostBus::instance().units())
            if (u.info.id == id) return u.address;
        ADD_FAILURE() << "no unit " << id;
        return {};
    }

    // (adapter, target) -> identity, as each transport's scan finds the units.
    using Found = std::map<std::pair<int, int>, Identity>;

    Found scanThroughHelper(helper::Device device) {
        namespace en = helper::enumeration;
        // The answer is a 4-byte little-endian record count followed by records of en::kRecordSize
        // bytes, read at the en:: offsets.
        Bytes answer(en::kAnswerSize);
        EXPECT_TRUE(helper::control(device, helper::kCodesNt.enumerate, nullptr, 0, answer.data(),
                                    uint32_t(answer.size()), nullptr, nullptr));
        Found found;
        for (uint32_t i = 0; i < helper::testing::getLe32(answer.data()); ++i) {
            const uint8_t* r = &answer[4 + i * en::kRecordSize];
            // Each unit found should be marked identifiable with 'U'.
            EXPECT_EQ(r[en::kIdentifiable], 'U');
            Bytes inquiry(36);
            EXPECT_EQ(helper::testing::runCommand(device, r[en::kAdapter], r[en::kTarget],
                                                  {0x12, 0, 0, 0, 36, 0}, 1, inquiry.data(), 36),
                      helper::kRecordGood);
            found[{r[en::kAdapter], r[en::kTarget]}] = identityOf(inquiry);
            // Letters and buses are kept for the test to check after the scan.
            letters_[{r[en::kAdapter], r[en::kTarget]}] = char(r[en::kLetter]);
            buses_[{r[en::kAdapter], r[en::kTarget]}] = char(r[en::kBus]);
        }
        return found;
    }

    Found scanThroughAspi(SendASPI32CommandFn send, uint32_t supportInfo) {
        Found found;
        // The low byte of the support info is the number of adapters.
        for (uint8_t adapter = 0; adapter < (supportInfo & 0xFF); ++adapter) {
            AspiAdapterInquiry ha{};
            ha.header.command = SC_HA_INQUIRY;
            ha.header.adapter = adapter;
            EXPECT_EQ(send(&ha), uint32_t(SS_COMP));
            for (uint8_t target = 0; target < 8; ++target) {
                // Targets 0–7, skipping the adapter's own id.
                if (target == ha.adapterId) continue;
                Bytes inquiry(36);
                sync::Event done(true);
                AspiExecute r{};
                r.header.command = SC_EXEC_SCSI_CMD;
                r.header.adapter = adapter;
                r.header.flags = SRB_EVENT_NOTIFY | SRB_DIR_IN;
                r.target = target;
                r.buffer = inquiry.data();
                r.bufferLength = 36;
                r.senseLength = SENSE_LEN;
                r.cdbLength = 6;
                const uint8_t cdb[] = {0x12, 0, 0, 0, 36, 0};
                std::memcpy(r.cdb, cdb, sizeof cdb);
                r.postEvent = &done;
                send(&r);
                // A target counts as found only when its INQUIRY completes with SS_COMP.
                EXPECT_TRUE(done.wait(3000));
                if (r.header.status == SS_COMP) found[{adapter, target}] = identityOf(inquiry);
            }
        }
        return found;
    }

    vexa::testing::TempRoot root_;
    std::map<std::pair<int, int>, char> letters_, buses_;
};

TEST_F(Transports, BothFindAndIdentifyTheVirtualRecorders) {
    helper::Device device = helper::open(helper::kDevicePathNt);
    ASSERT_NE(device, nullptr);
    const Found byHelper = scanThroughHelper(device);
    helper::close(device);

    module::Handle aspi = module::load("WNASPI32.DLL");
    ASSERT_NE(aspi, nullptr);
    auto info =
        reinterpret_cast<GetASPI32SupportInfoFn>(module::byName(aspi, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendASPI32CommandFn>(module::byName(aspi, "SendASPI32Command"));
    const Found byAspi = scanThroughAspi(send, info());
    module::unload(aspi);

    ASSERT_EQ(byHelper.size(), 2u);
    EXPECT_EQ(byAspi.size(), byHelper.size());
    // These follow the fixture's units: the ATAPI unit is on adapter 0 and the SCSI unit on
    // adapter 1, both at target 0.
    const std::pair<int, int> atapi{0, 0}, scsiUnit{1, 0};
    for (const auto* found : {&byHelper, &byAspi}) {
        ASSERT_TRUE(found->count(atapi) && found->count(scsiUnit));
        EXPECT_EQ(found->at(atapi).product, "CD-RW ATAPI     ");
        EXPECT_EQ(found->at(scsiUnit).product, "CD-R SCSI       ");
        for (const auto& [address, identity] : *found) {
            EXPECT_EQ(identity.vendor, "VEXA    ");
            EXPECT_EQ(identity.deviceType, 5);
        }
    }
    EXPECT_EQ(letters_[atapi], 'E');
    // The helper reports a unit with no letter as a space.
    EXPECT_EQ(letters_[scsiUnit], ' ');  // no letter: a blank
    EXPECT_EQ(buses_[atapi], 'A');
    EXPECT_NE(buses_[scsiUnit], 'A');
}

TEST_F(Transports, AudioWrittenThroughTheHelperReadsBackThroughAspi) {
    // The fixture's ATAPI unit E.
    const scsi::Address e{0, 0, 0};
    const uint32_t blocks = 64;
    Bytes audio = audioBlocks(blocks, 0);
    {
        // The helper link is closed when this scope ends, before ASPI opens, so the read goes only
        // through the second transport.
        HelperLink link;
        ASSERT_TRUE(link.opened());
        settle(link, e);
        selectWriteParameters(link, e, 1);  // track at once
        writeBlocks(link, e, 0, audio);
        // SYNCHRONIZE CACHE, then CLOSE TRACK/SESSION with close function 2, which closes the
        // session.
        ASSERT_TRUE(isGood(link.run(e, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
        ASSERT_TRUE(isGood(link.run(e, {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0})));
    }

    AspiLink aspi;
    ASSERT_TRUE(aspi.opened());
    Bytes back(audio.size());
    // READ CD from LBA 0. Byte 8 holds the 64-block length, which fits in a single byte, and 0x10
    // in byte 9 asks for user data only.
    ASSERT_TRUE(isGood(aspi.run(e, {0xBE, 0, 0, 0, 0, 0, 0, 0, blocks, 0x10, 0, 0}, 1, back.data(),
                                uint32_t(back.size()))));
    EXPECT_TRUE(back == audio);
}

// Disc at once by hand: page 5, a cue sheet, then WRITE(10) from the first pause on. The
// export is read by an outside tool (bchunk) into one WAVE file per track.
TEST_F(Transports, DiscAtOnceThroughTheHelperExportsTheAudioWritten) {
    const scsi::Address e{0, 0, 0};
    HelperLink link;
    ASSERT_TRUE(link.opened());
    settle(link, e);
    selectWriteParameters(link, e, 2);  // session at once
    // One 8-byte cue sheet entry: control/ADR 0x01, track, index, two zero bytes, then the MSF of
    // lba+150. For example, LBA 300 gives 450, which is 00:06:00, and LBA 850 gives 1000, which is
    // 00:13:25.
    auto entry = [](uint8_t track, uint8_t index, int32_t lba) {
        const int32_t a = lba + 150;
        return Bytes{0x01,           track, index, 0, 0, uint8_t(a / 4500), uint8_t(a / 75 % 60),
                     uint8_t(a % 75)};
    };
    // Track 1: 300 blocks after a silent pause; track 2: 400 blocks after a pause with sound.
    Bytes cue = join({entry(0, 0, -150), entry(1, 0, -150), entry(1, 1, 0), entry(2, 0, 300),
                      entry(2, 1, 450), entry(0xAA, 1, 850)});
    // SEND CUE SHEET with its length in byte 8. These six entries make 48 bytes.
    ASSERT_TRUE(isGood(link.run(e, {0x5D, 0, 0, 0, 0, 0, 0, 0, uint8_t(cue.size()), 0}, 2,
                                cue.data(), uint32_t(cue.size()))));
    const Bytes track1 = audioBlocks(300, 1), pause2 = audioBlocks(150, 2),
                track2 = audioBlocks(400, 3);
    // 150 + 300 + 150 + 400 blocks make 1000 blocks written from LBA -150, so track 2 ends at 849,
    // just before the lead-out at 850.
    Bytes disc = join({Bytes(150 * kBlock, 0), track1, pause2, track2});
    writeBlocks(link, e, -150, disc);
    ASSERT_TRUE(isGood(link.run(e, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));

    const std::filesystem::path cueFile = root_.path() / "disc.cue";
    // Exports the disc of unit E as the cue file given, with its image at disc.bin beside it,
    // which the test reads below.
    const vdrive::Status exported = vdrive::exportDisc("E", cueFile);
    ASSERT_TRUE(exported.ok()) << exported.message;
    ASSERT_EQ(runProgram({"bchunk", "-w", (root_.path() / "disc.bin").string(), cueFile.string(),
                          (root_.path() / "track").string()}),
              0);
    // The image holds the second pause too; a track's WAVE file runs from its index 1 to the
    // next track's first index.
    std::ifstream bin(root_.path() / "disc.bin", std::ios::binary);
    // The image starts at track 1's index 1, so the silent first pregap is not in it.
    EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(bin), {}) == join({track1, pause2, track2}));
    EXPECT_TRUE(wavSamples(root_.path() / "track01.wav") == track1);
    EXPECT_TRUE(wavSamples(root_.path() / "track02.wav") == track2);
}

// Each case runs on a new unit with a fault at 40, which lies inside blocks 32–47 of the second
// write command after 32 good blocks.
TEST_F(Transports, EveryFaultShowsItsSenseThroughBothTransports) {
    using vdrive::FaultKind;
    using vdrive::UnderrunStyle;
    using K = Ending::Kind;
    struct Case {
        const char* what;
        FaultKind kind;
        UnderrunStyle style;
        K ending;
        uint8_t key, asc, ascq;
    };
    // The underrun cases differ only in the unit's underrun style, and each style reports its own
    // sense.
    const Case cases[] = {
        {"underrun", FaultKind::kUnderrun, UnderrunStyle::kStandard, K::kCheck, 3, 0x0C, 0x09},
        {"underrun of family 1700", FaultKind::kUnderrun, UnderrunStyle::kFamily1700, K::kCheck, 5,
         0x21, 0},
        {"underrun of family 2300", FaultKind::kUnderrun, UnderrunStyle::kFamily2300, K::kCheck, 3,
         0xBA, 0},
        {"write error", FaultKind::kWriteError, UnderrunStyle::kStandard, K::kCheck, 3, 0x0C, 0},
        {"medium error", FaultKind::kReadError, UnderrunStyle::kStandard, K::kCheck, 3, 0x11, 0},
        {"time-out", FaultKind::kTimeout, UnderrunStyle::kStandard, K::kTimeout, 0, 0, 0},
    };
    HelperLink helperLink;
    AspiLink aspiLink;
    ASSERT_TRUE(helperLink.opened() && aspiLink.opened());
    const std::pair<const char*, Link*> links[] = {{"helper", &helperLink}, {"aspi", &aspiLink}};
    // Every case and link pair gets a unit of its own, with ids G, H and so on, so no fault or
    // disc carries over.
    char letter = 'G';
    for (const Case& c : cases) {
        for (const auto& [name, link] : links) {
            SCOPED_TRACE(std::string(c.what) + " through " + name);
            const std::string id(1, letter++);
            addUnit(id, id[0], scsi::Bus::kAtapi, "FAULTY", c.style);
            ASSERT_TRUE(vdrive::addFault(id, {40, c.kind}).ok());
            const scsi::Address at = addressOf(id);
            settle(*link, at);
            selectWriteParameters(*link, at, 1);  // track at once
            Bytes first = audioBlocks(32, 1), faulty = audioBlocks(16, 2);
            writeBlocks(*link, at, 0, first);
            Ending ending;
            // For a read error the faulty blocks must first be written and flushed. The fault then
            // shows on the READ CD of LBA 32 (bytes 2–5) for 16 blocks.
            if (c.kind == FaultKind::kReadError) {
                writeBlocks(*link, at, 32, faulty);
                ASSERT_TRUE(isGood(link->run(at, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
                ending = link->run(at, {0xBE, 0, 0, 0, 0, 32, 0, 0, 16, 0x10, 0, 0}, 1,
                                   faulty.data(), uint32_t(faulty.size()));
            } else {
                ending =
                    link->run(at, cdb10(0x2A, 32, 16), 2, faulty.data(), uint32_t(faulty.size()));
            }
            EXPECT_EQ(ending.kind, c.ending);
            // A time-out has no sense to compare.
            if (c.ending != K::kCheck) continue;
            EXPECT_EQ(ending.sense[0], 0x70);
            EXPECT_EQ(ending.sense[2] & 0x0F, c.key);
            EXPECT_EQ(ending.sense[12], c.asc);
            EXPECT_EQ(ending.sense[13], c.ascq);
        }
    }
}

// A disc-at-once session of one 300-block audio track after a silent first pregap.
Bytes oneTrackCueSheet() {
    auto entry = [](uint8_t track, uint8_t index, int32_t lba) {
        const int32_t a = lba + 150;
        return Bytes{0x01,           track, index, 0, 0, uint8_t(a / 4500), uint8_t(a / 75 % 60),
                     uint8_t(a % 75)};
    };
    // The lead-in entry, track 1's index 0 at -150, its index 1 at 0, and the lead-out at 300.
    // That makes 32 bytes.
    return join({entry(0, 0, -150), entry(1, 0, -150), entry(1, 1, 0), entry(0xAA, 1, 300)});
}

// The cue sheet's length goes in byte 8 alone, so it must stay under 256 bytes.
Ending sendCueSheet(Link& link, scsi::Address at, Bytes cue) {
    return link.run(at, {0x5D, 0, 0, 0, 0, 0, 0, 0, uint8_t(cue.size()), 0}, 2, cue.data(),
                    uint32_t(cue.size()));
}

const Bytes kSynchronizeCache = {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// A session that ends before its cue sheet's last block fails where the host closes it, with
// a sense no host may pass over (not 5/2C/00, 2/04/xx or 5/24/00), keeps nothing, and leaves
// the unit free for the next recording.
TEST_F(Transports, CutShortDiscAtOnceSessionFailsAndFreesTheUnit) {
    HelperLink helperLink;
    AspiLink aspiLink;
    ASSERT_TRUE(helperLink.opened() && aspiLink.opened());
    const std::pair<const char*, Link*> links[] = {{"helper", &helperLink}, {"aspi", &aspiLink}};
    // In both cases the host stops after block 47, far short of the cue sheet's lead-out at 300.
    struct Case {
        const char* what;
        bool writeTimesOut;  // else the host stops sending (an abort)
    } cases[] = {{"abort", false}, {"write time-out", true}};
    char letter = 'G';
    for (const Case& c : cases) {
        for (const auto& [name, link] : links) {
            SCOPED_TRACE(std::string(c.what) + " through " + name);
            const std::string id(1, letter++);
            addUnit(id, id[0], scsi::Bus::kAtapi, "CD-R");
            if (c.writeTimesOut)
                ASSERT_TRUE(vdrive::addFault(id, {40, vdrive::FaultKind::kTimeout}).ok());
            const scsi::Address at = addressOf(id);
            settle(*link, at);
            selectWriteParameters(*link, at, 2);
            ASSERT_TRUE(isGood(sendCueSheet(*link, at, oneTrackCueSheet())));
            // 150 silent pregap blocks plus 32 audio blocks, written from -150, reach block 31.
            // The 16 blocks below then reach block 47.
            Bytes start = join({Bytes(150 * kBlock, 0), audioBlocks(32, 1)});
            writeBlocks(*link, at, -150, start);
            Bytes more = audioBlocks(16, 2);
            const Ending write =
                link->run(at, cdb10(0x2A, 32, 16), 2, more.data(), uint32_t(more.size()));
            EXPECT_EQ(write.kind, c.writeTimesOut ? Ending::Kind::kTimeout : Ending::Kind::kGood);

            // SYNCHRONIZE CACHE is where the host closes the session, so the failure must show
            // here as 3/0C/09.
            const Ending closed = link->run(at, kSynchronizeCache);
            ASSERT_EQ(closed.kind, Ending::Kind::kCheck);
            EXPECT_EQ(closed.sense[2] & 0x0F, 3);
            EXPECT_EQ(closed.sense[12], 0x0C);
            EXPECT_EQ(closed.sense[13], 0x09);
            vdrive::Disc disc;
            ASSERT_TRUE(vdrive::readDisc(id, &disc).ok());
            EXPECT_TRUE(disc.tracks.empty()) << "nothing of the failed session is kept";

            // The unit is free: a track at once is a track of its own, closed and kept.
            selectWriteParameters(*link, at, 1);
            Bytes track = audioBlocks(16, 3);
            writeBlocks(*link, at, 0, track);
            ASSERT_TRUE(isGood(link->run(at, kSynchronizeCache)));
            ASSERT_TRUE(vdrive::readDisc(id, &disc).ok());
            ASSERT_EQ(disc.tracks.size(), 1u);
            EXPECT_EQ(disc.tracks[0].start, 0);
            EXPECT_EQ(disc.tracks[0].length, 16);
            // START STOP UNIT with 2 in byte 4, which asks the unit to eject.
            EXPECT_TRUE(isGood(link->run(at, {0x1B, 0, 0, 0, 2, 0}))) << "the tray opens";
        }
    }
}

// Runs `vexa` with the arguments; its exit status.
int vexaTool(const std::vector<std::string>& args) {
    // The vexa program from the test binaries' directory, with its output discarded by runProgram.
    std::vector<std::string> argv{(testing::binDir() / "vexa").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

// Families 1000, 1010, 1050, 1100, 1500, 2100-2102 and 2701 take the next writable address of
// a blank disc in session-at-once mode for the first track's start and begin the cue sheet 150
// blocks earlier, as their drives answer the start. A unit that `vexa vdrive add` makes in
// their likeness answers so and records such a session.
TEST_F(Transports, Family1100UnitWritesDiscAtOnce) {
    HelperLink helperLink;
    AspiLink aspiLink;
    ASSERT_TRUE(helperLink.opened() && aspiLink.opened());
    const std::pair<const char*, Link*> links[] = {{"helper", &helperLink}, {"aspi", &aspiLink}};
    char letter = 'H';
    for (const auto& [name, link] : links) {
        SCOPED_TRACE(name);
        const std::string id(1, letter++);
        ASSERT_EQ(vexaTool({"vdrive", "add", id, "--vendor", "ISOTRON", "--product", "IS-CDR1",
                            "--bus", "scsi", "--ready-delay-ms", "0"}),
                  0);
        ASSERT_EQ(vexaTool({"vdrive", "insert", id, "--blank", "cdr74"}), 0);
        const scsi::Address at = addressOf(id);
        settle(*link, at);
        selectWriteParameters(*link, at, 2);
        Bytes info(28);
        // READ TRACK INFORMATION addressed by track number (byte 1 = 1) for track 0xFF. Bytes
        // 12–15 of the answer hold the next writable address.
        ASSERT_TRUE(
            isGood(link->run(at, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 1, info.data(), 28)));
        const int32_t nwa =
            int32_t(uint32_t(info[12]) << 24 | info[13] << 16 | info[14] << 8 | info[15]);
        EXPECT_EQ(nwa, 0);
        // The family's host: the first pregap begins 150 blocks before the address.
        const int32_t pregap = nwa - 150;
        ASSERT_EQ(pregap, -150);
        ASSERT_TRUE(isGood(sendCueSheet(*link, at, oneTrackCueSheet())));
        Bytes blocks = join({Bytes(150 * kBlock, 0), audioBlocks(300, 4)});
        // 150 silent blocks and 300 audio blocks from -150 reach block 299, the last block before
        // the lead-out at 300.
        writeBlocks(*link, at, pregap, blocks);
        ASSERT_TRUE(isGood(link->run(at, kSynchronizeCache)));
        vdrive::Disc disc;
        ASSERT_TRUE(vdrive::readDisc(id, &disc).ok());
        ASSERT_EQ(disc.tracks.size(), 1u);
        EXPECT_EQ(disc.tracks[0].length, 300);
    }
    // The option sets it either way.
    ASSERT_EQ(vexaTool({"vdrive", "add", "J", "--vendor", "ISOTRON", "--product", "IS-CDR1",
                        "--nwa", "pregap"}),
              0);
    // Reads back the stored config. Unit J was added with --nwa pregap, and unit H, added in the
    // loop above without it, must read false.
    vdrive::UnitConfig config;
    std::string error;
    ASSERT_EQ(vdrive::loadConfig(vdrive::UnitPaths::of("J"), &config, &error),
              vdrive::LoadResult::kLoaded);
    EXPECT_TRUE(config.nwaAtPregap);
    ASSERT_EQ(vdrive::loadConfig(vdrive::UnitPaths::of("H"), &config, &error),
              vdrive::LoadResult::kLoaded);
    EXPECT_FALSE(config.nwaAtPregap);
}

}  // namespace
}  // namespace vexa
