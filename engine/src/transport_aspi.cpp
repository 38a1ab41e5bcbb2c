// The ASPI transport: "WNASPI32.DLL" loaded at run time, requests completed on an event.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/include/xv/xv.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"
#include "platform/aspi/wnaspi32.h"
#include "platform/module/module.h"
#include "platform/sync/sync.h"

namespace vexa::xv {
namespace {

constexpr size_t kMaxAspiUnits = 100;
constexpr uint8_t kTargets = 8;
constexpr uint32_t kScanInquiryWaitMs = 3000;
constexpr const char* kAtapiAdapterMarks[] = {"ATAPI", "IDE", "ESDI", "IOMEGNT"};

class AspiTransport : public Transport {
  public:
    AspiTransport(module::Handle library, GetASPI32SupportInfoFn supportInfo,
                  SendASPI32CommandFn send)
        : library_(library), supportInfo_(supportInfo), send_(send) {}

    int32_t kind() const override { return XV_TRANSPORT_ASPI; }

    int32_t execute(uint32_t address, const Cdb& cdb, CommandSlot* slot) override {
        AspiExecute request = makeRequest(addressAdapter(address), addressTarget(address), cdb);
        if (!run(request, cdb.timeoutMs)) {
            keepCommand(slot, cdb);
            return XV_ERR_TIMEOUT;
        }
        if (request.header.status == SS_COMP) return XV_OK;
        keepCommand(slot, cdb, request.senseArea);
        return unitTimedOut(request) ? XV_ERR_TIMEOUT : XV_ERR_COMMAND;
    }

    int32_t enumerate(std::vector<FoundUnit>& units) override {
        const uint8_t adapters = uint8_t(supportInfo_());
        for (uint8_t a = 0; a < adapters && units.size() < kMaxAspiUnits; ++a) {
            AspiAdapterInquiry info{};
            info.header.command = SC_HA_INQUIRY;
            info.header.adapter = a;
            send_(&info);
            const int32_t bus = busOf(info);
            units.push_back({packAddress(a, info.adapterId, 0, kNoLetter), bus, false, {}});
            for (uint8_t t = 0; t < kTargets && units.size() < kMaxAspiUnits; ++t) {
                if (t == info.adapterId) continue;
                FoundUnit f{packAddress(a, t, 0, kNoLetter), bus, true, {}};
                const Cdb cdb = inquiry(f.inquiry.bytes.data());
                AspiExecute request = makeRequest(a, t, cdb);
                if (run(request, kScanInquiryWaitMs) && request.header.status == SS_COMP) {
                    units.push_back(f);
                }
            }
        }
        return int32_t(units.size());
    }

    int32_t claim(uint32_t, bool) override { return XV_ERR_TRANSPORT; }

    bool close() override {
        module::unload(library_);
        return true;
    }

  private:
    // A command the unit did not finish in its time-out ends as an error of the adapter rather
    // than of the unit: a time-out, not an error status. Its (empty) sense is kept all the same,
    // as the helper device's record brings it.
    static bool unitTimedOut(const AspiExecute& request) {
        return request.header.status == SS_ERR && request.adapterStatus == HASTAT_COMMAND_TIMEOUT;
    }

    static int32_t busOf(const AspiAdapterInquiry& info) {
        std::string id(info.adapterIdentifier, sizeof info.adapterIdentifier);
        for (char& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const char* mark : kAtapiAdapterMarks) {
            if (id.find(mark) != std::string::npos) return kBusAtapi;
        }
        return kBusScsi;
    }

    AspiExecute makeRequest(uint8_t adapter, uint8_t target, const Cdb& cdb) {
        AspiExecute r{};
        r.header.command = SC_EXEC_SCSI_CMD;
        r.header.adapter = adapter;
        r.header.flags = SRB_EVENT_NOTIFY;
        if (cdb.direction == Direction::kIn) r.header.flags |= SRB_DIR_IN;
        if (cdb.direction == Direction::kOut) r.header.flags |= SRB_DIR_OUT;
        r.target = target;
        r.bufferLength = cdb.dataLength;
        r.buffer = cdb.buffer;
        r.senseLength = SENSE_LEN;
        r.cdbLength = cdb.length;
        std::copy_n(cdb.bytes.begin(), std::min<size_t>(cdb.length, sizeof r.cdb), r.cdb);
        r.timeoutMs = cdb.timeoutMs;
        return r;
    }

    // Sends the request and waits for it; false when it did not end within waitMs. It is then
    // aborted, which ends it at once: the request and its buffer are ours again.
    bool run(AspiExecute& request, uint32_t waitMs) {
        sync::Event done(true);
        request.postEvent = &done;
        if (send_(&request) != SS_PENDING) return true;
        if (done.wait(waitMs)) return true;
        AspiAbort abort{};
        abort.header.command = SC_ABORT_SRB;
        abort.header.adapter = request.header.adapter;
        abort.request = &request;
        send_(&abort);
        // It may have ended on its own between the wait and the abort.
        return request.header.status != SS_ABORTED;
    }

    module::Handle library_;
    GetASPI32SupportInfoFn supportInfo_;
    SendASPI32CommandFn send_;
};

}  // namespace

std::unique_ptr<Transport> openAspiTransport() {
    module::Handle library = module::load("WNASPI32.DLL");
    if (!library) return nullptr;
    auto supportInfo =
        reinterpret_cast<GetASPI32SupportInfoFn>(module::byName(library, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendASPI32CommandFn>(module::byName(library, "SendASPI32Command"));
    if (!supportInfo || !send) {
        module::unload(library);
        return nullptr;
    }
    return std::make_unique<AspiTransport>(library, supportInfo, send);
}

}  // namespace vexa::xv
