// A transport whose one unit answers from a script: a function of the command block that fills
// the answer and the sense data and gives the result. Every command and every parameter list
// sent is recorded. For tests and fuzz targets of the reading code.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/src/transport.h"

namespace vexa::xv::testing {

struct ScriptedAnswer {
    int32_t result = 1;
    std::vector<uint8_t> data;        // copied into the buffer as far as it goes
    std::array<uint8_t, 14> sense{};  // with result -10
};

class ScriptedTransport : public Transport {
  public:
    using Script = std::function<ScriptedAnswer(const Cdb&)>;
    explicit ScriptedTransport(Script script) : script_(std::move(script)) {}

    int32_t kind() const override { return 2; }
    int32_t execute(uint32_t, const Cdb& cdb, CommandSlot* slot) override {
        commands.push_back(cdb);
        sent.emplace_back();
        if (cdb.direction == Direction::kOut && cdb.buffer) {
            sent.back().assign(cdb.buffer, cdb.buffer + cdb.dataLength);
        }
        const ScriptedAnswer a = script_(cdb);
        if (cdb.direction == Direction::kIn && cdb.buffer) {
            std::memset(cdb.buffer, 0, cdb.dataLength);
            std::copy_n(a.data.begin(), std::min<size_t>(a.data.size(), cdb.dataLength),
                        cdb.buffer);
        }
        if (a.result != 1 && slot) {
            std::copy_n(cdb.bytes.begin(), slot->cdb.size(), slot->cdb.begin());
            slot->sense = a.sense;
        }
        return a.result;
    }
    int32_t enumerate(std::vector<FoundUnit>&) override { return 0; }
    int32_t claim(uint32_t, bool) override { return -3; }
    bool close() override { return true; }

    std::vector<Cdb> commands;
    std::vector<std::vector<uint8_t>> sent;  // parameter lists, one entry per command

  private:
    Script script_;
};

// Sense data with key, code and qualifier.
inline std::array<uint8_t, 14> senseOf(uint8_t key, uint8_t code, uint8_t qualifier) {
    std::array<uint8_t, 14> s{};
    s[0] = 0x70;
    s[2] = key;
    s[12] = code;
    s[13] = qualifier;
    return s;
}

// MODE SENSE(10) answer with page 5 as a unit holds it: session at once, audio, 150-block
// pause.
inline std::vector<uint8_t> writeParametersAnswer() {
    std::vector<uint8_t> a(8 + 52, 0);
    a[1] = 8 + 52 - 2;
    uint8_t* p = &a[8];
    p[0] = 0x05, p[1] = 0x32, p[2] = 0x02, p[3] = 0x20, p[4] = 0x00, p[8] = 0x20, p[15] = 150;
    return a;
}

}  // namespace vexa::xv::testing
