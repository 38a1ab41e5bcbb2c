/*
 * Dispatches the subcommands of command-line tools. Each Registration object stores a command's
 * usage text and function in a map keyed by tool name, then command name. runTool matches argv[1]
 * against that tool's commands and passes the remaining arguments to the match. fail, takeFlag and
 * takeOption are helpers that command functions use to report errors and pull flags and options
 * out of their argument list.
 */
#include "tools/common/command.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace vexa::tools {
namespace {

struct Entry {
    std::string usage;
    CommandFn fn;
};

// A function-local static, so Registration objects constructed during static initialization in
// other files find the map already built.
std::map<std::string, std::map<std::string, Entry>>& table() {
    static std::map<std::string, std::map<std::string, Entry>> t;
    return t;
}

void printUsage(const char* tool) {
    std::fprintf(stderr, "usage:\n");
    // operator[] creates an empty entry for an unknown tool, which then prints only "usage:";
    // commands print in name order.
    for (const auto& [name, entry] : table()[tool]) {
        std::fprintf(stderr, "  %s %s %s\n", tool, name.c_str(), entry.usage.c_str());
    }
}

}  // namespace

Registration::Registration(const char* tool, const char* name, const char* usage, CommandFn fn) {
    // A later registration with the same tool and name replaces the earlier one.
    table()[tool][name] = Entry{usage, std::move(fn)};
}

int runTool(const char* tool, int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        printUsage(tool);
        // Exits with 2 when no command is given and 0 for an explicit --help or -h.
        return argc < 2 ? 2 : 0;
    }
    auto& commands = table()[tool];
    auto it = commands.find(argv[1]);
    if (it == commands.end()) {
        std::fprintf(stderr, "%s: unknown command '%s'\n", tool, argv[1]);
        printUsage(tool);
        return 2;
    }
    // The command receives argv[2] onward, without the program name and the command name.
    return it->second.fn(Args(argv + 2, argv + argc));
}

// Always returns 1; the code and its name are printed only when the code is nonzero and a name is
// given.
int fail(const std::string& message, int code, const char* codeName) {
    if (code != 0 && codeName) {
        std::fprintf(stderr, "%d %s: %s\n", code, codeName, message.c_str());
    } else {
        std::fprintf(stderr, "error: %s\n", message.c_str());
    }
    return 1;
}

// Removes only the first occurrence of the flag.
bool takeFlag(Args& args, const std::string& flag) {
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

bool takeOption(Args& args, const std::string& option, std::string* value) {
    auto it = std::find(args.begin(), args.end(), option);
    // An option given last, with no value after it, is not taken and leaves args unchanged.
    if (it == args.end() || it + 1 == args.end()) return false;
    *value = *(it + 1);
    args.erase(it, it + 2);
    return true;
}

}  // namespace vexa::tools
