/*
 * Finds the host's CD units by reading the sysfs tree, hands each one out as a unit that sends
 * SCSI commands through the Linux SG_IO request, and turns the kernel's answer into the unit
 * model's result. All host access goes through a System object, so either HostSystem or a test's
 * own can be plugged in. Every units() call rescans sysfs but keeps one SgUnit per device node, so
 * a unit and its claim outlive rescans; each unit's letter comes from matching the drive map
 * against the node and the mount points mountinfo lists for it. An SgUnit opens its node only on
 * its first command; claim() unmounts, drops the shared descriptor and reopens with O_EXCL, and
 * release() closes that descriptor so the next command reopens shared.
 */
#include "platform/scsi/sg/sg_backend.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/scsi/sg/sg_system.h"

namespace vexa::sg {

namespace {

namespace stdfs = std::filesystem;

// Compared as text against the first line of a device's sysfs "type" file.
constexpr uint8_t kDeviceTypeCd = 5;
// Size of the sense buffer each request passes to the kernel as mx_sb_len.
constexpr uint8_t kSenseSize = 18;
// SG_IO host and driver states (the kernel's DID_TIME_OUT and DRIVER_TIMEOUT).
constexpr uint16_t kHostTimeout = 0x03;
constexpr uint16_t kDriverTimeout = 0x06;

// A unit the host cannot be made to talk to: hardware error, logical unit communication
// failure.
scsi::Result communicationFailure() {
    // Given when the node cannot be opened, when the SG_IO request itself fails, and for any host
    // status other than a time-out.
    return scsi::Result::check(0x04, 0x08, 0x00);
}

std::string readFirstLine(const stdfs::path& file) {
    // A missing file leaves the line empty, so a device without a "type" file is never taken for a
    // CD unit.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool isCdUnit(const stdfs::path& deviceDir) {
    // getline drops the trailing newline, so the file text "5\n" compares equal to "5".
    return readFirstLine(deviceDir / "type") == std::to_string(kDeviceTypeCd);
}

// ATAPI when the unit hangs below a libata port ("ata1" in its device path), else SCSI.
scsi::Bus busOf(const stdfs::path& deviceDir) {
    std::error_code ec;
    // Resolving the sysfs symlink yields the real path below devices/, where the ata port folders
    // appear; if resolving fails, the unresolved path is searched instead.
    const stdfs::path real = stdfs::canonical(deviceDir, ec);
    for (const auto& part : ec ? deviceDir : real) {
        const std::string name = part.string();
        // "ata2" matches, while "atapi" (a letter after "ata") and a bare "ata" do not.
        if (name.size() > 3 && name.compare(0, 3, "ata") == 0 &&
            std::isdigit(static_cast<unsigned char>(name[3])))
            return scsi::Bus::kAtapi;
    }
    return scsi::Bus::kScsi;
}

// Entries of a sysfs folder whose names begin with prefix, in numeric order (sr2 before sr10).
std::vector<std::string> entriesWithPrefix(const stdfs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder sets ec and yields no entries, so the result is empty rather than an
    // exception.
    for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(std::move(name));
    }
    // Shorter names sort first, so with plain numeric suffixes sr2 (3 characters) comes before
    // sr10 (4), and equal lengths sort as text.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

struct FoundUnit {
    std::string node;  // "/dev/sr0", or "/dev/sg3" for a unit without a block device
    scsi::Bus bus;
};

// The CD units of the sysfs tree: every block device sr* of type 5, then every generic
// device sg* of type 5 that has no block device.
std::vector<FoundUnit> findUnits(const stdfs::path& sysfs) {
    // Block devices are listed first, so a unit with both an sr and an sg node is reported under
    // its sr name.
    std::vector<FoundUnit> found;
    for (const auto& name : entriesWithPrefix(sysfs / "block", "sr")) {
        const stdfs::path device = sysfs / "block" / name / "device";
        if (isCdUnit(device)) found.push_back({"/dev/" + name, busOf(device)});
    }
    const stdfs::path generic = sysfs / "class" / "scsi_generic";
    for (const auto& name : entriesWithPrefix(generic, "sg")) {
        const stdfs::path device = generic / name / "device";
        std::error_code ec;
        // A generic device with a "block" folder is the twin of an sr unit already listed; on an
        // error, exists reports false and the sg node is kept.
        if (isCdUnit(device) && !stdfs::exists(device / "block", ec))
            found.push_back({"/dev/" + name, busOf(device)});
    }
    return found;
}

// Turns mountinfo's backslash plus three octal digits back into one character, e.g. "MY\040DISC"
// becomes "MY DISC"; a backslash without three octal digits after it is copied as is.
std::string decodeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                // Base 8: "134" gives 92, a backslash, and "011" gives 9, a tab.
                out += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool sameNode(const std::string& a, const std::string& b) {
    // Past exact text, both paths are resolved so that a symlink to the node also matches; an
    // error on either side means no match.
    if (a == b) return true;
    std::error_code ea, eb;
    const stdfs::path ca = stdfs::weakly_canonical(a, ea), cb = stdfs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

std::string normalFolder(const stdfs::path& p) {
    // Trailing slashes are stripped, so the map folder "/media/user/MY DISC/" equals the mount
    // point "/media/user/MY DISC"; a lone "/" is kept.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

scsi::Sense senseFrom(const uint8_t* bytes, size_t length) {
    scsi::Sense sense;
    if (length == 0) return sense;
    // The mask drops the top (valid) bit, so 0xF2 is read as descriptor format 0x72.
    const uint8_t responseCode = bytes[0] & 0x7F;
    // In descriptor format the key is the low nibble of byte 1, and asc and ascq are bytes 2 and
    // 3: {0x72, 0x03, 0x11, 0x05} gives key 3, asc 0x11, ascq 5; any other format is copied raw,
    // cut to the size of sense.bytes.
    if ((responseCode == 0x72 || responseCode == 0x73) && length >= 4)
        return scsi::Sense::make(bytes[1] & 0x0F, bytes[2], bytes[3]);  // descriptor format
    std::copy_n(bytes, std::min<size_t>(length, sense.bytes.size()), sense.bytes.begin());
    return sense;
}

int sgDirection(scsi::Direction direction) {
    switch (direction) {
        case scsi::Direction::kIn:
            return SG_DXFER_FROM_DEV;
        case scsi::Direction::kOut:
            return SG_DXFER_TO_DEV;
        case scsi::Direction::kNone:
            break;
    }
    return SG_DXFER_NONE;
}

// One real drive. Until it is claimed, commands go through a shared descriptor so that the
// system's CD driver keeps the drive; a claim unmounts its file systems and reopens it
// exclusively.
class SgUnit : public scsi::Unit {
  public:
    SgUnit(std::shared_ptr<System> system, std::string node)
        : system_(std::move(system)), node_(std::move(node)) {}
    ~SgUnit() override {
        for (int fd : {sharedFd_, claimedFd_})
            if (fd >= 0) system_->close(fd);
    }

    // The mutex keeps commands, claim and release from changing or using the descriptors at the
    // same time.
    scsi::Result execute(scsi::Command& command) override {
        std::lock_guard lock(mutex_);
        const int fd = descriptor();
        if (fd < 0) return communicationFailure();
        uint8_t sense[kSenseSize] = {};
        sg_io_hdr_t header{};
        header.interface_id = 'S';
        header.dxfer_direction =
            command.dataLength ? sgDirection(command.direction) : SG_DXFER_NONE;
        header.cmd_len = command.cdbLength;
        header.mx_sb_len = kSenseSize;
        // With no direction, no data is sent even when the command has a buffer and length.
        header.dxfer_len = header.dxfer_direction == SG_DXFER_NONE ? 0 : command.dataLength;
        header.dxferp = header.dxfer_len ? command.data : nullptr;
        header.cmdp = command.cdb.data();
        header.sbp = sense;
        header.timeout = command.timeoutMs;
        if (system_->sgIo(fd, header) != 0) return communicationFailure();
        return resultOf(header, sense);
    }

    // A second claim while claimed succeeds without unmounting or reopening.
    bool claim() override {
        std::lock_guard lock(mutex_);
        if (claimedFd_ >= 0) return true;
        // Mount points are unmounted in mountinfo order; on the first failure claim stops, leaving
        // earlier ones unmounted, the shared descriptor open and no exclusive open.
        for (const auto& mountPoint : mountPointsOf(system_->mountInfo(), node_))
            if (system_->unmount(mountPoint) != 0) return false;
        if (sharedFd_ >= 0) {
            system_->close(sharedFd_);
            sharedFd_ = -1;
        }
        // If the exclusive open fails, claimedFd_ stays -1, claim reports false and the next
        // command opens a shared descriptor again.
        claimedFd_ = openNode(O_EXCL);
        return claimedFd_ >= 0;
    }

    bool release() override {
        std::lock_guard lock(mutex_);
        // Reports true even when nothing was claimed.
        if (claimedFd_ >= 0) system_->close(claimedFd_);
        claimedFd_ = -1;
        return true;
    }

  private:
    int descriptor() {
        if (claimedFd_ >= 0) return claimedFd_;
        // A failed open leaves sharedFd_ at -1, so every later command tries to open again.
        if (sharedFd_ < 0) sharedFd_ = openNode(0);
        return sharedFd_;
    }
    // Read-write when allowed (writing commands need it), else read-only.
    int openNode(int extraFlags) {
        const int flags = O_NONBLOCK | O_CLOEXEC | extraFlags;
        const int fd = system_->open(node_, O_RDWR | flags);
        return fd >= 0 ? fd : system_->open(node_, O_RDONLY | flags);
    }

    const std::shared_ptr<System> system_;
    const std::string node_;
    std::mutex mutex_;
    int sharedFd_ = -1;
    int claimedFd_ = -1;
};

class SgBackend : public scsi::Backend {
  public:
    explicit SgBackend(std::shared_ptr<System> system) : system_(std::move(system)) {}
    std::string name() const override { return "sg"; }

    std::vector<scsi::UnitInfo> units() override {
        const auto found = findUnits(system_->sysfsRoot());
        // Mountinfo and the drive map are read only when at least one unit was found.
        const std::string mountInfo = found.empty() ? std::string() : system_->mountInfo();
        const auto map = found.empty() ? std::vector<fs::DriveMapping>() : system_->driveMap();
        std::lock_guard lock(mutex_);
        std::vector<scsi::UnitInfo> out;
        for (const auto& f : found) {
            // Entries are never erased, so a vanished unit keeps its object here but is not
            // returned.
            auto& unit = units_[f.node];  // kept across scans: a claim outlives a rescan
            if (!unit) unit = std::make_shared<SgUnit>(system_, f.node);
            out.push_back({f.node, f.bus, letterOf(f.node, mountInfo, map), true, unit});
        }
        return out;
    }

  private:
    // The letter whose drive-map folder is the device node itself or one of its mount points.
    static char letterOf(const std::string& node, const std::string& mountInfo,
                         const std::vector<fs::DriveMapping>& map) {
        // The node is matched as written, while mount points are normalized; the first matching
        // mapping in drive-map order wins and 0 means no letter.
        std::vector<std::string> places{node};
        for (const auto& m : mountPointsOf(mountInfo, node)) places.push_back(normalFolder(m));
        for (const auto& mapping : map)
            if (std::find(places.begin(), places.end(), normalFolder(mapping.hostPath)) !=
                places.end())
                return mapping.letter;
        return 0;
    }

    const std::shared_ptr<System> system_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SgUnit>> units_;
};

class HostSystem : public System {
  public:
    stdfs::path sysfsRoot() override { return "/sys"; }
    int open(const std::string& node, int flags) override { return ::open(node.c_str(), flags); }
    void close(int fd) override { ::close(fd); }
    int sgIo(int fd, sg_io_hdr_t& header) override {
        int rc;
        // Retried while interrupted by a signal, so EINTR never reaches the caller.
        do rc = ::ioctl(fd, SG_IO, &header);
        while (rc != 0 && errno == EINTR);
        return rc;
    }
    std::string mountInfo() override {
        // A missing file gives empty text, hence no mount points.
        std::ifstream in("/proc/self/mountinfo");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Flags 0 ask for neither a forced nor a lazy unmount, so a busy file system makes claim fail.
    int unmount(const std::string& mountPoint) override { return ::umount2(mountPoint.c_str(), 0); }
    std::vector<fs::DriveMapping> driveMap() override { return fs::driveMap(); }
};

}  // namespace

std::vector<std::string> mountPointsOf(const std::string& mountInfo, const std::string& node) {
    std::vector<std::string> points;
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream fields(line);
        std::vector<std::string> f;
        // Fields are split on whitespace; octal escaping keeps spaces inside a mount point from
        // splitting it.
        for (std::string field; fields >> field;) f.push_back(field);
        const auto dash = std::find(f.begin(), f.end(), "-");
        // Needs the mount point at index 4 and, after "-", the type and source; super options may
        // be missing.
        if (f.size() < 5 || dash == f.end() || f.end() - dash < 3) continue;
        if (sameNode(decodeMountField(*(dash + 2)), node)) points.push_back(decodeMountField(f[4]));
    }
    return points;
}

scsi::Result resultOf(const sg_io_hdr_t& header, const uint8_t* sense) {
    // Only the low four bits of driver_status are compared, so a set "sense valid" bit (0x08)
    // neither hides nor fakes a time-out.
    if (header.host_status == kHostTimeout || (header.driver_status & 0x0F) == kDriverTimeout)
        return scsi::Result::timeout();
    if (header.host_status != 0) return communicationFailure();
    scsi::Result result;
    result.status = header.status;
    if (header.status == scsi::kStatusCheckCondition)
        result.sense = senseFrom(sense, std::min<size_t>(header.sb_len_wr, header.mx_sb_len));
    // A negative residue counts as 0 and the result never drops below 0: 36 requested with residue
    // 10 gives 26.
    const int moved = int(header.dxfer_len) - std::max(header.resid, 0);
    result.transferred = uint32_t(std::max(moved, 0));
    return result;
}

std::shared_ptr<System> hostSystem() {
    return std::make_shared<HostSystem>();
}

std::shared_ptr<scsi::Backend> makeBackend(std::shared_ptr<System> system) {
    return std::make_shared<SgBackend>(std::move(system));
}

std::shared_ptr<scsi::Backend> makeBackend() {
    return makeBackend(hostSystem());
}

}  // namespace vexa::sg
