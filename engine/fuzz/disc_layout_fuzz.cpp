// The layout reader on answers from outside: every command is answered from the input (a
// result, a length, the bytes), for units of each layout method, and the table-of-contents
// parsers read the input whole. Nothing may read outside an answer or loop without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/include/xv/xv.h"
#include "engine/src/disc_layout.h"
#include "engine/tests/scripted_transport.h"

namespace {

using namespace vexa::xv;
using vexa::xv::testing::ScriptedAnswer;
using vexa::xv::testing::ScriptedTransport;
using vexa::xv::testing::senseOf;

constexpr int32_t kFamilies[] = {2400, 1400, 1050, 1100, 1401, 1700, 2700, 2300, 2000};
constexpr int32_t kResults[] = {1, XV_ERR_COMMAND, XV_ERR_TIMEOUT, 1};
constexpr size_t kMaxCommands = 4000;

// The registry the disc kinds read their settings from lives in a root of the fuzzer's own.
void useOwnRoot() {
    static bool done = [] {
        char dir[] = "/tmp/vexa-fuzz-XXXXXX";
        if (mkdtemp(dir)) setenv("VEXA_ROOT", dir, 1);
        return true;
    }();
    (void)done;
}

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    ScriptedAnswer answer() {
        ScriptedAnswer a;
        a.result = kResults[byte() % 4];
        a.sense = senseOf(byte() & 0x0F, byte(), byte());
        const size_t length = size_t(byte()) << 2;
        for (size_t i = 0; i < length && at_ < size_; ++i) a.data.push_back(data_[at_++]);
        return a;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    useOwnRoot();
    (void)parseBasicToc(Bytes(data, size));
    (void)parseFullToc(Bytes(data, size), -1);
    Input input(data, size);
    Unit unit;
    const uint8_t choice = input.byte();
    unit.family = kFamilies[choice % std::size(kFamilies)];
    if (choice & 0x80) unit.setClass(kReaderClass);
    unit.bus = choice & 0x40 ? kBusAtapi : kBusScsi;
    unit.name = choice & 0x20 ? "VEXA VIRTUAL CD-RW 1.00" : "ACME CD-ROM 48X 1.00";
    unit.audioReadOpcode = (choice & 0x10) ? 0xBE : 0xD8;
    UnitSlot slot;
    auto session = std::make_unique<Session>();
    size_t commands = 0;
    ScriptedTransport transport([&](const Cdb&) {
        if (++commands > kMaxCommands) __builtin_trap();
        return input.answer();
    });
    UnitIo io{transport, unit, slot};
    int32_t leadIn = 0;
    if (readDiscLayout(io, *session, 0, &leadIn) == XV_OK) {
        const DiscLayout& l = session->layout;
        if (l.trackCount < 0 || l.trackCount > int32_t(kTrackRecords)) __builtin_trap();
    }
    return 0;
}
