// The CD-TEXT and image file exports on virtual recorders: a disc's packs read and given as
// lists, lists set and given back, the unit's CD-TEXT read flag required; a disc written into
// an image file and its layout loaded back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/cd_text.h"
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

using testing::proc;
namespace fsys = std::filesystem;

// Bytes of one raw CD block, the unit in which the BIN, the image's track data and the offsets
// below are counted.
constexpr size_t kRaw = 2352;

// The BIN of the two-track disc: 600 blocks of a pattern.
std::string discBin() {
    // 600 blocks hold both 300-block tracks, and the values vary with position, so the image
    // comparisons check where the data landed as well as what it is.
    std::string bin(600 * kRaw, '\0');
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = char(i * 13 / 5);
    return bin;
}

// A pressed audio disc of two tracks (300 blocks each) in unit E, with `packs` as its CD-TEXT.
void pressTwoTrackDisc(const fsys::path& dir, const std::vector<uint8_t>& packs) {
    fsys::create_directories(dir);
    std::ofstream(dir / "disc.bin", std::ios::binary) << discBin();
    // Track 2 starts at 00:04:00, four seconds of 75 blocks, so each track is 300 blocks long.
    std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                       "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                       "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n";
    // The cue is inserted first so readDisc gives its layout; the packs are then attached and
    // saveDisc stores the disc with them.
    ASSERT_TRUE(vdrive::insertImage("E", dir / "disc.cue").ok());
    vdrive::Disc disc;
    ASSERT_TRUE(vdrive::readDisc("E", &disc).ok());
    disc.cdText = packs;
    ASSERT_TRUE(vdrive::saveDisc(vdrive::UnitPaths::of("E"), disc));
}

// Adds virtual unit E before each test. cdTextUnit_ is read in SetUp, which gtest runs after the
// constructor, so a derived fixture's constructor decides the unit's CD-TEXT read flag.
class CdTextDisc : public ::testing::Test {
  protected:
    void SetUp() override {
        vdrive::UnitConfig c = vdrive::testing::testConfig("E");
        c.cdText = cdTextUnit_;
        std::string id;
        ASSERT_TRUE(vdrive::addUnit(c, &id).ok());
    }
    // Frees the session only if open() made one, then shuts the engine down, so each test starts
    // with a fresh engine.
    void TearDown() override {
        if (session_) proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session_);
        proc<XvExitProc>(XV_ORD_EXIT)();
    }

    // Opens the engine and reads the layout of unit E's disc: the engine's unit number.
    int32_t open() {
        // Only the virtual backend is on the bus, so the scan sees unit E. The session then tests
        // readiness and reads the layout of unit 0, the number open answers.
        scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
        EXPECT_EQ(proc<XvInitProc>(XV_ORD_INIT)(XV_TRANSPORT_HELPER), XV_TRANSPORT_HELPER);
        EXPECT_GE(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)(), 1);
        session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
        proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, 0);
        int32_t v[8];
        EXPECT_EQ(proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
                      session_, 0, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
                  XV_OK);
        return 0;
    }

    struct Lists {
        std::string titles, performers, third;
    };
    Lists lists(int32_t unit, int32_t* result = nullptr) {
        // The buffers start as 'x' with no NUL. The strings below are built up to the first NUL,
        // so they are only taken after a successful call.
        std::vector<char> t(cdtext::kListBufferBytes, 'x'), p = t, h = t;
        const int32_t r =
            proc<XvGetCdTextProc>(XV_ORD_GET_CD_TEXT)(session_, unit, t.data(), p.data(), h.data());
        if (result) *result = r;
        // A failed call leaves the buffers as they were: no text in them to read.
        if (r != XV_OK) return {};
        return {t.data(), p.data(), h.data()};
    }

    bool cdTextUnit_ = true;
    ::vexa::testing::TempRoot root_{::vexa::testing::TempRoot::kInitialised};
    // Zero means no session was made, and TearDown frees only a nonzero one.
    int32_t session_ = 0;
};

