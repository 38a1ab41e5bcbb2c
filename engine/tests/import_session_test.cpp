// A session's tree read back from images the mastering library made: folders, files at their
// block addresses, Joliet names, hidden files and times; structures that lie end with a code;
// and the export on a virtual recorder, whose imported files reappear in a new session's tree
// at their old addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/import_session.h"
#include "engine/tests/fake_unit.h"
#include "mastering/include/xvmas/xvmas.h"
#include "platform/bytes/byte_order.h"
#include "platform/fs/fs.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/tests/scsi_driver.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

using testing::proc;
namespace fsys = std::filesystem;
using Image = std::vector<uint8_t>;

constexpr uint64_t kTime2001 = 126227808000000000ull;  // 2001-01-01 00:00:00 UTC

// Collects what importTree reports through the sink: each folder's time, and each file's block,
// size, hidden flag and time, keyed by path. A path reported again overwrites the earlier entry.
struct Imported {
    std::map<std::string, uint64_t> folders;  // path → time
    struct File {
        int32_t block;
        uint32_t size;
        bool hidden;
        uint64_t time;
    };
    std::map<std::string, File> files;
    // The callbacks capture `this`, so the sink must not be used after this object is gone; each
    // one returns XVMAS_OK.
    ImportSink sink() {
        return {[this](const std::string& p, uint64_t t) {
                    folders[p] = t;
                    return XVMAS_OK;
                },
                [this](const std::string& p, int32_t b, uint32_t s, bool h, uint64_t t) {
                    files[p] = {b, s, h, t};
                    return XVMAS_OK;
                }};
    }
};

// The image as a track of at least 300 blocks (zeros after the image), from `start` on.
UserDataReader readerOf(const Image& image, int32_t start = 0) {
    // Captures the image by reference, so the image must outlive the reader. Block `start` maps to
    // byte 0: with start 20000, block 20001 reads bytes 2048 to 4095.
    return [&image, start](int32_t block, int32_t count, uint8_t* out) -> int32_t {
        const int64_t from = int64_t(block - start) * 2048;
        const int64_t end = from + int64_t(count) * 2048;
        // Reads before `start` or past max(image size, 300 blocks) fail, so a 40-block image still
        // reads block 299 as zeros.
        if (from < 0 || end > std::max<int64_t>(int64_t(image.size()), 300 * 2048))
            return XV_ERR_COMMAND;
        // Zero the whole request first so that the part beyond the image comes back as zeros.
        std::memset(out, 0, size_t(count) * 2048);
        if (from < int64_t(image.size()))
            std::memcpy(out, image.data() + from,
                        size_t(std::min<int64_t>(end, int64_t(image.size())) - from));
        return XV_OK;
    };
}

// Sets the hidden bit of every directory record whose name begins with `name`.
void hide(Image& image, const std::string& name) {
    // Directory records hold the name length at byte 32, the name from byte 33 and the flags at
    // byte 25. A match counts only if that length covers the name, and then bit 0 of the flags is
    // set.
    for (size_t at = 33; at + name.size() <= image.size(); ++at) {
        if (std::memcmp(&image[at], name.data(), name.size()) == 0 && image[at - 1] >= name.size())
            image[at - 33 + 25] |= 0x01;
    }
}

class ImportTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three sources: 3000 bytes of 'a', a file to hide, and one whose name has non-ASCII
        // bytes.
        fsys::create_directories(root_.path() / "src");
        write("a.txt", std::string(3000, 'a'));
        write("h.txt", "hidden");
        write("\xC3\xA9t\xC3\xA9.txt", "summer");
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(root_.path() / "src" / name) << text;
    }
    std::string source(const std::string& name) {
        return fs::toHostDrive(root_.path() / "src" / name);
    }

    // An image laid out from `start` of the folder \DOCS\SUB\ and three files.
    Image master(int flags, int32_t start = 0) {
        const int h = XvMas_Open(flags, 0, fs::toHostDrive(root_.path() / "list").c_str(),
                                 fs::toHostDrive(root_.path() / "cache").c_str());
        EXPECT_GT(h, 0);
        // The 64-bit time goes to the library as low and high 32-bit halves.
        const int low = int(uint32_t(kTime2001)), high = int(uint32_t(kTime2001 >> 32));
        EXPECT_EQ(XvMas_Folder(h, "\\DOCS\\", 16, low, high), XVMAS_OK);
        EXPECT_EQ(XvMas_Folder(h, "\\DOCS\\SUB\\", 16, low, high), XVMAS_OK);
        EXPECT_EQ(XvMas_File(h, "\\DOCS\\A.TXT", source("a.txt").c_str(), 0, 3000, low, high),
                  XVMAS_OK);
        EXPECT_EQ(XvMas_File(h, "\\DOCS\\SUB\\H.TXT", source("h.txt").c_str(), 2, 6, low, high),
                  XVMAS_OK);
        EXPECT_EQ(XvMas_File(h, "\\\xC3\xA9t\xC3\xA9.txt", source("\xC3\xA9t\xC3\xA9.txt").c_str(),
                             0, 6, low, high),
                  XVMAS_OK);
        int total = 0;
        // Lays the image out from block `start` and reports its size in blocks; asking for all of
        // them at once must end with XVMAS_LAST.
        EXPECT_EQ(XvMas_FixUp(h, "OLD", "", "", "", start, 1, &total), XVMAS_OK);
        Image image(size_t(total) * 2048);
        int delivered = 0;
        EXPECT_EQ(XvMas_GimmiBlock(h, total, image.data(), &delivered), XVMAS_LAST);
        XvMas_Close(h);
        return image;
    }

    ::vexa::testing::TempRoot root_;
};

