// The virtual recorders of the system root as a SCSI backend.
#pragma once

#include <memory>

#include "platform/scsi/backend.h"

namespace vexa::vdrive {

// The units configured under <root>/vdrive, each answering the recorder command set on its
// disc image. Units added or removed later show up at the next units() call.
std::shared_ptr<scsi::Backend> makeBackend();

}  // namespace vexa::vdrive