TEST_F(CdTextDisc, DiscPacksAreReadAndGivenWithThreeEntriesPerListForTwoTracks) {
    // The performers entry "\t" repeats the one before, so the second track reads back as "Band".
    // The UTF-8 ü survives the Latin-1 packs.
    const auto block =
        cdtext::buildBlock("Alb\xC3\xBCm\r\nEins\r\nZwei", "Band\r\n\t\r\nGast", "x\r\ny\r\nz");
    // Only the packs go onto the disc, without the block's header of kHeaderBytes.
    pressTwoTrackDisc(root_.path() / "img",
                      std::vector<uint8_t>(block.begin() + cdtext::kHeaderBytes, block.end()));
    const int32_t unit = open();
    EXPECT_EQ(proc<XvGetCdTextSupportProc>(XV_ORD_GET_CD_TEXT_SUPPORT)(unit), XV_CDTEXT_BOTH);
    // Before READ_CD_TEXT the unit's lists are empty, although the disc holds text.
    EXPECT_EQ(lists(unit).titles, "");  // nothing read yet
    EXPECT_EQ(proc<XvReadCdTextProc>(XV_ORD_READ_CD_TEXT)(session_, unit), XV_OK);
    const Lists l = lists(unit);
    EXPECT_EQ(l.titles, "Alb\xC3\xBCm\r\nEins\r\nZwei\r\n");
    EXPECT_EQ(l.performers, "Band\r\nBand\r\nGast\r\n");
    EXPECT_EQ(l.third, "x\r\ny\r\nz\r\n");
}

TEST_F(CdTextDisc, DiscWithoutCdTextLeavesNoBlockAndSetListsComeBack) {
    pressTwoTrackDisc(root_.path() / "img", {});
    const int32_t unit = open();
    // A null performers list is accepted, and the titles that were set come back with a CRLF after
    // the last entry.
    ASSERT_EQ(proc<XvSetCdTextProc>(XV_ORD_SET_CD_TEXT)(session_, unit, "A\r\nB\r\nC", nullptr, ""),
              XV_OK);
    EXPECT_EQ(lists(unit).titles, "A\r\nB\r\nC\r\n");
    EXPECT_EQ(lists(unit).performers, "");
    // Reading the disc replaces the set lists with the disc's own. The disc has no packs, so the
    // titles become empty while the call still answers XV_OK.
    EXPECT_EQ(proc<XvReadCdTextProc>(XV_ORD_READ_CD_TEXT)(session_, unit), XV_OK);
    int32_t result = 0;
    EXPECT_EQ(lists(unit, &result).titles, "");
    EXPECT_EQ(result, XV_OK);
}

class CdTextDiscWithoutFlag : public CdTextDisc {
  protected:
    CdTextDiscWithoutFlag() { cdTextUnit_ = false; }
};

// Without the flag the unit reports no support, and every CD-TEXT export answers XV_ERR_NO_CDTEXT,
// including the get call.
TEST_F(CdTextDiscWithoutFlag, ExportsNeedTheReadFlag) {
    pressTwoTrackDisc(root_.path() / "img", {});
    const int32_t unit = open();
    EXPECT_EQ(proc<XvGetCdTextSupportProc>(XV_ORD_GET_CD_TEXT_SUPPORT)(unit), XV_CDTEXT_NONE);
    EXPECT_EQ(proc<XvReadCdTextProc>(XV_ORD_READ_CD_TEXT)(session_, unit), XV_ERR_NO_CDTEXT);
    EXPECT_EQ(proc<XvSetCdTextProc>(XV_ORD_SET_CD_TEXT)(session_, unit, "A", "", ""),
              XV_ERR_NO_CDTEXT);
    int32_t result = 0;
    lists(unit, &result);
    EXPECT_EQ(result, XV_ERR_NO_CDTEXT);
}

