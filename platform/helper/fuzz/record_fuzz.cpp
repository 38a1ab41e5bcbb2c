// Feeds arbitrary requests to the helper device: the first byte picks the request, the next
// ones the sizes, the rest is the input (a command record for execute) with its data phase
// against a unit that answers INQUIRY, READ(10) and WRITE(10).
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/helper/helper.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/tests/fake_unit.h"

namespace {

using namespace vexa;

helper::Device device() {
    static helper::Device d = [] {
        auto backend = std::make_shared<scsi::testing::FakeBackend>();
        backend->add(scsi::Bus::kAtapi, 'E');
        backend->add(scsi::Bus::kScsi, 0);
        scsi::HostBus::instance().setBackends({backend});
        return helper::open(helper::kDevicePathNt);
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rec = helper::record;
    if (size < 4) return 0;
    const uint32_t codes[] = {helper::kCodesNt.execute, helper::kCodesNt.claim,
                              helper::kCodesNt.release, helper::kCodesNt.enumerate,
                              helper::kCodes9x.execute, data[0] * 0x10101u};
    const uint32_t code = codes[data[0] % std::size(codes)];
    std::vector<uint8_t> out(data[1] % 2 ? helper::enumeration::kAnswerSize : data[1]);
    std::vector<uint8_t> in(data + 4, data + size);
    // Most inputs get the exact size of a record or a claim input and, often, a plausible
    // command block length and direction, so that the paths past the first checks are reached.
    const size_t sizes[] = {rec::kSize, helper::claim::kInputSize, in.size()};
    in.resize(sizes[data[2] % std::size(sizes)]);
    const bool plausible = in.size() == rec::kSize && data[3] & 1;
    if (plausible) {
        in[rec::kCdbLength] = uint8_t(1 + in[rec::kCdbLength] % rec::kCdbSize);
        in[rec::kDirection] %= 3;
        in[rec::kAdapter] %= 3;
        in[rec::kTarget] %= 8;
        in[rec::kLun] %= 2;
    }
    // A buffer mapped under the handle the record names, when the input says so; otherwise the
    // record's handle stays whatever the input holds.
    std::vector<uint8_t> buffer(4096);
    uint32_t handle = 0;
    if (plausible && data[3] & 2) {
        handle = helper::mapBuffer(buffer.data(), uint32_t(buffer.size()));
        std::memcpy(&in[rec::kBuffer], &handle, 4);
        in[rec::kDataLength + 2] = in[rec::kDataLength + 3] = 0;  // mostly within the buffer
    }
    uint32_t returned = 0;
    vexa::sync::Event done(true);
    helper::control(device(), code, in.data(), uint32_t(in.size()), out.data(),
                    uint32_t(out.size()), &returned, &done);
    if (handle) helper::unmapBuffer(handle);
    return 0;
}
