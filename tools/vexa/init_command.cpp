// vexa init: creates the system root (idempotent) by running every registered set-up step.
#include <cstdio>

#include "platform/fs/fs.h"
#include "platform/system/root_setup.h"
#include "tools/common/command.h"
#include "tools/vexa/vexa_tool.h"

namespace vexa::tools {
namespace {

// Calls system::initialiseRoot first and fills the report only when it answers 0, so a failed
// set-up passes its code back with nothing reported. On success the report lists the root, its
// registry.db and one line per drive mapping.
uint32_t setUpRoot(std::string* report) {
    uint32_t error = system::initialiseRoot();
    if (error) return error;
    std::filesystem::path root = fs::systemRoot();
    *report += "system root " + root.string() + "\n";
    *report += "registry " + (root / "registry.db").string() + "\n";
    for (const fs::DriveMapping& drive : fs::driveMap()) {
        *report += std::string("drive ") + drive.letter + ": " + drive.hostPath.string() + "\n";
    }
    return 0;
}

// Registers setUpRoot as an init step named "system root". init reaches it only through
// initSteps().
const InitStep rootStep(0, "system root", setUpRoot);

int init(const Args& args) {
    if (!args.empty()) return fail("init takes no arguments");
    for (const RegisteredInitStep& step : initSteps()) {
        std::string report;
        // The loop stops at the first step that answers a nonzero code, so later steps do not run.
        // Each step's report is printed only after that step succeeded.
        if (uint32_t error = step.fn(&report)) return failWin32(step.name + " not set up", error);
        std::fputs(report.c_str(), stdout);
    }
    return 0;
}

const Registration registration("vexa", "init", "", init);

}  // namespace
}  // namespace vexa::tools