TEST_F(ImportTree, FoldersAndFilesWithTheirBlocksTimesAndHiddenFlag) {
    // Both passes master the same image with a Joliet tree; only the tree that importTree is asked
    // to read changes.
    for (bool joliet : {false, true}) {
        Image image = master(XVMAS_UPPER_CASE | XVMAS_JOLIET);
        hide(image, "H.TXT");
        // The Joliet name of H.TXT in 16-bit big-endian characters; the explicit length 10 keeps
        // the embedded zero bytes.
        hide(image, std::string("\0H\0.\0T\0X\0T", 10));
        Imported got;
        ASSERT_EQ(importTree(readerOf(image), 0, joliet, got.sink()), XV_IMPORTED) << joliet;
        // Only DOCS and SUB are counted, not the root.
        EXPECT_EQ(got.folders.size(), 2u);
        EXPECT_EQ(got.folders["\\DOCS\\SUB\\"], kTime2001);
        const auto& a = got.files["\\DOCS\\A.TXT"];
        EXPECT_EQ(a.size, 3000u);
        EXPECT_EQ(a.time, kTime2001);
        EXPECT_FALSE(a.hidden);
        // The image starts at block 0, so a file's block times 2048 is its byte offset.
        EXPECT_EQ(
            std::string(image.begin() + a.block * 2048, image.begin() + a.block * 2048 + 3000),
            std::string(3000, 'a'));
        EXPECT_TRUE(got.files["\\DOCS\\SUB\\H.TXT"].hidden);
        // Joliet keeps the name as it was; the ISO tree has its shortened form.
        EXPECT_EQ(got.files.count("\\\xC3\xA9t\xC3\xA9.txt"), joliet ? 1u : 0u);
        EXPECT_EQ(got.files.size(), 3u);
    }
}

TEST_F(ImportTree, JolietAskedOfAnImageWithoutItFindsNoDescriptor) {
    const Image image = master(XVMAS_UPPER_CASE);
    Imported got;
    // -1009 comes both when Joliet is asked of an image without it and when 40 zero blocks hold no
    // descriptor at all.
    EXPECT_EQ(importTree(readerOf(image), 0, true, got.sink()), -1009);
    EXPECT_EQ(importTree(readerOf(Image(40 * 2048)), 0, false, got.sink()), -1009);
}

TEST_F(ImportTree, StructuresThatLieEndWithACode) {
    const Image good = master(XVMAS_UPPER_CASE);
    // The primary volume descriptor sits at block 16. Its offset 140 holds the little-endian path
    // table block, and offset 156 starts the root directory record, whose extent is at that
    // record's byte 2.
    const uint8_t* pvd = good.data() + 16 * 2048;
    const size_t table = size_t(bytes::le32(pvd + 140)) * 2048;
    const size_t rootDir = size_t(bytes::le32(pvd + 156 + 2)) * 2048;
    // The path table: root (10 bytes), DOCS (12), SUB (12).
    const size_t docs = table + 10, sub = docs + 12;
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
        int32_t result;
    } cases[] = {
        {"good", [](Image&) {}, XV_IMPORTED},
        {"path table size past memory",
         [&](Image& i) { bytes::putLe32(&i[16 * 2048 + 132], 0x7FFFFFFF); }, -1007},
        {"path table record past the table",
         [&](Image& i) { bytes::putLe32(&i[16 * 2048 + 132], 10 + 12 + 5); }, XV_ERR_SOURCE},
        {"parent after its child", [&](Image& i) { bytes::putLe16(&i[sub + 6], 3); },
         XV_ERR_SOURCE},
        {"parent of its own", [&](Image& i) { bytes::putLe16(&i[docs + 6], 2); }, XV_ERR_SOURCE},
        {"parent zero", [&](Image& i) { bytes::putLe16(&i[docs + 6], 0); }, XV_ERR_SOURCE},
        {"folder name of zero length", [&](Image& i) { i[docs] = 0; }, XV_ERR_SOURCE},
        {"record past its directory", [&](Image& i) { bytes::putLe32(&i[rootDir + 10], 80); },
         XV_ERR_SOURCE},
        {"record shorter than its header", [&](Image& i) { i[rootDir + 34 + 34] = 20; },
         XV_ERR_SOURCE},
        {"file name of zero length",
         [&](Image& i) {
             // The records for the root and its parent take 34 bytes each; the next record's first
             // byte is its length, which leads to the record after \DOCS.
             const size_t file = rootDir + 34 + 34 + i[rootDir + 34 + 34];  // after \DOCS
             i[file + 32] = 0;
         },
         XV_ERR_SOURCE},
        {"directory length beyond sense",
         [&](Image& i) { bytes::putLe32(&i[rootDir + 10], 1u << 30); }, XV_ERR_SOURCE},
        {"directory extent off the disc", [&](Image& i) { bytes::putLe32(&i[docs + 2], 900000); },
         XV_ERR_COMMAND},
    };
    // Each case changes a fresh copy. An extent at block 900000 fails in the reader itself, past
    // both 300 blocks and the image, hence XV_ERR_COMMAND.
    for (const Case& c : cases) {
        Image image = good;
        c.change(image);
        Imported got;
        EXPECT_EQ(importTree(readerOf(image), 0, false, got.sink()), c.result) << c.what;
    }
}

