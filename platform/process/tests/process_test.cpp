/*
 * Checks run() and start()/wait() by running small /bin/sh scripts. A table of cases compares exit
 * codes, signals and captured streams, and separate tests cover replaced environment entries,
 * emptied output files, wait's time-out and a handed-over pipe.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/testing/testing.h"

namespace vexa::process {
namespace {

using Args = std::vector<std::string>;

Args shell(const std::string& script, Args extra = {}) {
    // The trailing "sh" becomes $0, so the extra arguments are $1 onward and "$@" holds exactly
    // them.
    Args argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

Options capturing() {
    Options o;
    o.out = Output::kCapture;
    o.err = Output::kCapture;
    return o;
}

// Starts from capturing(), so the adjusted options still collect both streams.
Options with(std::function<void(Options&)> change) {
    Options o = capturing();
    change(o);
    return o;
}

const std::string kMegabyte(1 << 20, 'x');
// Holds what a shell would split, quote, expand or run; getting it back unchanged shows that no
// shell did any of that.
const std::string kTricky = "two words 'single' \"double\" $HOME `id` ; | * \\ \n";

TEST(ProcessRun, AnswersCodesAndStreamsAsTheProgramLeftThem) {
    struct Case {
        const char* name;
        Args argv;
        Options options;
        int exitCode;
        int signal;
        std::string out, err;
    };
    // Standard output is filled first. Reading the streams one after another would wait for its
    // end while the program blocks on a full error pipe, so this case needs them read together.
    const std::string bigBoth =
        "head -c 1048576 /dev/zero | tr '\\0' x; head -c 1048576 /dev/zero | tr '\\0' x >&2";
    // Three arguments, each followed by "|", give kTricky + "|| |". "kill -TERM $$" kills the
    // shell itself, so its earlier output still arrives along with kKilled and SIGTERM. In "input
    // not read" the program exits without reading; feeding stops on the broken pipe and code 5
    // still comes back.
    const Case cases[] = {
        {"success", shell("exit 0"), capturing(), 0, 0, "", ""},
        {"exit code", shell("exit 42"), capturing(), 42, 0, "", ""},
        {"both streams", shell("echo out; echo err >&2; exit 3"), capturing(), 3, 0, "out\n",
         "err\n"},
        {"a megabyte on each stream", shell(bigBoth), capturing(), 0, 0, kMegabyte, kMegabyte},
        {"arguments untouched", shell("printf '%s|' \"$@\"", {kTricky, "", " "}), capturing(), 0, 0,
         kTricky + "|| |", ""},
        {"missing program", {"vexa-no-such-program"}, capturing(), kCouldNotStart, 0, "", ""},
        {"empty argument vector", {}, capturing(), kCouldNotStart, 0, "", ""},
        {"signal death", shell("echo before; kill -TERM $$"), capturing(), kKilled, SIGTERM,
         "before\n", ""},
        {"a megabyte of input", shell("cat"),
         with([](Options& o) { o.in = Input::kText, o.inputText = kMegabyte; }), 0, 0, kMegabyte,
         ""},
        {"input not read", shell("exit 5"),
         with([](Options& o) { o.in = Input::kText, o.inputText = kMegabyte; }), 5, 0, "", ""},
        {"null input", shell("cat; echo end"), with([](Options& o) { o.in = Input::kNull; }), 0, 0,
         "end\n", ""},
        {"joined error", shell("echo a; echo b >&2; echo c"),
         with([](Options& o) { o.err = Output::kJoin; }), 0, 0, "a\nb\nc\n", ""},
        {"discarded", shell("echo a; echo b >&2"),
         with([](Options& o) { o.out = o.err = Output::kDiscard; }), 0, 0, "", ""},
        {"extra environment", shell("echo \"$VEXA_PROCESS_A,$VEXA_PROCESS_B\""),
         with([](Options& o) {
             o.environment = {"VEXA_PROCESS_A=1", "VEXA_PROCESS_B=x y"};
         }),
         0, 0, "1,x y\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = run(c.argv, c.options);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.signal, c.signal);
        // Prints the size and an excerpt rather than a whole megabyte on failure.
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes: " << r.out.substr(0, 200);
        EXPECT_TRUE(r.err == c.err) << r.err.size() << " bytes: " << r.err.substr(0, 200);
    }
}

TEST(ProcessRun, ExtraEnvironmentReplacesTheInheritedValue) {
    // Set in this process, so the program inherits "old" unless the extra entry replaces it.
    setenv("VEXA_PROCESS_SHADOWED", "old", 1);
    Result r = run(shell("env | grep '^VEXA_PROCESS_SHADOWED='"),
                   with([](Options& o) { o.environment = {"VEXA_PROCESS_SHADOWED=new"}; }));
    unsetenv("VEXA_PROCESS_SHADOWED");
    EXPECT_EQ(r.out, "VEXA_PROCESS_SHADOWED=new\n");
}

TEST(ProcessRun, OutputFilesAreEmptiedFirst) {
    testing::TempRoot root;
    const auto out = root.path() / "out.txt", err = root.path() / "err.txt";
    // A longer, older text would leave a tail behind if the file were not truncated.
    std::ofstream(out) << "an older and longer text\n";
    Options o;
    o.out = o.err = Output::kFile;
    o.outFile = out.string(), o.errFile = err.string();
    EXPECT_EQ(run(shell("echo new; echo problem >&2"), o).exitCode, 0);
    EXPECT_EQ(testing::readFile(out), "new\n");
    EXPECT_EQ(testing::readFile(err), "problem\n");
}

TEST(ProcessStart, WaitGivesUpAtItsTimeOutAndLaterSeesTheEnd) {
    Options o;
    o.in = Input::kText;  // the program ends when this side closes its input
    Child child = start(shell("read line; exit 7"), o);
    ASSERT_TRUE(child.started());
    // The script blocks in read, so 50 ms pass while it is still running.
    EXPECT_EQ(wait(child, std::chrono::milliseconds(50)), kStillRunning);
    ASSERT_EQ(write(child.in, "go\n", 3), 3);
    EXPECT_EQ(wait(child, std::chrono::milliseconds(5000)), 7);
    EXPECT_FALSE(child.started());
    EXPECT_EQ(wait(child), kCouldNotStart);
    EXPECT_FALSE(start({"vexa-no-such-program"}).started());
}

TEST(ProcessStart, CapturedOutputIsHandedOverAsAPipe) {
    Options o;
    o.out = Output::kCapture;
    Child child = start(shell("echo ready"), o);
    ASSERT_GE(child.out, 0);
    char line[16] = {};
    // Six bytes, "ready\n"; the zeroed buffer ends the string for EXPECT_STREQ.
    EXPECT_EQ(read(child.out, line, sizeof line), 6);
    EXPECT_STREQ(line, "ready\n");
    int signal = -1;
    EXPECT_EQ(wait(child, std::nullopt, nullptr, &signal), 0);
    EXPECT_EQ(signal, -1);  // untouched: no signal ended it
}

}  // namespace
}  // namespace vexa::process
