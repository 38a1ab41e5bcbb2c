/*
 * Starts programs with posix_spawnp, setting up each standard stream through spawn file actions
 * and close-on-exec pipes, and returns a Child that owns this side of the pipes. run() chains
 * start(), exchange() and wait(): exchange() polls the input and both outputs together until all
 * of them end, then wait() reaps the program with wait4. Captured output must be drained before a
 * blocking wait, since a program can stay stuck on a full pipe.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace vexa::process {
namespace {

// Pause between non-blocking checks in wait(). Without a time-out, wait4 blocks instead and this
// deadline is never consulted.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr size_t kChunk = 64 * 1024;

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Pipes made for one start; this side's ends go to the Child, the program's ends are closed
// here once the program has its copies.
struct Pipes {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    ~Pipes() {
        // Any end still open here was not handed to the Child, including every end when spawning
        // failed.
        for (int* p : {in, out, err}) closeFd(p[0]), closeFd(p[1]);
    }
};

// Close-on-exec, so that programs started at the same time by other threads get no copy.
bool makePipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0;
}

// The program's side of one output stream; false when a pipe or the file action failed.
bool planOutput(posix_spawn_file_actions_t* actions, int target, Output to, const std::string& file,
                int pipeFds[2]) {
    switch (to) {
        case Output::kInherit:
            return true;
        case Output::kDiscard:
            return posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_WRONLY, 0) == 0;
        case Output::kCapture:
            // The write end becomes the program's stream. The pipe is close-on-exec, so no other
            // copy reaches the program, and the reader sees end of file when the program exits.
            return makePipe(pipeFds) &&
                   posix_spawn_file_actions_adddup2(actions, pipeFds[1], target) == 0;
        case Output::kFile:
            return posix_spawn_file_actions_addopen(actions, target, file.c_str(),
                                                    O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
        // Asked for standard output, kJoin returns false and the whole start fails.
        case Output::kJoin:
            return target == STDERR_FILENO &&
                   posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, target) == 0;
    }
    return false;
}

bool planInput(posix_spawn_file_actions_t* actions, Input from, int pipeFds[2]) {
    switch (from) {
        case Input::kInherit:
            return true;
        case Input::kNull:
            return posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                    0) == 0;
        case Input::kText:
            return makePipe(pipeFds) &&
                   posix_spawn_file_actions_adddup2(actions, pipeFds[0], STDIN_FILENO) == 0;
    }
    return false;
}

// This process's environment with the extra entries put in, replacing entries of their names.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    for (const std::string& entry : extra) {
        // The name keeps its '=', so "A=1" replaces "A=old" but leaves "AB=2" alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        // An earlier extra of the same name is removed as well, so the last one wins.
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(name); });
        entries.push_back(entry);
    }
    return entries;
}

// The pointers point into `strings` and end in nullptr. They are valid only while those strings
// are neither destroyed nor resized.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// *signal is written only for a signal death and only when a pointer is given, so callers can
// preset it and find it untouched.
int codeOf(int status, int* signal) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (signal) *signal = WTERMSIG(status);
    return kKilled;
}

// Writing to a program that has stopped reading must answer EPIPE, not end this process:
// SIGPIPE is held back in this thread while feeding, and one raised by the feeding is taken.
class QuietPipe {
  public:
    QuietPipe() {
        sigset_t pending;
        sigpending(&pending);
        // Noted before blocking, so the destructor consumes only a SIGPIPE raised during feeding,
        // never one that was already waiting.
        alreadyPending_ = sigismember(&pending, SIGPIPE);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &previous_);
    }
    ~QuietPipe() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        if (!alreadyPending_ && sigismember(&pending, SIGPIPE)) {
            timespec none{0, 0};
            // A zero time-out takes the pending signal without sleeping. It has to be taken before
            // the old mask returns, or it would then be delivered.
            sigtimedwait(&pipeOnly, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t previous_;
    bool alreadyPending_ = false;
};

// Feeds `input` and collects the output pipes until both reach end of file; no stream can
// block another, however much either side writes.
void exchange(Child& child, const std::string& input, Result& result) {
    QuietPipe quiet;
    // A write to a nearly full pipe then returns what fits, instead of stalling while output goes
    // unread.
    if (child.in >= 0) fcntl(child.in, F_SETFL, O_NONBLOCK);
    size_t fed = 0;
    char chunk[kChunk];
    while (child.in >= 0 || child.out >= 0 || child.err >= 0) {
        // When everything is fed, or there was nothing to feed, closing the pipe gives the program
        // end of file, and the loop restarts without polling.
        if (child.in >= 0 && fed == input.size()) {
            closeFd(child.in);
            continue;
        }
        // A closed stream's fd is -1, which poll skips.
        pollfd fds[] = {{child.in, POLLOUT, 0}, {child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // POLLERR after the program closes its end also lands here. The write then fails with
        // EPIPE and closes this side.
        if (fds[0].revents) {
            ssize_t n = write(child.in, input.data() + fed, std::min(kChunk, input.size() - fed));
            if (n > 0) fed += size_t(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) closeFd(child.in);
        }
        for (auto [fd, text] : {std::pair{&child.out, &result.out}, {&child.err, &result.err}}) {
            pollfd& p = fds[fd == &child.out ? 1 : 2];
            if (!p.revents) continue;
            ssize_t n = read(*fd, chunk, sizeof chunk);
            if (n > 0) text->append(chunk, size_t(n));
            // A read of 0, or a hard error, closes that stream for good.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) closeFd(*fd);
        }
    }
}

}  // namespace

Child::Child(Child&& other) noexcept {
    *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        closeFd(in), closeFd(out), closeFd(err);
        pid = std::exchange(other.pid, -1);
        in = std::exchange(other.in, -1);
        out = std::exchange(other.out, -1);
        err = std::exchange(other.err, -1);
    }
    return *this;
}

Child::~Child() {
    closeFd(in), closeFd(out), closeFd(err);
}

Child start(const std::vector<std::string>& argv, const Options& options) {
    Child child;
    if (argv.empty()) return child;
    Pipes pipes;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is placed before standard error, so that kJoin follows it.
    const bool planned =
        planInput(&actions, options.in, pipes.in) &&
        planOutput(&actions, STDOUT_FILENO, options.out, options.outFile, pipes.out) &&
        planOutput(&actions, STDERR_FILENO, options.err, options.errFile, pipes.err);
    std::vector<std::string> args = argv;
    std::vector<char*> argPointers = pointersTo(args);
    std::vector<std::string> env = environmentWith(options.environment);
    std::vector<char*> envPointers = pointersTo(env);
    pid_t pid = -1;
    const bool spawned = planned && posix_spawnp(&pid, argPointers[0], &actions, nullptr,
                                                 argPointers.data(), envPointers.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return child;
    child.pid = pid;
    // Only the ends this side uses are moved out, and the -1 left in Pipes keeps its destructor
    // away from them. The program's ends close there, now that the program holds its own copies.
    child.in = std::exchange(pipes.in[1], -1);
    child.out = std::exchange(pipes.out[0], -1);
    child.err = std::exchange(pipes.err[0], -1);
    return child;
}

int wait(Child& child, std::optional<std::chrono::milliseconds> timeout, Usage* usage,
         int* signal) {
    if (!child.started()) return kCouldNotStart;
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(kPollInterval);
    int status = 0;
    rusage used{};
    for (;;) {
        pid_t ended = wait4(child.pid, &status, timeout ? WNOHANG : 0, &used);
        if (ended == child.pid) break;
        if (ended < 0 && errno != EINTR) return kCouldNotStart;
        // With 50 ms, wait4 is retried about every 5 ms and kStillRunning is returned once 50 ms
        // have passed. The handle stays started for a later wait.
        if (ended == 0 && std::chrono::steady_clock::now() >= deadline) return kStillRunning;
        if (ended == 0) std::this_thread::sleep_for(kPollInterval);
    }
    // The reaped process is forgotten, so a second wait answers kCouldNotStart.
    child.pid = -1;
    if (usage) {
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
        usage->cpuSeconds = seconds(used.ru_utime) + seconds(used.ru_stime);
        usage->peakKilobytes = used.ru_maxrss;
    }
    return codeOf(status, signal);
}

Result run(const std::vector<std::string>& argv, const Options& options) {
    Result result;
    Child child = start(argv, options);
    if (!child.started()) return result;
    exchange(child, options.inputText, result);
    result.exitCode = wait(child, std::nullopt, &result.usage, &result.signal);
    return result;
}

}  // namespace vexa::process