std::string fileText(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(CdTextDisc, DiscIntoAnImageFileAndItsLayoutBack) {
    const auto block = cdtext::buildBlock("Disc\r\nA\r\nB", "", "");
    pressTwoTrackDisc(root_.path() / "img",
                      std::vector<uint8_t>(block.begin() + cdtext::kHeaderBytes, block.end()));
    const int32_t unit = open();
    const fsys::path out = root_.path() / "disc.xvi";
    // The export runs in the background: XV_STARTED on launch, then progress is polled every 2 ms
    // until the state leaves XV_RUNNING.
    ASSERT_EQ(proc<XvDiscToImageProc>(XV_ORD_DISC_TO_IMAGE)(session_, unit,
                                                            fs::toHostDrive(out).c_str(), 0),
              XV_STARTED);
    int32_t done = 0, total = 0, state;
    while ((state = proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 0, &done, &total)) ==
           XV_RUNNING)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asked once more for the final state, with 600 of 600 blocks done.
    EXPECT_EQ(proc<XvGetProgressProc>(XV_ORD_GET_PROGRESS)(session_, 0, &done, &total), XV_OK);
    EXPECT_EQ(total, 600);
    EXPECT_EQ(done, 600);
    const std::string file = fileText(out);
    // Header, disc block, CD-TEXT block (standard pregaps: no pregap block), two tracks.
    const size_t cdTextBytes = 16 + block.size();
    // The file holds a 20-byte header, a 78-byte disc block, 16 bytes plus the whole CD-TEXT
    // block, then a 54-byte header and 300 raw blocks per track. For two tracks the track part
    // alone is 2 * (54 + 705600) = 1411308 bytes.
    ASSERT_EQ(file.size(), 20 + 78 + cdTextBytes + 2 * (54 + 300 * kRaw));
    // Bytes 12 to 15 hold the file's total size, little-endian.
    EXPECT_EQ(uint8_t(file[12]) | uint8_t(file[13]) << 8 | uint8_t(file[14]) << 16 |
                  uint32_t(uint8_t(file[15])) << 24,
              file.size());
    const std::string bin = discBin();
    // Track data follows all the headers and the first track's own 54 bytes. The second track's
    // data starts one track and one more header later.
    const size_t firstData = 20 + 78 + cdTextBytes + 54;
    EXPECT_EQ(file.compare(firstData, 300 * kRaw, bin, 0, 300 * kRaw), 0);
    EXPECT_EQ(file.compare(firstData + 300 * kRaw + 54, 300 * kRaw, bin, 300 * kRaw, 300 * kRaw),
              0);

    // A second session loads the layout from the file alone. Track index 1 is the second track, at
    // block 300 for 300 blocks, and its titles come from the image's CD-TEXT.
    const int32_t other = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    int32_t kind, media, tracks, end, free, c1, c2;
    ASSERT_EQ(
        proc<XvReadImageLayoutProc>(XV_ORD_READ_IMAGE_LAYOUT)(
            other, fs::toHostDrive(out).c_str(), &kind, &media, &tracks, &end, &free, &c1, &c2),
        XV_OK);
    EXPECT_EQ(tracks, 2);
    int32_t session, mode, pregap, start, length;
    ASSERT_EQ(proc<XvGetTrackInfoProc>(XV_ORD_GET_TRACK_INFO)(other, 1, &session, &mode, &pregap,
                                                              &start, &length),
              XV_OK);
    EXPECT_EQ(start, 300);
    EXPECT_EQ(length, 300);
    std::vector<char> titles(XV_CDTEXT_LIST_BYTES);
    ASSERT_EQ(
        proc<XvGetCdTextProc>(XV_ORD_GET_CD_TEXT)(other, unit, titles.data(), nullptr, nullptr),
        XV_OK);
    EXPECT_STREQ(titles.data(), "Disc\r\nA\r\nB\r\n");
    proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(other);
}

// A path in a missing folder fails when the export starts, with XV_ERR_OUTPUT, and answers
// XV_ERR_OPEN_SOURCE when read as an image. A file without an image layout answers XV_ERR_SOURCE.
TEST_F(CdTextDisc, ImageFileThatCannotBeCreatedOrReadAnswersItsCode) {
    pressTwoTrackDisc(root_.path() / "img", {});
    const int32_t unit = open();
    const std::string noFolder = fs::toHostDrive(root_.path() / "none" / "x.xvi");
    EXPECT_EQ(proc<XvDiscToImageProc>(XV_ORD_DISC_TO_IMAGE)(session_, unit, noFolder.c_str(), 0),
              XV_ERR_OUTPUT);
    int32_t v[7];
    EXPECT_EQ(proc<XvReadImageLayoutProc>(XV_ORD_READ_IMAGE_LAYOUT)(
                  session_, noFolder.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]),
              XV_ERR_OPEN_SOURCE);
    std::ofstream(root_.path() / "bad.xvi") << "not an image";
    EXPECT_EQ(proc<XvReadImageLayoutProc>(XV_ORD_READ_IMAGE_LAYOUT)(
                  session_, fs::toHostDrive(root_.path() / "bad.xvi").c_str(), &v[0], &v[1], &v[2],
                  &v[3], &v[4], &v[5], &v[6]),
              XV_ERR_SOURCE);
}

}  // namespace
}  // namespace vexa::xv
