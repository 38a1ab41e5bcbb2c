// Registry: file types, binary blocks, the CD-drive settings; the platform and its restart.
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/support.h"

namespace vexa::hlvacc {
namespace {

constexpr const char* kEnumKey = "Config Manager\\Enum";
constexpr const char* kCdromKey = "SYSTEM\\CurrentControlSet\\Services\\Cdrom";
// Enumerated node names longer than this are skipped without being opened.
constexpr size_t kSubKeyNameMax = 1023;
constexpr uint32_t kHardwareKeyBytes = 1001;
constexpr uint32_t kDriveLetterBytes = 8;

// A registry key that closes itself.
class OpenKey {
  public:
    // out() hands the address to openKey or createKey, which fill it in. The destructor closes
    // only a nonzero key, so a failed open leaves nothing to close.
    OpenKey() = default;
    // Copying is deleted so the same key can never be closed twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_) reg::closeKey(key_);
    }
    reg::Key* out() { return &key_; }
    reg::Key get() const { return key_; }

  private:
    reg::Key key_ = 0;
};

// A value read into a buffer of at most `limit` bytes; nothing when it is missing or larger.
std::optional<std::vector<uint8_t>> readValue(reg::Key key, const std::string& name,
                                              uint32_t limit) {
    // size goes in as the buffer's capacity and comes back as the number of bytes stored, so the
    // vector shrinks to the value's real length.
    std::vector<uint8_t> data(limit);
    uint32_t type = 0, size = limit;
    if (reg::queryValue(key, name, &type, data.data(), &size) != reg::kSuccess) {
        return std::nullopt;
    }
    data.resize(size);
    return data;
}

std::string textOf(const std::vector<uint8_t>& data) {
    std::string value(data.begin(), data.end());
    // Cuts at the first NUL, so a string stored with or without its terminator gives the same
    // text.
    return value.substr(0, value.find('\0'));
}

// The three drive settings in the order the system keeps them.
struct DriveValue {
    const char* name;
    int32_t preset;
};
// Each entry's index matches the position in the values array the callers pass in, and its preset
// is what a read answers when the value is absent.
constexpr DriveValue kDriveValues[] = {
    {"Disconnect", 1}, {"SyncDataXfer", 0}, {"AutoInsertNotification", 0}};

void writeDriveSettings(reg::Key drive, int* const values[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!values[i]) continue;
        // Only the low byte of the caller's number is stored, as a one-byte binary value: 257 is
        // stored as 1.
        uint8_t byte = uint8_t(*values[i]);
        reg::setValue(drive, kDriveValues[i].name, reg::kRegBinary, &byte, 1);
    }
}

void readDriveSettings(reg::Key drive, int* const values[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!values[i]) continue;
        *values[i] = kDriveValues[i].preset;
        if (auto byte = readValue(drive, kDriveValues[i].name, 1); byte && byte->size() == 1) {
            *values[i] = (*values[i] & ~0xFF) | (*byte)[0];
        }
    }
}

// The device node's hardware key when it names a SCSI device.
std::optional<std::string> scsiHardwareKey(reg::Key enumKey, const std::string& node) {
    OpenKey nodeKey;
    if (reg::openKey(enumKey, node, nodeKey.out()) != reg::kSuccess) return std::nullopt;
    auto value = readValue(nodeKey.get(), "HardwareKey", kHardwareKeyBytes);
    if (!value) return std::nullopt;
    std::string hardwareKey = textOf(*value);
    // The prefix test is case-sensitive, so a key beginning "scsi" is not taken.
    if (!hardwareKey.starts_with("SCSI")) return std::nullopt;
    return hardwareKey;
}

// Reads or writes the settings of the drive when the hardware key's letter is `letter`.
bool settleDrive(const std::string& hardwareKey, char letter, bool set, int* const values[3]) {
    OpenKey drive;
    // The hardware key is opened again under Enum in the local machine hive, where the drive's
    // letter and settings are kept.
    if (reg::openKey(reg::kLocalMachine, "Enum\\" + hardwareKey, drive.out()) != reg::kSuccess) {
        return false;
    }
    auto assigned = readValue(drive.get(), "CurrentDriveLetterAssignment", kDriveLetterBytes);
    // Only the first byte of the letter assignment is compared, and case matters: 'd' does not
    // match 'D'.
    if (!assigned || assigned->empty() || char((*assigned)[0]) != letter) return false;
    if (set) {
        writeDriveSettings(drive.get(), values);
    } else {
        readDriveSettings(drive.get(), values);
    }
    return true;
}

}  // namespace
}  // namespace vexa::hlvacc

using namespace vexa;
using namespace vexa::hlvacc;

