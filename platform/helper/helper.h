// The helper device `XvHelper`: SCSI pass-through and unit claiming through device-control
// requests, as the engine reaches it. The device paths, request codes and records below are a
// wire format and are kept exactly. Requests complete on the caller's event (overlapped I/O);
// the caller times its own wait.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sync/sync.h"

namespace vexa::helper {

constexpr const char* kDevicePathNt = "\\\\.\\XvHelperDevice0";
constexpr const char* kDevicePath9x = "\\\\.\\XvHelper";

struct RequestCodes {
    uint32_t execute, claim, release, enumerate;
};
constexpr RequestCodes kCodesNt{0x22203F, 0x222008, 0x22200C, 0x222010};
constexpr RequestCodes kCodes9x{0x80F, 0x802, 0x803, 0x804};

// Win32 results of the device calls.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorInvalidHandle = 6,
    kErrorInvalidParameter = 87,
    kErrorBusy = 170,  // a claim the unit could not grant (its file systems stay in use)
    kErrorIoPending = 997,
};
// Written into the first 4 output bytes of a request that will complete later.
constexpr uint32_t kStatusPending = 0x103;

// The 69-byte command record (little-endian fields).
namespace record {
constexpr size_t kSize = 69;
constexpr size_t kAdapter = 0, kTarget = 1, kLun = 2, kTimeout = 3, kCdbLength = 7, kCdb = 8,
                 kDirection = 24, kDataLength = 25, kBuffer = 29, kStatus = 33, kSense = 37,
                 kReserved = 51;
constexpr size_t kCdbSize = 16, kSenseSize = 14;
}  // namespace record
// Record status values written by the device: good, time-out, no unit at the record's
// address, or else the unit's SCSI status as it is (2 CHECK CONDITION with the sense data,
// 8 BUSY, ...).
enum : uint32_t { kRecordGood = 0, kRecordTimeout = 14, kRecordNoUnit = 0x11 };

// The enumeration answer: a 4-byte count, then up to 64 unit records of 40 bytes. A unit
// without a drive letter has a blank (0x20) in its letter byte.
namespace enumeration {
constexpr size_t kAnswerSize = 2564, kRecordSize = 40, kMaxUnits = 64;
constexpr size_t kIdentifiable = 0, kBus = 1, kLetter = 2, kAdapter = 3, kTarget = 4, kLun = 5;
}  // namespace enumeration
// Claim and release input: 40 bytes, adapter at 7, target at 8, LUN at 9.
namespace claim {
constexpr size_t kInputSize = 40, kAdapter = 7, kTarget = 8, kLun = 9;
}

using Device = void*;

// Opens the device by its path; the path must be the one of the running platform version
// ("\\.\XvHelperDevice0" on NT, "\\.\XvHelper" on 95/98). Null with lastError() set otherwise.
Device open(const std::string& path);
bool close(Device device);  // false for a handle that is not open

// DeviceIoControl. Answers true when the request completed at once (completion is then set as
// well); false with lastError() kErrorIoPending and kStatusPending in the first 4 output bytes
// when it will complete later on `completion`; false with another error when refused.
// Requests codes of the other platform version are refused (kErrorInvalidParameter).
// This device runs every request on the caller's thread to its end before answering (a unit
// that does not finish in the record's time-out answers status 14), so it never leaves a
// request pending: the caller's record and buffers are not touched after the call returns.
// A refused request leaves 0 in the first 4 output bytes.
bool control(Device device, uint32_t code, const void* in, uint32_t inSize, void* out,
             uint32_t outSize, uint32_t* returned, sync::Event* completion);
uint32_t lastError();

// The record's 4-byte buffer field holds a handle to a caller buffer registered here for the
// life of the command (pointers do not fit 32 bits).
uint32_t mapBuffer(void* buffer, uint32_t length);
void unmapBuffer(uint32_t handle);

}  // namespace vexa::helper