// ---- the export on a virtual recorder ----

class ImportSession : public ImportTree {
  protected:
    // Frees the session and shuts the engine down through its export table after every test of
    // this fixture.
    void TearDown() override {
        proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session_);
        proc<XvExitProc>(XV_ORD_EXIT)();
    }
    int32_t session_ = 0;
};

TEST_F(ImportSession, ImportedFilesReappearInTheNewTreeAtTheirOldBlocks) {
    const Image old = master(XVMAS_UPPER_CASE | XVMAS_JOLIET);
    const fsys::path iso = root_.path() / "old.iso";
    std::ofstream(iso, std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), std::streamsize(old.size()));
    std::string id;
    // A virtual unit named E holds the old image and becomes the bus's only backend before the
    // engine starts.
    ASSERT_TRUE(vdrive::addUnit(vdrive::testing::testConfig("E"), &id).ok());
    ASSERT_TRUE(vdrive::insertImage("E", iso).ok());
    scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
    // Init answers the transport it opened, here the helper one, and the scan must find at least
    // the virtual unit.
    ASSERT_EQ(proc<XvInitProc>(XV_ORD_INIT)(XV_TRANSPORT_HELPER), XV_TRANSPORT_HELPER);
    ASSERT_GE(proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)(), 1);
    session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    // The unit-ready result is ignored, but reading the disc layout afterward must succeed.
    proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY)(session_, 0);
    int32_t v[8];
    ASSERT_EQ(proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
                  session_, 0, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              XV_OK);

    const int h = XvMas_Open(XVMAS_UPPER_CASE | XVMAS_JOLIET, 0,
                             fs::toHostDrive(root_.path() / "list2").c_str(),
                             fs::toHostDrive(root_.path() / "cache2").c_str());
    // The mastering handle is passed to the engine as a pointer-sized value.
    void* handle = reinterpret_cast<void*>(intptr_t(h));
    auto import = proc<XvImportSessionProc>(XV_ORD_IMPORT_SESSION);
    // Importing into `handle` adds the old session's tree; the same call with 0 and 5 as its last
    // two arguments answers XV_ERR_BAD_TRACK.
    ASSERT_EQ(import(session_, handle, 0, 0x04, 0), XV_IMPORTED);
    EXPECT_EQ(import(session_, handle, 0, 0, 5), XV_ERR_BAD_TRACK);
    write("new.txt", "new file");
    ASSERT_EQ(XvMas_File(h, "\\NEW.TXT", source("new.txt").c_str(), 0, 8, 0, 0), XVMAS_OK);
    // The old files' data is gone from the host: only their block addresses are used.
    fsys::remove(root_.path() / "src" / "a.txt");
    // The new session is laid out from block 20000, and readerOf(next, start) maps that block back
    // to byte 0.
    const int32_t start = 20000;
    int total = 0;
    ASSERT_EQ(XvMas_FixUp(h, "NEW", "", "", "", start, 1, &total), XVMAS_OK);
    Image next(size_t(total) * 2048);
    int delivered = 0;
    ASSERT_EQ(XvMas_GimmiBlock(h, total, next.data(), &delivered), XVMAS_LAST);
    char errors[XVMAS_ERROR_TEXT_SIZE] = {};
    // An empty error text shows that the missing a.txt was never read.
    XvMas_FilesInError(h, errors);
    EXPECT_STREQ(errors, "");
    XvMas_Close(h);

    Imported before, after;
    ASSERT_EQ(importTree(readerOf(old), 0, true, before.sink()), XV_IMPORTED);
    ASSERT_EQ(importTree(readerOf(next, start), start, true, after.sink()), XV_IMPORTED);
    // Three imported files plus NEW.TXT.
    EXPECT_EQ(after.files.size(), 4u);
    for (const auto& [path, file] : before.files) {
        ASSERT_EQ(after.files.count(path), 1u) << path;
        EXPECT_EQ(after.files[path].block, file.block) << path;
        EXPECT_EQ(after.files[path].size, file.size) << path;
        EXPECT_EQ(after.files[path].hidden, file.hidden) << path;
    }
    // The new file lies in the new session, at or after its first block.
    EXPECT_GE(after.files["\\NEW.TXT"].block, start);
}

}  // namespace
}  // namespace vexa::xv
