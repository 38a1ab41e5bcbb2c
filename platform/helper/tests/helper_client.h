// Test and benchmark support: builds command records and runs them through the helper device
// the way a client of the device does (buffer mapped for the command, completion event).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/helper/helper.h"

namespace vexa::helper::testing {

using Record = std::array<uint8_t, record::kSize>;

inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t getLe32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

inline Record makeRecord(uint8_t adapter, uint8_t target, const uint8_t* cdb, uint8_t cdbLength,
                         uint8_t direction, uint32_t length, uint32_t buffer,
                         uint32_t timeout = 2000) {
    Record r{};
    r[record::kAdapter] = adapter;
    r[record::kTarget] = target;
    putLe32(&r[record::kTimeout], timeout);
    r[record::kCdbLength] = cdbLength;
    std::copy(cdb, cdb + cdbLength, &r[record::kCdb]);
    r[record::kDirection] = direction;
    putLe32(&r[record::kDataLength], length);
    putLe32(&r[record::kBuffer], buffer);
    return r;
}

inline Record makeRecord(uint8_t adapter, uint8_t target, std::initializer_list<uint8_t> cdb,
                         uint8_t direction, uint32_t length, uint32_t buffer,
                         uint32_t timeout = 2000) {
    return makeRecord(adapter, target, cdb.begin(), uint8_t(cdb.size()), direction, length, buffer,
                      timeout);
}

// Runs one command on the unit at (adapter, target) through a device opened on NT: the record
// status, or ~0u when the device refused the request. `data` is mapped for the command; the
// sense data is kept in lastSense.
inline std::array<uint8_t, record::kSenseSize> lastSense;
inline uint32_t runCommand(Device device, uint8_t adapter, uint8_t target,
                           const std::vector<uint8_t>& cdb, uint8_t direction, uint8_t* data,
                           uint32_t length, uint32_t timeout = 30000) {
    const uint32_t handle = data ? mapBuffer(data, length) : 0;
    Record r = makeRecord(adapter, target, cdb.data(), uint8_t(cdb.size()), direction, length,
                          handle, timeout);
    const bool ok =
        control(device, kCodesNt.execute, r.data(), record::kSize, nullptr, 0, nullptr, nullptr);
    if (handle) unmapBuffer(handle);
    std::copy_n(&r[record::kSense], record::kSenseSize, lastSense.begin());
    return ok ? getLe32(&r[record::kStatus]) : ~0u;
}

}  // namespace vexa::helper::testing