extern "C" {

int ExtensionReg(const char* extension, const char* typeName, const char* description,
                 const char* openCommand, const char* icon) {
    return guarded(int(reg::kErrorInvalidParameter), [&]() -> int {
        std::string ext(text(extension)), type(text(typeName));
        // An empty name would write into the root of the classes itself.
        if (ext.empty() || type.empty()) return reg::kErrorInvalidParameter;
        struct Entry {
            std::string key;
            std::string_view value;
        };
        // Writes four default values in this order: extension to type name, the type's
        // description, its open command and its icon. The first failure returns its status, later
        // entries are not written, and earlier ones stay.
        for (const Entry& e : {Entry{ext, type}, Entry{type, text(description)},
                               Entry{type + "\\Shell\\Open\\Command", text(openCommand)},
                               Entry{type + "\\DefaultIcon", text(icon)}}) {
            reg::Status st = reg::writeString(reg::kClassesRoot, e.key, "", std::string(e.value));
            if (st != reg::kSuccess) return int(st);
        }
        return 0;
    });
}

int ReadRegBlock(const char* subKey, const char* valueName, void* destination, int expectedSize) {
    return guarded(-1, [&] {
        OpenKey key;
        if (reg::createKey(reg::kCurrentUser, std::string(text(subKey)), key.out()) !=
            reg::kSuccess) {
            return -1;
        }
        // createKey makes the subkey when it is absent, so even a read can leave an empty key
        // behind. At most HLVACC_REG_BLOCK_MAX bytes are read.
        auto block = readValue(key.get(), std::string(text(valueName)), HLVACC_REG_BLOCK_MAX);
        if (!block || !destination) return -1;
        // The answer is -1 for a missing value or a null destination, and 0 when the stored size
        // differs from expectedSize, with the destination untouched. It is 1 after the copy.
        if (expectedSize < 0 || block->size() != size_t(expectedSize)) return 0;
        std::memcpy(destination, block->data(), block->size());
        return 1;
    });
}

int WriteRegBlock(const char* subKey, const char* valueName, const void* data, int size) {
    return guarded(-1, [&] {
        // A zero size with null data is accepted and writes an empty binary value.
        if (size < 0 || (size > 0 && !data)) return -1;
        OpenKey key;
        if (reg::createKey(reg::kCurrentUser, std::string(text(subKey)), key.out()) !=
            reg::kSuccess) {
            return -1;
        }
        return reg::setValue(key.get(), std::string(text(valueName)), reg::kRegBinary, data,
                             uint32_t(size)) == reg::kSuccess
                   ? 1
                   : -1;
    });
}

int DriveSetting9598(const char* driveLetter, int set, int* disconnect, int* syncDataTransfer,
                     int* autoInsertNotification) {
    return guarded(0, [&] {
        // On NT this answers -1 at once, and DriveSettingNT does the opposite check.
        if (system::isNT()) return -1;
        std::string_view letter = text(driveLetter);
        if (letter.empty()) return 0;
        OpenKey enumKey;
        if (reg::openKey(reg::kDynData, kEnumKey, enumKey.out()) != reg::kSuccess) return 0;
        int* const values[3] = {disconnect, syncDataTransfer, autoInsertNotification};
        std::string node;
        // Walks the dynamic enumeration nodes by index until enumKey fails. The first SCSI drive
        // whose letter matches ends the call with 1.
        for (uint32_t i = 0; reg::enumKey(enumKey.get(), i, &node) == reg::kSuccess; ++i) {
            if (node.size() > kSubKeyNameMax) continue;
            auto hardwareKey = scsiHardwareKey(enumKey.get(), node);
            if (hardwareKey && settleDrive(*hardwareKey, letter[0], set != 0, values)) return 1;
        }
        return 0;
    });
}

int DriveSettingNT(int set, unsigned char* autorun) {
    return guarded(0, [&] {
        if (!system::isNT()) return -1;
        OpenKey key;
        if (reg::openKey(reg::kLocalMachine, kCdromKey, key.out()) != reg::kSuccess) return 0;
        // With a null autorun, the call only confirms that the Cdrom key opens.
        if (!autorun) return 1;
        if (set) {
            reg::setValue(key.get(), "Autorun", reg::kRegBinary, autorun, 1);
        } else if (auto value = readValue(key.get(), "Autorun", HLVACC_AUTORUN_SIZE)) {
            std::memcpy(autorun, value->data(), value->size());
        }
        return 1;
    });
}

int ItsNT(void) {
    return guarded(0, [] { return system::isNT() ? 1 : 0; });
}

int NTRestart(void) {
    return guarded(0, [] {
        // The answer is 1 only when the restart is reported as started; any other outcome gives 0.
        return system::requestRestart("HlvAcc") == system::RestartOutcome::kStarted ? 1 : 0;
    });
}

}  // extern "C"
