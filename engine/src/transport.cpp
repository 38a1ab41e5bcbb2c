/*
 * Gives CommandSlot its locking: each keep() writes the first 12 command bytes, and the 14 sense
 * bytes when given, under the slot's mutex, and snapshot() copies both out under the same mutex.
 * keepCommand picks the matching keep() and does nothing without a slot.
 */
#include "engine/src/transport.h"

#include <algorithm>

namespace vexa::xv {

CommandSlot& CommandSlot::operator=(const CommandSlot& other) {
    if (this == &other) return *this;
    // The source is copied under its own lock before this slot's lock is taken, so the two locks
    // are never held together.
    const FailedCommand copy = other.snapshot();
    std::lock_guard lock(mutex_);
    static_cast<FailedCommand&>(*this) = copy;
    return *this;
}

void CommandSlot::keep(const Cdb& command) {
    std::lock_guard lock(mutex_);
    std::copy_n(command.bytes.begin(), kSlotCdbBytes, cdb.begin());
}

void CommandSlot::keep(const Cdb& command, const uint8_t* senseData) {
    std::lock_guard lock(mutex_);
    std::copy_n(command.bytes.begin(), kSlotCdbBytes, cdb.begin());
    std::copy_n(senseData, kSenseBytes, sense.begin());
}

FailedCommand CommandSlot::snapshot() const {
    std::lock_guard lock(mutex_);
    return *this;
}

void keepCommand(CommandSlot* slot, const Cdb& cdb, const uint8_t* sense) {
    if (!slot) return;
    if (sense) {
        slot->keep(cdb, sense);
    } else {
        slot->keep(cdb);
    }
}

}  // namespace vexa::xv
