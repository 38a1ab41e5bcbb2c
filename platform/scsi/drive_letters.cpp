/*
 * Publishes the bus's CD units in the registry. recordDriveLetters rescans the HostBus and takes
 * one snapshot of its units. It rewrites the \DEVICE\CDROM<n> values under HKLM\SYSTEM\DISK, then
 * the device nodes under HKEY_DYN_DATA and their HKLM\Enum keys. Both passes use the same
 * snapshot, so index n names the same unit in CDROM<n> and in node C0D<n>. Earlier CD entries are
 * cleared before new ones are written. The first failing registry call ends the work with its
 * status.
 */
#include "platform/scsi/drive_letters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/system/system.h"

namespace vexa::scsi {
namespace {

constexpr const char* kDiskKey = "SYSTEM\\DISK";
constexpr const char* kCdRomValuePrefix = "\\DEVICE\\CDROM";
constexpr const char* kNodesKey = "Config Manager\\Enum";
constexpr const char* kHardwareKeyValue = "HardWareKey";
constexpr const char* kLetterValue = "CurrentDriveLetterAssignment";
constexpr const char* kCdBusPrefix = "SCSI\\";

// A registry key held open for a scope.
class OpenKey {
  public:
    // On failure the handle is zeroed, so the destructor closes nothing, and status() keeps the
    // reason.
    OpenKey(reg::Key parent, const std::string& path, bool create) {
        status_ = create ? reg::createKey(parent, path, &key_) : reg::openKey(parent, path, &key_);
        if (status_ != reg::kSuccess) key_ = 0;
    }
    ~OpenKey() {
        if (key_) reg::closeKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    reg::Key get() const { return key_; }
    reg::Status status() const { return status_; }

  private:
    reg::Key key_ = 0;
    reg::Status status_ = reg::kSuccess;
};

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// Any status other than success ends the list, so an enumeration error looks the same as the end.
std::vector<std::string> subKeys(reg::Key key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; reg::enumKey(key, i, &name) == reg::kSuccess; ++i) names.push_back(name);
    return names;
}

std::vector<std::string> valueNames(reg::Key key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; reg::enumValue(key, i, &name) == reg::kSuccess; ++i) names.push_back(name);
    return names;
}

uint32_t recordDiskValues(const std::vector<BusUnit>& units) {
    OpenKey disk(reg::kLocalMachine, kDiskKey, true);
    if (!disk.get()) return disk.status();
    // The names are collected before anything is deleted, so deleting does not shift the indexes
    // being enumerated.
    for (const std::string& name : valueNames(disk.get()))
        if (startsWithNoCase(name, kCdRomValuePrefix)) reg::deleteValue(disk.get(), name);
    for (size_t n = 0; n < units.size(); ++n) {
        const char letter = units[n].info.letter;
        if (!letter) continue;
        // Eight bytes: the letter, ':' and six zeros; unit letter 'E' gives "E:" followed by
        // zeros.
        const uint8_t value[8] = {uint8_t(letter), ':'};
        // n counts every unit, including those without a letter. With units ['E', none, 'F'], the
        // values are CDROM0 and CDROM2.
        const std::string name = kCdRomValuePrefix + std::to_string(n);
        if (reg::Status st = reg::setValue(disk.get(), name, reg::kRegBinary, value, sizeof value))
            return st;
    }
    return reg::kSuccess;
}

// The device identity as Windows 95/98 names it: vendor (8), product (16) and revision (4) of
// the INQUIRY data with every blank made "_"; "CDROM" for a unit that does not answer.
std::string deviceName(const UnitInfo& info) {
    uint8_t inquiry[36] = {};
    Command command;
    // An INQUIRY command (opcode 0x12) with an allocation length of 36, enough for the vendor,
    // product and revision fields.
    command.cdb = {0x12, 0, 0, 0, sizeof inquiry, 0};
    command.cdbLength = 6;
    command.direction = Direction::kIn;
    command.data = inquiry;
    command.dataLength = sizeof inquiry;
    command.timeoutMs = 2000;
    if (!info.identifiable || info.unit->execute(command).status != kStatusGood ||
        command.dataLength < 36)
        return "CDROM";
    // Bytes 8 to 35: vendor 8, product 16 and revision 4 characters, in that order.
    std::string name(reinterpret_cast<const char*>(inquiry + 8), 28);
    for (char& c : name)
        if (c == ' ' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return name;
}

// The instance part follows the unit (its backend id), so its settings stay with it.
std::string instanceName(const UnitInfo& info) {
    std::string id = info.id;
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // Every non-alphanumeric character becomes '_'; id "/dev/sg1" gives "VEXA&UNIT__dev_sg1".
    return "VEXA&UNIT_" + id;
}

// Takes away the device nodes of CD units; other nodes stay.
void removeCdNodes(reg::Key nodes) {
    for (const std::string& node : subKeys(nodes)) {
        std::string hardware;
        // Only nodes whose HardWareKey starts with "SCSI\", without regard to case, count as CD
        // units. Nodes without that value are kept.
        if (reg::readString(nodes, node, kHardwareKeyValue, &hardware) == reg::kSuccess &&
            startsWithNoCase(hardware, kCdBusPrefix))
            reg::deleteKey(nodes, node);
    }
}

uint32_t writeSettingIfAbsent(reg::Key device, const char* name, uint8_t value) {
    uint32_t size = 0;
    // Null type and data ask only for the size. Success means the value exists, and an earlier or
    // user-set value is not overwritten.
    if (reg::queryValue(device, name, nullptr, nullptr, &size) == reg::kSuccess) return 0;
    return reg::setValue(device, name, reg::kRegBinary, &value, 1);
}

uint32_t recordDevice(reg::Key nodes, size_t n, const UnitInfo& info) {
    const std::string hardware = kCdBusPrefix + deviceName(info) + "\\" + instanceName(info);
    char node[16];
    // The unit's index in hex, padded to five digits; index 10 gives "C0D0000A".
    std::snprintf(node, sizeof node, "C0D%05X", unsigned(n));
    if (reg::Status st = reg::writeString(nodes, node, kHardwareKeyValue, hardware)) return st;
    OpenKey device(reg::kLocalMachine, "Enum\\" + hardware, true);
    if (!device.get()) return device.status();
    // Two bytes, the letter and its NUL, e.g. "E\0". A unit without a letter has the value removed
    // instead.
    reg::Status st = info.letter ? reg::setValue(device.get(), kLetterValue, reg::kRegSz,
                                                 std::string{info.letter, '\0'}.data(), 2)
                                 : reg::deleteValue(device.get(), kLetterValue);
    // kErrorFileNotFound only means there was no letter value to remove.
    if (st != reg::kSuccess && st != reg::kErrorFileNotFound) return st;
    static const char kClass[] = "CDROM";
    // sizeof includes the terminator, so six bytes are stored for "CDROM".
    if (uint32_t e = reg::setValue(device.get(), "Class", reg::kRegSz, kClass, sizeof kClass))
        return e;
    for (auto [name, value] :
         {std::pair{"AutoInsertNotification", 1}, {"Disconnect", 1}, {"SyncDataXfer", 0}})
        if (uint32_t e = writeSettingIfAbsent(device.get(), name, uint8_t(value))) return e;
    return reg::kSuccess;
}

uint32_t recordDeviceNodes(const std::vector<BusUnit>& units, bool win9x) {
    OpenKey nodes(reg::kDynData, kNodesKey, win9x);
    // On NT the node key is only opened, never created. A missing key is success there, and any
    // existing CD nodes are removed without new ones being written.
    if (!nodes.get()) return win9x ? nodes.status() : reg::kSuccess;
    removeCdNodes(nodes.get());
    if (!win9x) return reg::kSuccess;
    for (size_t n = 0; n < units.size(); ++n)
        if (uint32_t e = recordDevice(nodes.get(), n, units[n].info)) return e;
    return reg::kSuccess;
}

}  // namespace

uint32_t recordDriveLetters() {
    HostBus& bus = HostBus::instance();
    // Rescans first, so units that appeared or vanished since the last scan are reflected in the
    // registry.
    bus.rescan();
    const std::vector<BusUnit> units = bus.units();
    if (uint32_t e = recordDiskValues(units)) return e;
    return recordDeviceNodes(units, !system::isNT());
}

}  // namespace vexa::scsi
