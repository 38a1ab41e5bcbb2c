// Subcommands of the command-line tools. Each subcommand lives in its own file and registers
// itself with a static Registration, so a tool's main() is only runTool().
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vexa::tools {

using Args = std::vector<std::string>;  // the arguments after the subcommand's name
using CommandFn = std::function<int(const Args&)>;

struct Registration {
    Registration(const char* tool, const char* name, const char* usage, CommandFn fn);
};

// Dispatches argv[1] to the subcommand registered for `tool`; prints usage for an unknown
// one or for --help. Answers the process exit code.
int runTool(const char* tool, int argc, char** argv);

// Prints "CODE NAME: message" (or "error: message" when code is 0) to standard error and
// answers 1, the exit code of a failed command.
int fail(const std::string& message, int code = 0, const char* codeName = nullptr);

// Option helpers over Args: "--name VALUE" and "--flag".
bool takeFlag(Args& args, const std::string& flag);
bool takeOption(Args& args, const std::string& option, std::string* value);

}  // namespace vexa::tools
