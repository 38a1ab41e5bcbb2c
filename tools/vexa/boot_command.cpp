// vexa boot: a simulated start of the system, which carries out the pending file moves.
// Prints one line per move ("moved SOURCE -> DESTINATION", "deleted SOURCE"); a move that
// fails is reported on standard error and makes the exit code 1, and is dropped as at a
// real start.
#include <cstdio>

#include "platform/system/system.h"
#include "tools/common/command.h"
#include "tools/vexa/vexa_tool.h"

namespace vexa::tools {
namespace {

std::string describe(const system::PendingMove& move) {
    return move.destination.empty() ? "deleted " + move.source
                                    : "moved " + move.source + " -> " + move.destination;
}

int boot(const Args& args) {
    if (!args.empty()) return fail("boot takes no arguments");
    int exitCode = 0;
    for (const system::MoveResult& result : system::carryOutPendingMoves()) {
        if (result.error == 0) {
            std::printf("%s\n", describe(result.move).c_str());
        } else {
            exitCode = failWin32("not " + describe(result.move), result.error);
        }
    }
    return exitCode;
}

const Registration registration("vexa", "boot", "", boot);

}  // namespace
}  // namespace vexa::tools
