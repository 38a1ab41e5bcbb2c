#include "engine/src/transport.h"

#include <algorithm>

namespace vexa::xv {

void keepCommand(CommandSlot* slot, const Cdb& cdb) {
    if (slot) std::copy_n(cdb.bytes.begin(), kSlotCdbBytes, slot->cdb.begin());
}

}  // namespace vexa::xv
