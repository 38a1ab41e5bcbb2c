// Bus packets from other processes: every decoder must refuse or accept without fault, and
// what it accepts must encode back to the same bytes. Each input is tried as it is and behind
// a valid header (its first byte choosing the kind), so the bodies get exercised too.
#include <cstdint>
#include <cstdlib>

#include "platform/winmsg/wire.h"

using namespace vexa::winmsg::wire;

namespace {

void check(const Bytes& input) {
    const uint8_t* data = input.data();
    size_t size = input.size();
    if (auto request = decodeRequest(data, size); request && encode(*request) != input) abort();
    if (auto reply = decodeReply(data, size); reply && encode(*reply) != input) abort();
    if (auto list = decodeList(data, size); list && encode(*list) != input) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(Bytes(data, data + size));
    if (size == 0) return 0;
    static const uint8_t kKinds[] = {1, 2, 3, 4, 5, 0x81, 0x82};
    Bytes framed = {'V', 'X', 'W', 'M', 1, kKinds[data[0] % sizeof kKinds]};
    framed.insert(framed.end(), data + 1, data + size);
    check(framed);
    return 0;
}
