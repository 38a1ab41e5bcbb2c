/*
 * Keeps one transport, an optional unit table and a fixed array of session slots, and makes
 * callers go in order: open a transport, scan to build the unit table, then create sessions.
 * Sessions and their handles exist only while the table exists, and neither close nor open is
 * allowed while any session remains. Handles count up from 1 and are found by a linear search of
 * the slots. The check methods answer 0 or the result code an export passes back.
 */
#include "engine/src/engine.h"

#include <algorithm>
#include <new>

#include "engine/include/xv/xv.h"

namespace vexa::xv {

Engine& Engine::instance() {
    // A function-local static, built on the first call and shared by every export.
    static Engine engine;
    return engine;
}

int32_t Engine::open(std::unique_ptr<Transport> transport) {
    if (transport_ || sessionCount_ > 0) return XV_ERR_SEQUENCE;
    if (!transport) return XV_ERR_NO_TRANSPORT;
    transport_ = std::move(transport);
    // On success the caller gets the transport's kind, not XV_OK.
    return transport_->kind();
}

int32_t Engine::close() {
    if (!transport_ || sessionCount_ > 0) return XV_ERR_SEQUENCE;
    const bool closed = transport_->close();
    // The transport is dropped even when its close fails, and the unit table with it, so a new
    // scan is needed after the next open.
    transport_.reset();
    units_.reset();
    return closed ? XV_OK : XV_ERR_TRANSPORT;
}

int32_t Engine::scan(const DriveLetterSource& letters) {
    if (!transport_) return XV_ERR_SEQUENCE;
    // Running workers hold references into the unit table: it is not replaced under them.
    if (holdsOperation()) return XV_ERR_SESSION_BUSY;
    std::vector<FoundUnit> found;
    const int32_t result = transport_->enumerate(found);
    // The table is built in a local vector, so a failed enumeration leaves the previous unit table
    // in place.
    if (result < 0) return result;
    std::vector<Unit> table;
    table.reserve(found.size());
    for (const FoundUnit& f : found) {
        Unit u;
        u.address = f.address;
        u.bus = f.bus;
        // Units that did not answer INQUIRY keep only their address and bus.
        if (f.asked) identifyUnit(u, f.inquiry, *transport_);
        table.push_back(std::move(u));
    }
    if (letters.isWindowsNt())
        assignDriveLetters(table, letters.cdRomLetters(), letters.recordedLetter);
    units_ = std::move(table);
    return int32_t(units_->size());
}

bool Engine::holdsOperation() const {
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [](const auto& s) { return s && s->holdsOperation(); });
}

int32_t Engine::checkUnit(int32_t unit) const {
    if (!units_) return XV_ERR_SEQUENCE;
    if (unit < 0 || unit >= int32_t(units_->size())) return XV_ERR_BAD_UNIT;
    return 0;
}

Session* Engine::session(int32_t handle) const {
    if (handle <= 0) return nullptr;
    for (const auto& s : sessions_) {
        if (s && s->handle == handle) return s.get();
    }
    return nullptr;
}

int32_t Engine::checkSession(int32_t handle) const {
    return session(handle) ? 0 : XV_ERR_BAD_SESSION;
}

int32_t Engine::checkSessionUnit(int32_t handle, int32_t unit) const {
    if (!units_) return XV_ERR_SEQUENCE;
    if (int32_t r = checkSession(handle)) return r;
    if (int32_t r = checkUnit(unit)) return r;
    // Units at or beyond kSessionUnits have no slot in a session and are refused here even though
    // checkUnit accepts them.
    return unit < int32_t(kSessionUnits) ? 0 : XV_ERR_BAD_UNIT;
}

int32_t Engine::newSession() {
    if (!units_) return XV_ERR_SEQUENCE;
    if (sessionCount_ >= int32_t(kMaxSessions)) return XV_ERR_TOO_MANY_SESSIONS;
    for (auto& slot : sessions_) {
        if (slot) continue;
        slot.reset(new (std::nothrow) Session());
        if (!slot) return XV_ERR_NO_MEMORY;
        slot->handle = nextHandle_++;
        // session() treats handles of 0 or below as invalid, so the next handle is kept at 1 or
        // above.
        if (nextHandle_ <= 0) nextHandle_ = 1;
        ++sessionCount_;
        return slot->handle;
    }
    return XV_ERR_TOO_MANY_SESSIONS;
}

int32_t Engine::freeSession(int32_t handle) {
    if (!units_) return XV_ERR_SEQUENCE;
    for (auto& slot : sessions_) {
        if (!slot || slot->handle != handle) continue;
        // A session running an operation cannot be freed; its worker still uses it.
        if (slot->holdsOperation()) return XV_ERR_SESSION_BUSY;
        slot.reset();
        --sessionCount_;
        return XV_OK;
    }
    return XV_ERR_BAD_SESSION;
}

}  // namespace vexa::xv
