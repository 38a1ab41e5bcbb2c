// Running another program: an argument vector searched on PATH (as execvp does), never through
// a shell, so every argument reaches the program exactly as given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexa::process {

// Exit codes that are not the program's own (a program's own code is 0..255).
constexpr int kCouldNotStart = -1;  // not found, not executable, or no resources to start it
constexpr int kKilled = -2;         // ended by a signal (Result::signal says which)
constexpr int kStillRunning = -3;   // wait() gave up at its time-out

// Where one of the program's output streams goes.
enum class Output {
    kInherit,  // this process's own stream
    kDiscard,  // /dev/null
    kCapture,  // a pipe to this process: run() collects it, start() hands it over
    kFile,     // a file, created or emptied first (Options::outFile / errFile)
    kJoin,     // standard error only: wherever standard output goes
};

// Where the program's standard input comes from.
enum class Input {
    kInherit,  // this process's own
    kNull,     // /dev/null: the program reads end of file at once
    kText,     // Options::inputText, then end of file
};

struct Options {
    Output out = Output::kInherit;
    Output err = Output::kInherit;
    std::string outFile, errFile;  // for Output::kFile
    Input in = Input::kInherit;
    std::string inputText;  // for Input::kText (run() only; start() hands over the pipe)
    // "NAME=value" entries added to this process's environment, replacing the same names.
    std::vector<std::string> environment;
};

// What the program used, from the kernel's account of the ended child.
struct Usage {
    double cpuSeconds = 0;   // user and system time
    long peakKilobytes = 0;  // largest resident set
};

struct Result {
    int exitCode = kCouldNotStart;  // 0..255, or one of the negative codes above
    int signal = 0;                 // with kKilled: the signal
    std::string out, err;           // the captured streams
    Usage usage;
};

// A started program. The descriptors are this side of the pipes asked for with
// Output::kCapture (out, err) or Input::kText (in), -1 otherwise. The handle owns them and
// closes them when it ends (take one with std::exchange(child.out, -1) to keep it); ending the
// handle neither waits for nor stops the program.
class Child {
  public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    bool started() const { return pid > 0; }

    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

// Runs the program to its end, feeding and collecting the streams the options ask for.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// Starts the program and returns at once; not started() when it could not start.
Child start(const std::vector<std::string>& argv, const Options& options = {});

// Waits for the program's end, for ever or at most `timeout`; its exit code, kKilled (with
// *signal set when given), kStillRunning, or kCouldNotStart for a handle without a program.
// Once the end is seen the handle no longer names a process.
int wait(Child& child, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
         Usage* usage = nullptr, int* signal = nullptr);

}  // namespace vexa::process
