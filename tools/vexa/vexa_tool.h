// Shared by the subcommands of `vexa`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa::tools {

// Prints "CODE ERROR_NAME: message" for a Win32 result code and answers the failing exit code.
int failWin32(const std::string& message, uint32_t code);

// The steps of `vexa init`. The root set-up comes first; other subcommands add their own
// steps (a default virtual recorder, for instance) with a static InitStep, and `vexa init`
// runs them all in the order of their rank. A step answers a Win32-style result code (0 on
// success) and may add lines to `report`, which says what the root now holds.
using InitStepFn = std::function<uint32_t(std::string* report)>;

struct InitStep {
    InitStep(int rank, const char* name, InitStepFn fn);
};

struct RegisteredInitStep {
    int rank;
    std::string name;
    InitStepFn fn;
};
const std::vector<RegisteredInitStep>& initSteps();  // ordered by rank

}  // namespace vexa::tools
