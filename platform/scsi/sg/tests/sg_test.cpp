/*
 * Tests the SG_IO backend against a FakeSystem that builds a sysfs tree in a temporary folder,
 * hands out descriptors counted from 100, records opens, closes, unmounts and the last SG_IO
 * header, and answers SG_IO through a replaceable function. SetUp builds ATAPI, USB, SAS and disk
 * devices linked as the kernel links them, plus two mounts of /dev/sr0. The tests check
 * enumeration order, bus and letter, the mapping of kernel answers to results, descriptor use
 * across claim and release, and mountinfo parsing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "platform/scsi/sg/sg_system.h"
#include "platform/testing/testing.h"

namespace vexa::sg {
namespace {

namespace stdfs = std::filesystem;

// Stands in for the kernel: a sysfs tree in a temporary folder, descriptors that are only
// numbers, and an SG_IO that answers by opcode.
class FakeSystem : public System {
  public:
    explicit FakeSystem(stdfs::path sysfs) : sysfs_(std::move(sysfs)) {}

    stdfs::path sysfsRoot() override { return sysfs_; }
    int open(const std::string& node, int flags) override {
        // A refused open is not recorded in opens.
        if (refuseOpen) return -1;
        opens.push_back({node, flags});
        // Descriptors are 100, 101, ... in open order, which the claim test relies on.
        return nextFd_++;
    }
    void close(int fd) override { closed.push_back(fd); }
    int sgIo(int fd, sg_io_hdr_t& header) override {
        lastFd = fd;
        last = header;
        // The header points into the caller's command, which ends after execute, so the CDB bytes
        // are copied while they are still valid.
        std::memcpy(lastCdb, header.cmdp, header.cmd_len);
        // Without an answer the header stays as execute filled it, with every status 0, which
        // reads as a good result.
        return answer ? answer(header) : 0;
    }
    std::string mountInfo() override { return mounts; }
    int unmount(const std::string& mountPoint) override {
        unmounted.push_back(mountPoint);
        // Only the mount point named in busyMountPoint fails to unmount.
        return mountPoint == busyMountPoint ? -1 : 0;
    }
    std::vector<fs::DriveMapping> driveMap() override { return map; }

    struct Open {
        std::string node;
        int flags;
    };
    std::vector<Open> opens;
    std::vector<int> closed;
    std::vector<std::string> unmounted;
    std::string mounts, busyMountPoint;
    std::vector<fs::DriveMapping> map;
    std::function<int(sg_io_hdr_t&)> answer;
    bool refuseOpen = false;
    sg_io_hdr_t last{};
    uint8_t lastCdb[16] = {};
    int lastFd = -1;

  private:
    stdfs::path sysfs_;
    int nextFd_ = 100;
};

void writeFile(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    // The trailing newline matches the form of real sysfs attribute files.
    std::ofstream(file) << text << "\n";
}

void linkFolder(const stdfs::path& target, const stdfs::path& link) {
    stdfs::create_directories(link.parent_path());
    stdfs::create_directory_symlink(target, link);
}

// A unit of the given type at devicePath (below sysfs/devices), linked from link.
void addDevice(const stdfs::path& sysfs, const std::string& devicePath, const std::string& type,
               const stdfs::path& link) {
    // The real device lives below devices/ and the block or class entry is a symlink to it, as on
    // the host, so busOf's resolving is exercised.
    const stdfs::path device = sysfs / "devices" / devicePath;
    writeFile(device / "type", type);
    linkFolder(device, link);
}

class SgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const stdfs::path sys = root_.path() / "sys";
        // The "ata2" path component makes sr0 ATAPI; the USB and SAS paths have none and give
        // SCSI; the disk has type 0 and is never listed.
        const std::string ata = "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0";
        const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2/host5/target5:0:0/5:0:0:0";
        const std::string sas = "pci0000:00/0000:00:03.0/host6/target6:0:3/6:0:3:0";
        const std::string disk = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
        addDevice(sys, ata, "5", sys / "block/sr0/device");
        addDevice(sys, usb, "5", sys / "block/sr10/device");
        addDevice(sys, disk, "0", sys / "block/sda/device");
        // A block folder under the ATAPI device marks sg1 as the twin of sr0, so it is skipped;
        // sg3 has none and is listed as /dev/sg3.
        stdfs::create_directories(sys / "devices" / ata / "block/sr0");
        linkFolder(sys / "devices" / ata, sys / "class/scsi_generic/sg1/device");
        addDevice(sys, sas, "5", sys / "class/scsi_generic/sg3/device");
        linkFolder(sys / "devices" / disk, sys / "class/scsi_generic/sg0/device");
        system_ = std::make_shared<FakeSystem>(sys);
        // Two mounts of /dev/sr0, the first with an octal-escaped space; the root mount has a
        // different source and is ignored.
        system_->mounts =
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "90 22 11:0 / /media/user/MY\\040DISC ro,nosuid shared:40 - iso9660 /dev/sr0 ro\n"
            "91 22 11:0 / /mnt/cd ro master:2 - udf /dev/sr0 ro\n";
        backend_ = makeBackend(system_);
    }

    // Every call rescans, so the returned unit is the same object only because the backend keeps
    // its units.
    std::shared_ptr<scsi::Unit> unit(const std::string& id) {
        for (auto& u : backend_->units())
            if (u.id == id) return u.unit;
        return nullptr;
    }

    testing::TempRoot root_;
    std::shared_ptr<FakeSystem> system_;
    std::shared_ptr<scsi::Backend> backend_;
};

TEST_F(SgTest, EnumeratesCdUnitsWithBusAndLetter) {
    // F's trailing slash still matches the decoded mount point, G matches the node itself and H
    // matches nothing.
    system_->map = {{'F', "/media/user/MY DISC/"}, {'G', "/dev/sr10"}, {'H', "/home"}};
    const auto units = backend_->units();
    struct Expected {
        const char* id;
        scsi::Bus bus;
        char letter;
    };
    // sr0 before sr10 is the numeric order; sg3 comes last because generic devices follow block
    // devices.
    const Expected expected[] = {
        {"/dev/sr0", scsi::Bus::kAtapi, 'F'},  // letter of its mount point
        {"/dev/sr10", scsi::Bus::kScsi, 'G'},  // letter kept for the device node
        {"/dev/sg3", scsi::Bus::kScsi, 0},     // generic device without a block device
    };
    ASSERT_EQ(units.size(), std::size(expected));
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(units[i].id, expected[i].id);
        EXPECT_EQ(units[i].bus, expected[i].bus);
        EXPECT_EQ(units[i].letter, expected[i].letter);
        EXPECT_TRUE(units[i].identifiable);
        EXPECT_NE(units[i].unit, nullptr);
    }
    EXPECT_EQ(backend_->units()[0].unit, units[0].unit) << "units survive a rescan";
}

TEST_F(SgTest, MissingSysfsGivesNoUnits) {
    // A sysfs root that does not exist gives an empty list, not an error.
    auto backend = makeBackend(std::make_shared<FakeSystem>(root_.path() / "nowhere"));
    EXPECT_TRUE(backend->units().empty());
}

sg_io_hdr_t& withSense(sg_io_hdr_t& h, std::initializer_list<uint8_t> bytes) {
    // Writes into the 18-byte buffer the backend handed over in sbp.
    std::copy(bytes.begin(), bytes.end(), h.sbp);
    h.sb_len_wr = uint8_t(bytes.size());
    h.status = scsi::kStatusCheckCondition;
    h.driver_status = 0x08;  // sense data valid
    return h;
}

TEST_F(SgTest, ExecuteMapsKernelAnswers) {
    struct Case {
        const char* what;
        std::function<int(sg_io_hdr_t&)> answer;
        uint8_t status;
        bool timedOut;
        uint8_t key, asc, ascq;
        uint32_t transferred;
    };
    // Expected transfers: 36 minus residue 10 gives 26, sense answers move all 36, and failures
    // and time-outs report 0; failures carry key 4, asc 0x08.
    const Case cases[] = {
        {"good with residue",
         [](sg_io_hdr_t& h) {
             std::memcpy(h.dxferp, "\x05\x80", 2);
             h.resid = 10;
             return 0;
         },
         0, false, 0, 0, 0, 26},
        {"fixed sense",
         [](sg_io_hdr_t& h) {
             // In this fixed-format data the key 2 sits in byte 2, and 0x3A and 0x01 in bytes 12
             // and 13.
             withSense(h, {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x01});
             return 0;
         },
         2, false, 2, 0x3A, 0x01, 36},
        {"descriptor sense",
         [](sg_io_hdr_t& h) {
             withSense(h, {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 0});
             return 0;
         },
         2, false, 3, 0x11, 0x05, 36},
        {"host time-out",
         [](sg_io_hdr_t& h) {
             h.host_status = 0x03;
             return 0;
         },
         0, true, 0, 0, 0, 0},
        {"driver time-out",
         [](sg_io_hdr_t& h) {
             h.driver_status = 0x06;
             return 0;
         },
         0, true, 0, 0, 0, 0},
        {"host error",
         [](sg_io_hdr_t& h) {
             h.host_status = 0x01;
             return 0;
         },
         2, false, 4, 0x08, 0, 0},
        {"ioctl refused",
         [](sg_io_hdr_t&) {
             errno = EIO;
             return -1;
         },
         2, false, 4, 0x08, 0, 0},
        {"busy",
         [](sg_io_hdr_t& h) {
             h.status = scsi::kStatusBusy;
             return 0;
         },
         scsi::kStatusBusy, false, 0, 0, 0, 36},
    };
    // All cases run on one unit, so the open count checked below covers every command.
    auto u = unit("/dev/sr0");
    ASSERT_NE(u, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        system_->answer = c.answer;
        uint8_t data[36] = {};
        scsi::Command inquiry;
        inquiry.cdb = {0x12, 0, 0, 0, 36, 0};
        inquiry.cdbLength = 6;
        inquiry.direction = scsi::Direction::kIn;
        inquiry.data = data;
        inquiry.dataLength = sizeof data;
        inquiry.timeoutMs = 2000;
        const scsi::Result r = u->execute(inquiry);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.sense.key(), c.key);
        EXPECT_EQ(r.sense.asc(), c.asc);
        EXPECT_EQ(r.sense.ascq(), c.ascq);
        EXPECT_EQ(r.transferred, c.transferred);
    }
    // The request as the kernel saw it.
    EXPECT_EQ(system_->last.interface_id, 'S');
    EXPECT_EQ(system_->last.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(system_->last.cmd_len, 6);
    EXPECT_EQ(system_->lastCdb[0], 0x12);
    EXPECT_EQ(system_->lastCdb[4], 36);
    EXPECT_EQ(system_->last.dxfer_len, 36u);
    EXPECT_EQ(system_->last.mx_sb_len, 18);
    EXPECT_EQ(system_->last.timeout, 2000u);
    ASSERT_EQ(system_->opens.size(), 1u) << "one shared descriptor for every command";
    EXPECT_EQ(system_->opens[0].node, "/dev/sr0");
    // Ordinary commands never open exclusively.
    EXPECT_FALSE(system_->opens[0].flags & O_EXCL);
}

TEST_F(SgTest, DirectionsReachTheKernel) {
    auto u = unit("/dev/sr0");
    uint8_t block[2352] = {};
    const std::pair<scsi::Direction, int> cases[] = {
        {scsi::Direction::kOut, SG_DXFER_TO_DEV},
        {scsi::Direction::kNone, SG_DXFER_NONE},
    };
    for (const auto& [direction, expected] : cases) {
        scsi::Command c;
        // With kNone the buffer and length are set, yet the kernel must see no transfer and length
        // 0.
        c.cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        c.cdbLength = 10;
        c.direction = direction;
        c.data = block;
        c.dataLength = sizeof block;
        u->execute(c);
        EXPECT_EQ(system_->last.dxfer_direction, expected);
        EXPECT_EQ(system_->last.dxfer_len, expected == SG_DXFER_NONE ? 0u : sizeof block);
    }
}

TEST_F(SgTest, UnopenableDeviceIsACommunicationFailure) {
    system_->refuseOpen = true;
    scsi::Command c;
    // A command with no data, so only the refused open decides the result.
    c.cdbLength = 6;
    const scsi::Result r = unit("/dev/sr0")->execute(c);
    EXPECT_EQ(r.status, scsi::kStatusCheckCondition);
    EXPECT_EQ(r.sense.key(), 4);
    EXPECT_EQ(r.sense.asc(), 0x08);
}

TEST_F(SgTest, ClaimUnmountsAndOpensExclusively) {
    auto u = unit("/dev/sr0");
    scsi::Command tur;
    tur.cdbLength = 6;
    // Descriptor 100 is shared, the claim opens 101, and after the release the next command opens
    // 102.
    u->execute(tur);  // opens the shared descriptor 100
    ASSERT_TRUE(u->claim());
    // Both mount points are unmounted in mountinfo order, the first with its space decoded.
    EXPECT_EQ(system_->unmounted, (std::vector<std::string>{"/media/user/MY DISC", "/mnt/cd"}));
    EXPECT_EQ(system_->closed, std::vector<int>{100});
    ASSERT_EQ(system_->opens.size(), 2u);
    EXPECT_TRUE(system_->opens[1].flags & O_EXCL);
    // The read-write attempt succeeds, so no read-only fallback is opened.
    EXPECT_EQ(system_->opens[1].flags & O_ACCMODE, O_RDWR);
    u->execute(tur);
    EXPECT_EQ(system_->lastFd, 101) << "commands use the exclusive descriptor";
    EXPECT_TRUE(u->release());
    EXPECT_EQ(system_->closed, (std::vector<int>{100, 101}));
    u->execute(tur);
    EXPECT_EQ(system_->lastFd, 102);
    EXPECT_FALSE(system_->opens[2].flags & O_EXCL);
}

TEST_F(SgTest, ClaimFailsWhileAFileSystemStaysMounted) {
    // The second mount fails after the first was unmounted, so claim reports false without any
    // exclusive open.
    system_->busyMountPoint = "/mnt/cd";
    auto u = unit("/dev/sr0");
    EXPECT_FALSE(u->claim());
    for (const auto& o : system_->opens) EXPECT_FALSE(o.flags & O_EXCL);
}

TEST(SgMountInfo, FindsMountPointsOfANode) {
    // Line one has another source; line two escapes a tab (\011) and a backslash (\134); line
    // three has no "-" and is skipped; line four lacks super options yet counts.
    const std::string info =
        "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw\n"
        "90 22 11:0 / /a\\011b\\134c ro - iso9660 /dev/sr1 ro\n"
        "91 22 11:0 / /short ro\n"
        "92 22 11:0 / /x ro - udf /dev/sr1\n";
    EXPECT_EQ(mountPointsOf(info, "/dev/sr1"), (std::vector<std::string>{"/a\tb\\c", "/x"}));
    EXPECT_TRUE(mountPointsOf(info, "/dev/sr0").empty());
}

}  // namespace
}  // namespace vexa::sg
