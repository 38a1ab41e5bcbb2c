// What the SG_IO backend needs of the host: the sysfs tree, device nodes, the SG_IO request,
// the mount table and the drive map. The host's own is hostSystem(); tests stand in for the
// kernel with their own.
#pragma once

#include <scsi/sg.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/scsi/backend.h"

namespace vexa::sg {

class System {
  public:
    virtual ~System() = default;
    // The folder where sysfs is mounted ("/sys"); enumeration reads block/sr* and
    // class/scsi_generic/sg* below it.
    virtual std::filesystem::path sysfsRoot() = 0;
    // open(2) and close(2) of a device node: a descriptor, or -1 with errno.
    virtual int open(const std::string& node, int flags) = 0;
    virtual void close(int fd) = 0;
    // ioctl(fd, SG_IO, header): 0, or -1 with errno.
    virtual int sgIo(int fd, sg_io_hdr_t& header) = 0;
    // The text of /proc/self/mountinfo.
    virtual std::string mountInfo() = 0;
    // umount2(mountPoint, 0): 0, or -1 with errno.
    virtual int unmount(const std::string& mountPoint) = 0;
    virtual std::vector<fs::DriveMapping> driveMap() = 0;
};

std::shared_ptr<System> hostSystem();

// The backend over a given host (makeBackend() uses hostSystem()).
std::shared_ptr<scsi::Backend> makeBackend(std::shared_ptr<System> system);

// The mount points of mountinfo text whose source is `node` (octal escapes decoded).
std::vector<std::string> mountPointsOf(const std::string& mountInfo, const std::string& node);

// The outcome of an SG_IO request that the kernel accepted, as the unit model reports it.
scsi::Result resultOf(const sg_io_hdr_t& header, const uint8_t* sense);

}  // namespace vexa::sg
