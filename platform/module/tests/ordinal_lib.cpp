// A library exported by ordinal only, as the engine and the decoder are: two functions
// reachable through OrdinalTable and a named function that must stay hidden.
#include <cstdint>

#include "platform/module/module.h"

namespace {

int32_t answerSeven() {
    return 7;
}
int32_t answerThousand() {
    return 1000;
}

}  // namespace

extern "C" int32_t hiddenByName() {
    return 1;
}

extern "C" __attribute__((visibility("default"))) const OrdinalEntry OrdinalTable[] = {
    {7, reinterpret_cast<void (*)()>(&answerSeven)},
    {1000, reinterpret_cast<void (*)()>(&answerThousand)},
    {0, nullptr},
};
