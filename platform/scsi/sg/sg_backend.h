// Real drives through Linux SG_IO as a SCSI backend.
#pragma once

#include <memory>

#include "platform/scsi/backend.h"

namespace vexa::sg {

// The CD/DVD units the kernel knows (/dev/sr*, their /dev/sg* twins), found through sysfs.
std::shared_ptr<scsi::Backend> makeBackend();

}  // namespace vexa::sg
