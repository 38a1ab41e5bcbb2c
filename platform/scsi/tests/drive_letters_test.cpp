// The system's record of the CD units' drive letters, read back the way its readers read it:
// the engine's "\DEVICE\CDROM<n>" values on NT, and on 95/98 the device-node search of the
// player and the services library.
#include "platform/scsi/drive_letters.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/tests/fake_unit.h"
#include "platform/system/system.h"
#include "platform/testing/testing.h"

namespace vexa::scsi {
namespace {

using testing::FakeBackend;

struct PlatformScope {
    explicit PlatformScope(system::Platform p) { system::setPlatform(p); }
    ~PlatformScope() { system::setPlatform(system::Platform::kNT); }
};

// "\DEVICE\CDROM<n>" -> the first byte of the value.
std::map<int, char> diskRecord() {
    std::map<int, char> letters;
    for (int n = 0; n < 8; ++n) {
        reg::Key key = 0;
        if (reg::openKey(reg::kLocalMachine, "SYSTEM\\DISK", &key) != reg::kSuccess) break;
        uint8_t value[8] = {};
        uint32_t size = sizeof value;
        if (reg::queryValue(key, "\\DEVICE\\CDROM" + std::to_string(n), nullptr, value, &size) ==
            reg::kSuccess)
            letters[n] = char(value[0]);
        reg::closeKey(key);
    }
    return letters;
}

// The device keys below HKLM that the nodes of HKEY_DYN_DATA\Config Manager\Enum name with a
// "SCSI\" hardware key, by their "CurrentDriveLetterAssignment".
std::map<char, std::string> deviceNodes() {
    std::map<char, std::string> byLetter;
    reg::Key nodes = 0;
    if (reg::openKey(reg::kDynData, "Config Manager\\Enum", &nodes) != reg::kSuccess) return {};
    std::string node;
    for (uint32_t i = 0; reg::enumKey(nodes, i, &node) == reg::kSuccess; ++i) {
        std::string hardware, letter;
        if (reg::readString(nodes, node, "HardWareKey", &hardware) != reg::kSuccess ||
            hardware.find("SCSI\\") == std::string::npos)
            continue;
        const std::string device = "Enum\\" + hardware;
        const bool lettered =
            reg::readString(reg::kLocalMachine, device, "CurrentDriveLetterAssignment", &letter) ==
            reg::kSuccess;
        byLetter[lettered && !letter.empty() ? letter[0] : '-'] = device;
    }
    reg::closeKey(nodes);
    return byLetter;
}

uint8_t setting(const std::string& device, const char* name) {
    reg::Key key = 0;
    uint8_t value = 0xEE;
    uint32_t size = 1;
    if (reg::openKey(reg::kLocalMachine, device, &key) != reg::kSuccess) return value;
    reg::queryValue(key, name, nullptr, &value, &size);
    reg::closeKey(key);
    return value;
}

class DriveLetters : public ::testing::Test {
  protected:
    void SetUp() override {
        backend_->add(Bus::kScsi, 'D');
        backend_->add(Bus::kAtapi, 'E');
        backend_->add(Bus::kAtapi, 0);
        HostBus::instance().setBackends({backend_});
    }
    void removeFirst() {
        std::lock_guard lock(backend_->mutex);
        backend_->list.erase(backend_->list.begin());
    }

    vexa::testing::TempRoot root_{vexa::testing::TempRoot::kInitialised};
    std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
};

TEST_F(DriveLetters, NtRecordNamesEachLetteredUnitByItsPlaceOnTheBus) {
    ASSERT_EQ(recordDriveLetters(), 0u);
    // Bus order: the ATAPI units (E, then the unit without a letter), then the SCSI unit D.
    EXPECT_EQ(diskRecord(), (std::map<int, char>{{0, 'E'}, {2, 'D'}}));
    EXPECT_TRUE(deviceNodes().empty()) << "NT has no device nodes";

    removeFirst();  // D goes
    ASSERT_EQ(recordDriveLetters(), 0u);
    EXPECT_EQ(diskRecord(), (std::map<int, char>{{0, 'E'}}));
}

TEST_F(DriveLetters, Win9xDeviceNodesCarryTheLettersAndKeepTheirSettings) {
    PlatformScope win9x(system::Platform::kWin9x);
    ASSERT_EQ(recordDriveLetters(), 0u);
    auto nodes = deviceNodes();
    ASSERT_EQ(nodes.size(), 3u);
    ASSERT_TRUE(nodes.count('D') && nodes.count('E') && nodes.count('-'));
    EXPECT_EQ(nodes['E'].rfind("Enum\\SCSI\\VEXA____FAKE_RECORDER___1.00\\", 0), 0u) << nodes['E'];
    EXPECT_NE(nodes['D'], nodes['E']);
    EXPECT_EQ(setting(nodes['D'], "AutoInsertNotification"), 1);
    EXPECT_EQ(setting(nodes['D'], "Disconnect"), 1);
    EXPECT_EQ(setting(nodes['D'], "SyncDataXfer"), 0);
    EXPECT_EQ(diskRecord(), (std::map<int, char>{{0, 'E'}, {2, 'D'}}));

    // A setting changed by the user survives the next record; a unit that went loses its node.
    const uint8_t off = 0;
    reg::Key key = 0;
    ASSERT_EQ(reg::openKey(reg::kLocalMachine, nodes['E'], &key), reg::kSuccess);
    ASSERT_EQ(reg::setValue(key, "AutoInsertNotification", reg::kRegBinary, &off, 1),
              reg::kSuccess);
    reg::closeKey(key);
    removeFirst();
    ASSERT_EQ(recordDriveLetters(), 0u);
    nodes = deviceNodes();
    EXPECT_EQ(nodes.size(), 2u);
    EXPECT_FALSE(nodes.count('D'));
    EXPECT_EQ(setting(nodes['E'], "AutoInsertNotification"), 0);

    system::setPlatform(system::Platform::kNT);
    ASSERT_EQ(recordDriveLetters(), 0u);
    EXPECT_TRUE(deviceNodes().empty());
}

}  // namespace
}  // namespace vexa::scsi
