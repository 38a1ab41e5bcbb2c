// RegRun: registers the multimedia kit's controls by running the kit's registration tool from
// the system folder, waits for it, and ends with exit code 0 whatever happened.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/process/process.h"

namespace {

constexpr const char* kTool = "\\MMREGOCX.EXE";
// Silent registration of the seven control packages, in this order.
const std::vector<std::string> kArguments = {"/s",     "MMTOOLSX",  "MMCDDAX",  "MMAUDIOX",
                                             "MMPCXX", "MMDSOUNDX", "MMENGINX", "MMMIXERX"};

}  // namespace

int main() {
    using namespace vexa;
    auto tool = fs::toHost(fs::systemFolder() + kTool);
    std::error_code ec;
    if (!tool || !std::filesystem::is_regular_file(*tool, ec)) return 0;
    std::vector<std::string> argv{tool->string()};
    argv.insert(argv.end(), kArguments.begin(), kArguments.end());
    process::run(argv);  // waits without a time limit; the exit code is not used
    return 0;
}
