// Test support for the tools' tests: a built program of the suite run from an argument vector,
// with its standard error joined to its output (a pipe, not a terminal).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace vexa::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

inline ProgramRun runProgram(const std::string& program, std::vector<std::string> args) {
    reg::closeDatabase();  // the program opens the root's registry itself
    args.insert(args.begin(), (binDir() / program).string());
    process::Options joined;
    joined.out = process::Output::kCapture;
    joined.err = process::Output::kJoin;
    process::Result run = process::run(args, joined);
    return {run.exitCode < 0 ? -1 : run.exitCode, std::move(run.out)};
}

}  // namespace vexa::testing
