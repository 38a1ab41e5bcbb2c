/*
 * Keeps the ordered list of `vexa init` steps and the Win32-style failure report that the
 * subcommands share. Each static InitStep inserts itself at its rank, so the list stays sorted
 * whatever order the static objects are built in.
 */
#include "tools/vexa/vexa_tool.h"

#include <algorithm>

#include "platform/fs/win32_error.h"
#include "tools/common/command.h"

namespace vexa::tools {
namespace {

// A function-local static, so the list exists before any InitStep constructor in another file adds
// to it.
std::vector<RegisteredInitStep>& steps() {
    static std::vector<RegisteredInitStep> all;
    return all;
}

}  // namespace

int failWin32(const std::string& message, uint32_t code) {
    return fail(message, int(code), win32ErrorName(code));
}

InitStep::InitStep(int rank, const char* name, InitStepFn fn) {
    auto& all = steps();
    // upper_bound puts a step after any step that already has the same rank, so equal ranks keep
    // their order of registration.
    auto at = std::upper_bound(all.begin(), all.end(), rank,
                               [](int r, const RegisteredInitStep& s) { return r < s.rank; });
    all.insert(at, {rank, name, std::move(fn)});
}

const std::vector<RegisteredInitStep>& initSteps() {
    return steps();
}

}  // namespace vexa::tools
