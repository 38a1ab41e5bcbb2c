/*
 * Emulates the helper device in process. open records the request codes of the running platform
 * version in an OpenDevice; control checks the handle against the set of open devices, matches the
 * code against those codes through kHandlers and runs the handler to its end on the caller's
 * thread. An execute request decodes the 69-byte record and resolves its 32-bit buffer handle
 * through the map that mapBuffer fills. It runs the command on the unit the host bus finds at the
 * record's address, then writes the status and sense back into the record. Results are reported
 * through a per-thread last error, in the Win32 manner.
 */
#include "platform/helper/helper.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/bytes/byte_order.h"
#include "platform/scsi/bus.h"
#include "platform/system/system.h"

namespace vexa::helper {

namespace {

// This is per thread, so one thread's refusal does not change what another thread reads from
// lastError().
thread_local uint32_t t_lastError = kErrorSuccess;

struct OpenDevice {
    RequestCodes codes;
};

// Holds each pointer that open returned and close has not yet deleted. A Device is only looked up
// here, never dereferenced unchecked, so a stale or foreign pointer is refused rather than read.
std::mutex g_devicesMutex;
std::set<const OpenDevice*> g_devices;

struct MappedBuffer {
    uint8_t* data;
    uint32_t length;
};

std::mutex g_buffersMutex;
// Maps handles to caller buffers the map does not own. Handles start at 1, because 0 means "no
// buffer" in a record and failure from mapBuffer.
std::unordered_map<uint32_t, MappedBuffer> g_buffers;
uint32_t g_nextHandle = 1;

// The entry is copied out under the lock, so the caller uses it without holding g_buffersMutex.
bool lookUpBuffer(uint32_t handle, MappedBuffer* out) {
    std::lock_guard lock(g_buffersMutex);
    const auto it = g_buffers.find(handle);
    if (it == g_buffers.end()) return false;
    *out = it->second;
    return true;
}

// One device-control request as the handlers see it.
struct Request {
    const uint8_t* in;
    uint32_t inSize;
    uint8_t* out;
    uint32_t outSize;
    uint32_t* returned;
};

// The record as a command for the unit at its address; kErrorInvalidParameter for a record
// that cannot be carried out (wrong size, command block length, direction, or a data phase
// without a mapped buffer that holds it).
uint32_t decodeRecord(const Request& r, scsi::Address* address, scsi::Command* command) {
    // The record size must be exact: 68 or 70 bytes are refused just like a null input.
    if (!r.in || r.inSize != record::kSize) return kErrorInvalidParameter;
    const uint8_t* rec = r.in;
    const uint8_t cdbLength = rec[record::kCdbLength];
    const uint8_t direction = rec[record::kDirection];
    // The command block length must be 1 to 16. Direction must be 0 to 2, and it is cast straight
    // to scsi::Direction; the tests use 1 for data in and 2 for data out.
    if (cdbLength == 0 || cdbLength > record::kCdbSize || direction > 2)
        return kErrorInvalidParameter;
    *address = {rec[record::kAdapter], rec[record::kTarget], rec[record::kLun]};
    command->timeoutMs = bytes::le32(rec + record::kTimeout);
    command->cdbLength = cdbLength;
    // Only cdbLength bytes are copied. The tests expect the bytes after them to stay zero.
    std::copy_n(rec + record::kCdb, cdbLength, command->cdb.begin());
    command->direction = scsi::Direction(direction);
    const uint32_t length = bytes::le32(rec + record::kDataLength);
    // Without a data phase the buffer field is never read, so any handle value passes.
    if (command->direction == scsi::Direction::kNone || length == 0) return kErrorSuccess;
    MappedBuffer buffer;
    // The registered length bounds the transfer. A 16-byte buffer with a length of 17 is refused,
    // and so is 0xFFFFFFFF.
    if (!lookUpBuffer(bytes::le32(rec + record::kBuffer), &buffer) || buffer.length < length)
        return kErrorInvalidParameter;
    command->data = buffer.data;
    command->dataLength = length;
    return kErrorSuccess;
}

uint32_t recordStatus(const scsi::Result& result) {
    // A time-out is reported as 14 whatever status the unit left in the result.
    if (result.timedOut) return kRecordTimeout;
    return result.status;
}

// The record is the caller's in-out block: status and sense are written back into it.
uint32_t executeRecord(const Request& r) {
    scsi::Address address;
    scsi::Command command;
    if (const uint32_t error = decodeRecord(r, &address, &command)) return error;
    // The input buffer is the caller's in-out record, so status and sense are written into it.
    // Sense is cleared first, so stale bytes never survive a good, no-unit or time-out outcome.
    uint8_t* rec = const_cast<uint8_t*>(r.in);
    std::memset(rec + record::kSense, 0, record::kSenseSize);
    const auto unit = scsi::HostBus::instance().find(address);
    // A missing unit is not a request error: the call succeeds and only the record's status says
    // 0x11.
    if (!unit) {
        bytes::putLe32(rec + record::kStatus, kRecordNoUnit);
        return kErrorSuccess;
    }
    const scsi::Result result = unit->execute(command);
    const uint32_t status = recordStatus(result);
    bytes::putLe32(rec + record::kStatus, status);
    // For CHECK CONDITION, BUSY and any other status, the unit's first 14 sense bytes are copied
    // as they are.
    if (status != kRecordGood && status != kRecordTimeout)
        std::copy_n(result.sense.bytes.begin(), record::kSenseSize, rec + record::kSense);
    return kErrorSuccess;
}

uint32_t enumerateUnits(const Request& r) {
    // The input is ignored. The output must hold the full 2564-byte answer.
    if (!r.out || r.outSize < enumeration::kAnswerSize) return kErrorInvalidParameter;
    auto& bus = scsi::HostBus::instance();
    // Rescanning first makes units added since the last call appear in this answer.
    bus.rescan();
    const auto units = bus.units();
    // With more than 64 units the list is cut and the count reads 64.
    const size_t count = std::min(units.size(), enumeration::kMaxUnits);
    // The whole answer is zeroed, so unused entries and bytes 6 to 39 of each entry read 0.
    std::memset(r.out, 0, enumeration::kAnswerSize);
    bytes::putLe32(r.out, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* entry = r.out + 4 + i * enumeration::kRecordSize;
        const auto& u = units[i];
        entry[enumeration::kIdentifiable] = u.info.identifiable ? 'U' : 0;
        entry[enumeration::kBus] = u.info.bus == scsi::Bus::kAtapi ? 'A' : 'S';
        entry[enumeration::kLetter] = u.info.letter ? uint8_t(u.info.letter) : uint8_t(' ');
        entry[enumeration::kAdapter] = u.address.adapter;
        entry[enumeration::kTarget] = u.address.target;
        entry[enumeration::kLun] = u.address.lun;
    }
    // The full answer size is reported, not 4 + count × 40.
    if (r.returned) *r.returned = enumeration::kAnswerSize;
    return kErrorSuccess;
}

// Claim and release: the unit named by the 40-byte input takes or gives back the drive.
uint32_t claimOrRelease(const Request& r, bool claim) {
    // Only bytes 7 to 9 of the exact 40-byte input are read.
    if (!r.in || r.inSize != claim::kInputSize) return kErrorInvalidParameter;
    const scsi::Address address{r.in[claim::kAdapter], r.in[claim::kTarget], r.in[claim::kLun]};
    const auto unit = scsi::HostBus::instance().find(address);
    if (!unit) return kErrorInvalidParameter;
    // A unit that declines gives kErrorBusy; a missing unit gave kErrorInvalidParameter above.
    return (claim ? unit->claim() : unit->release()) ? kErrorSuccess : kErrorBusy;
}

uint32_t claimUnit(const Request& r) {
    return claimOrRelease(r, true);
}
uint32_t releaseUnit(const Request& r) {
    return claimOrRelease(r, false);
}

// Each handler names a member of RequestCodes rather than a number, so one table serves both the
// NT and the 9x codes of an open device.
struct Handler {
    uint32_t RequestCodes::*code;
    uint32_t (*run)(const Request&);
};
constexpr Handler kHandlers[] = {
    {&RequestCodes::execute, executeRecord},
    {&RequestCodes::claim, claimUnit},
    {&RequestCodes::release, releaseUnit},
    {&RequestCodes::enumerate, enumerateUnits},
};

// The codes are copied under the lock, so nothing reads the OpenDevice after a concurrent close
// may have deleted it.
bool findCodes(Device device, RequestCodes* codes) {
    std::lock_guard lock(g_devicesMutex);
    const auto it = g_devices.find(static_cast<const OpenDevice*>(device));
    if (it == g_devices.end()) return false;
    *codes = (*it)->codes;
    return true;
}

// At most the first 4 output bytes are zeroed, so a refusal never reads as kStatusPending (0x103).
// It always answers false.
bool refuse(uint32_t error, void* out, uint32_t outSize) {
    if (out) std::memset(out, 0, std::min<uint32_t>(outSize, 4));
    t_lastError = error;
    return false;
}

}  // namespace

Device open(const std::string& path) {
    const bool nt = system::isNT();
    // The path is compared case-insensitively, and only with the current platform version's path;
    // the other version's path fails with kErrorFileNotFound.
    if (strcasecmp(path.c_str(), nt ? kDevicePathNt : kDevicePath9x) != 0) {
        t_lastError = kErrorFileNotFound;
        return nullptr;
    }
    // The codes are fixed at open, so a later platform change does not alter a device already
    // open.
    auto* device = new OpenDevice{nt ? kCodesNt : kCodes9x};
    std::lock_guard lock(g_devicesMutex);
    g_devices.insert(device);
    t_lastError = kErrorSuccess;
    return device;
}

bool close(Device device) {
    std::lock_guard lock(g_devicesMutex);
    const auto it = g_devices.find(static_cast<const OpenDevice*>(device));
    if (it == g_devices.end()) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    delete *it;
    g_devices.erase(it);
    return true;
}

bool control(Device device, uint32_t code, const void* in, uint32_t inSize, void* out,
             uint32_t outSize, uint32_t* returned, sync::Event* completion) {
    // returned is zeroed first, so refusals and execute report 0 bytes; only enumeration sets it
    // again.
    if (returned) *returned = 0;
    RequestCodes codes;
    if (!findCodes(device, &codes)) return refuse(kErrorInvalidHandle, out, outSize);
    const Request request{static_cast<const uint8_t*>(in), inSize, static_cast<uint8_t*>(out),
                          outSize, returned};
    // A code from the other platform version matches no handler and falls through to
    // kErrorInvalidParameter.
    for (const auto& handler : kHandlers) {
        if (codes.*handler.code != code) continue;
        if (const uint32_t error = handler.run(request)) return refuse(error, out, outSize);
        t_lastError = kErrorSuccess;
        // The completion event is set only on success, so a refused request leaves it as it was.
        if (completion) completion->set();
        return true;
    }
    return refuse(kErrorInvalidParameter, out, outSize);
}

uint32_t lastError() {
    return t_lastError;
}

uint32_t mapBuffer(void* buffer, uint32_t length) {
    if (!buffer) return 0;
    std::lock_guard lock(g_buffersMutex);
    while (g_nextHandle == 0 || g_buffers.count(g_nextHandle)) ++g_nextHandle;
    const uint32_t handle = g_nextHandle++;
    g_buffers[handle] = {static_cast<uint8_t*>(buffer), length};
    return handle;
}

// An unknown handle is ignored.
void unmapBuffer(uint32_t handle) {
    std::lock_guard lock(g_buffersMutex);
    g_buffers.erase(handle);
}

}  // namespace vexa::helper
