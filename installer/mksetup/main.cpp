// mksetup: builds setup files, and runs the DCL codec on single files.
//
//   mksetup SCRIPT [-o SETUP_FILE]
//   mksetup --implode IN OUT [--ascii] [--dict 1024|2048|4096]
//   mksetup --explode IN OUT
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/dcl/dcl.h"
#include "installer/src/builder.h"
#include "tools/common/command.h"

namespace {

using namespace vexa;
using tools::Args;

// Printed on stderr with exit code 2 after a usage error, or on stdout after --help.
constexpr const char* kUsage =
    "usage: mksetup SCRIPT [-o SETUP_FILE]\n"
    "       mksetup --implode IN OUT [--ascii] [--dict 1024|2048|4096]\n"
    "       mksetup --explode IN OUT\n";

// Runs the codec from one file into another.
int codec(const Args& args, bool implode, dcl::LiteralMode mode, uint32_t dict) {
    // args[0] is the input and args[1] the output, because main has already checked that exactly
    // two remain.
    std::FILE* in = std::fopen(args[0].c_str(), "rb");
    if (!in) return tools::fail("cannot open " + args[0]);
    std::FILE* out = std::fopen(args[1].c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return tools::fail("cannot create " + args[1]);
    }
    // fread's count serves as the codec's read result, so 0 means end of file or a read error.
    auto read = [in](uint8_t* buffer, size_t size) { return std::fread(buffer, 1, size, in); };
    auto write = [out](const uint8_t* data, size_t size) {
        // A short fwrite counts as a failed write.
        return std::fwrite(data, 1, size, out) == size;
    };
    int result = implode ? dcl::implode(read, write, mode, dict) : dcl::explode(read, write);
    std::fclose(in);
    // Closing is checked on its own because buffered data is flushed on close and can fail there
    // even after the codec succeeded.
    bool closed = std::fclose(out) == 0;
    if (result != dcl::kOk) {
        // When the codec fails, the partly written output file is deleted.
        std::filesystem::remove(args[1]);
        return tools::fail(
            std::string(implode ? "implode" : "explode") + " failed: " + dcl::resultName(result),
            result, "DCL");
    }
    return closed ? 0 : tools::fail("cannot write " + args[1]);
}

// self is resolved with canonical, which throws if it cannot be resolved. Its folder supplies the
// default program image "In".
int buildCommand(Args args, const char* self) {
    std::string output;
    // -o is optional, and exactly one argument, the script, must remain after it is taken.
    tools::takeOption(args, "-o", &output);
    if (args.size() != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    installer::BuildOptions options;
    options.script = args[0];
    options.output = output;
    // The installer program built beside this tool.
    options.defaultImage = std::filesystem::canonical(self).parent_path() / "In";
    std::string error;
    std::filesystem::path written;
    if (!installer::buildSetup(options, &error, &written)) return tools::fail(error);
    std::printf("%s\n", written.string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args(argv + 1, argv + argc);
    // With no arguments the usage goes to stderr with code 2, and with -h or --help to stdout with
    // code 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--implode" || args[0] == "--explode") {
        bool implode = args[0] == "--implode";
        args.erase(args.begin());
        bool ascii = tools::takeFlag(args, "--ascii");
        std::string dict = "4096";
        tools::takeOption(args, "--dict", &dict);
        // --explode rejects --ascii and any --dict other than 4096. An explicit "--dict 4096"
        // passes, because it equals the default.
        if (args.size() != 2 || (!implode && (ascii || dict != "4096")) ||
            (dict != "1024" && dict != "2048" && dict != "4096")) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return codec(args, implode, ascii ? dcl::LiteralMode::kAscii : dcl::LiteralMode::kBinary,
                     uint32_t(std::stoul(dict)));
    }
    // Any other first argument is taken as a script to build.
    return buildCommand(args, "/proc/self/exe");
}
