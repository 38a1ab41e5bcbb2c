// The helper device transport: 69-byte command records through device-control requests.
#include <cstring>

#include "engine/include/xv/xv.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"
#include "platform/bytes/byte_order.h"
#include "platform/helper/helper.h"
#include "platform/system/system.h"

namespace vexa::xv {

namespace {

// A command is waited for during its own time-out plus this margin: a 10000 ms command is waited
// for 12000 ms.
constexpr uint32_t kCompletionGraceMs = 2000;
constexpr uint32_t kEnumerationWaitMs = 2000;
constexpr uint32_t kClaimWaitMs = 2000;

class HelperTransport : public Transport {
  public:
    HelperTransport(helper::Device device, helper::RequestCodes codes)
        : device_(device), codes_(codes) {}

    int32_t kind() const override { return XV_TRANSPORT_HELPER; }

    int32_t execute(uint32_t address, const Cdb& cdb, CommandSlot* slot) override {
        namespace rec = helper::record;
        uint8_t record[rec::kSize] = {};
        record[rec::kAdapter] = addressAdapter(address);
        record[rec::kTarget] = addressTarget(address);
        bytes::putLe32(record + rec::kTimeout, cdb.timeoutMs);
        record[rec::kCdbLength] = cdb.length;
        std::copy_n(cdb.bytes.begin(), std::min<size_t>(cdb.length, rec::kCdbSize),
                    record + rec::kCdb);
        record[rec::kDirection] = uint8_t(cdb.direction);
        bytes::putLe32(record + rec::kDataLength, cdb.dataLength);
        // 0 stands for "no buffer". A mapped buffer is unmapped after the request, whatever its
        // result.
        const uint32_t buffer = cdb.buffer ? helper::mapBuffer(cdb.buffer, cdb.dataLength) : 0;
        bytes::putLe32(record + rec::kBuffer, buffer);
        const int32_t result = request(record, cdb, slot);
        if (buffer) helper::unmapBuffer(buffer);
        return result;
    }

    int32_t enumerate(std::vector<FoundUnit>& units) override {
        namespace en = helper::enumeration;
        uint8_t answer[en::kAnswerSize] = {};
        // When the request fails or does not finish within 2000 ms, no units are added.
        if (!complete(codes_.enumerate, nullptr, 0, answer, sizeof answer, kEnumerationWaitMs)) {
            return XV_ERR_IO;
        }
        // The count is capped at kMaxUnits, so records are read only within the answer. The
        // records follow a 4-byte little-endian count.
        const uint32_t count = std::min<uint32_t>(bytes::le32(answer), en::kMaxUnits);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* r = answer + 4 + i * en::kRecordSize;
            FoundUnit f;
            f.bus = r[en::kBus] == 'A' ? kBusAtapi : kBusScsi;
            f.address = packAddress(r[en::kAdapter], r[en::kTarget], r[en::kLun], r[en::kLetter]);
            // Only units marked 'U' are asked. A failed INQUIRY drops the unit, and with a null
            // slot the failure is not kept anywhere. The other units are listed with asked false.
            if (r[en::kIdentifiable] == 'U') {
                const Cdb cdb = inquiry(f.inquiry.bytes.data());
                if (execute(f.address, cdb, nullptr) != 1) continue;  // dropped
                f.asked = true;
            }
            units.push_back(f);
        }
        return int32_t(units.size());
    }

    int32_t claim(uint32_t address, bool take) override {
        namespace cl = helper::claim;
        uint8_t input[cl::kInputSize] = {};
        input[cl::kAdapter] = addressAdapter(address);
        input[cl::kTarget] = addressTarget(address);
        input[cl::kLun] = addressLun(address);
        const uint32_t code = take ? codes_.claim : codes_.release;
        return complete(code, input, sizeof input, nullptr, 0, kClaimWaitMs) ? XV_OK : XV_ERR_IO;
    }

    bool close() override { return helper::close(device_); }

  private:
    // Issues a request overlapped and waits for it; true when it completed in time.
    bool complete(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                  uint32_t waitMs) {
        sync::Event done(true);
        uint32_t returned = 0;
        // A request that completes at once counts as done. Otherwise only a pending request whose
        // event fires within waitMs counts.
        if (helper::control(device_, code, in, inSize, out, outSize, &returned, &done)) {
            return true;
        }
        return helper::lastError() == helper::kErrorIoPending && done.wait(waitMs);
    }

    int32_t request(uint8_t* record, const Cdb& cdb, CommandSlot* slot) {
        namespace rec = helper::record;
        sync::Event done(true);
        uint8_t pending[4] = {};
        uint32_t returned = 0;
        // The request goes on when control succeeded at once or the 4-byte answer reads as
        // pending; in both cases the code then waits on the event.
        if (!helper::control(device_, codes_.execute, record, rec::kSize, pending, sizeof pending,
                             &returned, &done) &&
            bytes::le32(pending) != helper::kStatusPending) {
            return XV_ERR_IO;
        }
        if (!done.wait(cdb.timeoutMs + kCompletionGraceMs)) {
            keepCommand(slot, cdb);
            return XV_ERR_TIMEOUT;
        }
        // Once the request completes, the status and the sense data are read back from the record
        // itself.
        const uint32_t status = bytes::le32(record + rec::kStatus);
        if (status == helper::kRecordGood) return XV_OK;
        uint8_t* sense = record + rec::kSense;
        const bool timedOut = status == helper::kRecordTimeout;
        // Error statuses that come without sense data still give the caller a reason.
        if (!timedOut && sense[2] == 0) {
            sense[2] = 0xFF;
            sense[12] = uint8_t(status >> 8);
            sense[13] = uint8_t(status);
        }
        // Time-outs keep their sense bytes too, as they come back in the record.
        keepCommand(slot, cdb, sense);
        return timedOut ? XV_ERR_TIMEOUT : XV_ERR_COMMAND;
    }

    helper::Device device_;
    helper::RequestCodes codes_;
};

}  // namespace

std::unique_ptr<Transport> openHelperTransport() {
    const bool nt = system::isNT();
    // The system kind picks both the device path and the set of request codes, so the two always
    // match.
    helper::Device device = helper::open(nt ? helper::kDevicePathNt : helper::kDevicePath9x);
    if (!device) return nullptr;
    return std::make_unique<HelperTransport>(device, nt ? helper::kCodesNt : helper::kCodes9x);
}

}  // namespace vexa::xv
