/*
 * Exercises the bus end to end, inside this process and against winmsg_peer child processes:
 * finding windows, sends and posts across threads, time-outs, text limits, send-backs while
 * waiting, dead endpoints, malformed packets and run folder permissions. One temporary root from a
 * global environment serves every test. Peer starts a helper and reads its output, and pumpWhile
 * and Peer::finish keep running this thread's messages, so windows pumped by the test thread
 * answer while it waits.
 */
#include "platform/winmsg/winmsg.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "platform/process/process.h"
#include "platform/testing/testing.h"
#include "platform/winmsg/endpoint.h"
#include "platform/winmsg/wire.h"

namespace vexa::winmsg {
namespace {

// The bus of a process keeps the run folder of its first window, so one root serves the
// whole test program.
class RootEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { root_ = std::make_unique<vexa::testing::TempRoot>(); }
    void TearDown() override { root_.reset(); }

  private:
    std::unique_ptr<vexa::testing::TempRoot> root_;
};
// Registered during static initialisation, so googletest, which then owns the object, runs SetUp
// before the first test and TearDown after the last.
const auto* const kRoot = ::testing::AddGlobalTestEnvironment(new RootEnvironment);

// A winmsg_peer process with its standard output read through a pipe.
class Peer {
  public:
    explicit Peer(std::vector<std::string> args) {
        auto program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "winmsg_peer";
        args.insert(args.begin(), program.string());
        process::Options options;
        options.out = process::Output::kCapture;
        child_ = process::start(args, options);
        // exchange leaves -1 in child_.out and hands the pipe to the FILE that fclose later
        // closes.
        if (child_.out >= 0) out_ = fdopen(std::exchange(child_.out, -1), "r");
    }
    ~Peer() {
        // Killing first means a failed assertion never leaves the peer running; the wait then
        // collects it.
        killHard();
        if (out_) fclose(out_);
    }
    std::string line() {
        char buffer[256] = {};
        // Empty when there is no pipe or output has ended; a line over 255 characters comes back
        // in pieces.
        if (!out_ || !fgets(buffer, sizeof buffer, out_)) return {};
        std::string s(buffer);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // The window id a serving peer announces.
    WindowId ready() {
        std::string s = line();
        // rfind at position 0 is a prefix test: "ready 42" gives substr(6) = "42" and id 42, while
        // "error 5" gives 0.
        return s.rfind("ready ", 0) == 0 ? std::stoull(s.substr(6)) : 0;
    }
    // Waits for the end while running this thread's messages; the exit status or -1.
    int finish() {
        // Up to 2000 rounds of at most 10 ms each, about 20 seconds, before giving up with -1.
        for (int i = 0; i < 2000; ++i) {
            processPending();
            const int code = process::wait(child_, std::chrono::milliseconds(0));
            if (code != process::kStillRunning) return code < 0 ? -1 : code;
            pollfd pfd{pendingFd(), POLLIN, 0};
            // Waking on pendingFd lets a send from the peer to this thread's windows run on the
            // next round instead of after the full 10 ms.
            poll(&pfd, 1, 10);
        }
        return -1;
    }
    void killHard() {
        if (child_.started()) kill(child_.pid, SIGKILL);
        process::wait(child_);
    }
    pid_t pid() const { return child_.pid; }

  private:
    process::Child child_;
    FILE* out_ = nullptr;
};

int32_t echo(WindowId, const Message& m) {
    if (const auto* text = std::get_if<std::string>(&m.lParam)) return int32_t(text->size());
    // Integer lParam: {kWmUser, 2, 3} answers 2 + 3 = 5.
    return m.wParam + std::get<int32_t>(m.lParam);
}

// Runs fn on another thread while this one runs its messages, as a user-interface loop would.
template <typename Fn>
auto pumpWhile(Fn fn) {
    auto result = std::async(std::launch::async, fn);
    // Pumping every 5 ms lets fn's sends to windows pumped by this thread complete while fn still
    // runs.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        processPending();
    }
    return result.get();
}

TEST(Winmsg, FindsWindowsByClassCaptionOrBoth) {
    WindowId a = registerWindow("VUVe", "Setup", echo);
    WindowId b =
        registerWindow("LumetraMain", "Vexa Lumetra Play & Record", echo, Dispatch::OwnThread);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    struct Case {
        const char* className;
        const char* caption;
        WindowId expected;
    } cases[] = {
        {"VUVe", nullptr, a},
        {"vuve", nullptr, a},  // classes compare without regard to case
        {nullptr, "Vexa Lumetra Play & Record", b},
        {nullptr, "vexa lumetra play & record", 0},  // captions compare exactly
        {"LumetraMain", "Vexa Lumetra Play & Record", b},
        {"VUVe", "Vexa Lumetra Play & Record", 0},
        {"NoSuchClass", nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findWindow(c.className, c.caption), c.expected)
            << (c.className ? c.className : "-") << " / " << (c.caption ? c.caption : "-");
    }
    ASSERT_TRUE(setCaption(a, "Setup 2"));
    EXPECT_EQ(findWindow(nullptr, "Setup 2"), a);
    destroyWindow(a);
    destroyWindow(b);
    // A destroyed window vanishes at once from finding and from windowInfo.
    EXPECT_EQ(findWindow("VUVe", nullptr), 0u);
    EXPECT_FALSE(windowInfo(b).has_value());
}

// The endpoint's file removed behind the process's back (a cleaned run folder): the next window
// registered makes it again, and every window of the process can be found once more.
TEST(Winmsg, ARemovedEndpointIsMadeAgainByTheNextWindow) {
    WindowId first = registerWindow("Earlier", "", echo);
    ASSERT_NE(first, 0u);
    // remove is true only when the file existed, so this also proves the first window created it.
    ASSERT_TRUE(std::filesystem::remove(endpoint::socketPath(getpid())));
    // Without the file this process cannot be asked, so even its own window is not found.
    EXPECT_EQ(findWindow("Earlier", nullptr), 0u);
    WindowId second = registerWindow("Later", "", echo);
    ASSERT_NE(second, 0u);
    // Registering Later listened again, so Earlier is found through the new file as well.
    EXPECT_EQ(findWindow("Earlier", nullptr), first);
    EXPECT_EQ(findWindow("Later", nullptr), second);
    destroyWindow(first);
    destroyWindow(second);
}

TEST(Winmsg, SendAndPostWithinOneProcess) {
    WindowId pumped = registerWindow("Pumped", "", echo);
    WindowId threaded = registerWindow("Threaded", "", echo, Dispatch::OwnThread);
    // Own thread's window: the handler runs at once, in the sender's thread.
    EXPECT_EQ(sendMessage(pumped, {kWmUser, 2, 3}).result, 5);
    EXPECT_EQ(sendMessage(threaded, {kWmUser, 0, std::string("atom text")}).result, 9);
    // Another thread's send to a pumped window completes when the owner pumps.
    SendResult r = pumpWhile([&] { return sendMessage(pumped, {kWmUser, 40, 2}, 5000); });
    EXPECT_EQ(r.error, kErrorSuccess);
    EXPECT_EQ(r.result, 42);
    // Posts wait for the pump.
    std::atomic<int> posted{0};
    WindowId counter =
        registerWindow("Counter", "", [&](WindowId, const Message&) { return ++posted; });
    EXPECT_EQ(postMessage(counter, {kWmUser}), kErrorSuccess);
    // postMessage returned before the handler ran; the loop below pumps for at most 200 × 5 ms = 1
    // s.
    EXPECT_EQ(posted.load(), 0);
    for (int i = 0; i < 200 && posted == 0; ++i) {
        processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(posted.load(), 1);
    for (WindowId w : {pumped, threaded, counter}) destroyWindow(w);
}

TEST(Winmsg, TextParametersUpToTheLimit) {
    WindowId w = registerWindow("Text", "", echo, Dispatch::OwnThread);
    struct Case {
        size_t length;
        uint32_t error;
    } cases[] = {{0, kErrorSuccess},
                 {255, kErrorSuccess},
                 {kMaxTextBytes, kErrorSuccess},
                 {kMaxTextBytes + 1, kErrorInvalidParameter}};
    // Text exactly kMaxTextBytes long goes through and echo answers its length; one byte more is
    // refused with kErrorInvalidParameter.
    for (const auto& c : cases) {
        SendResult r = sendMessage(w, {kWmUser, 0, std::string(c.length, 'x')}, 5000);
        EXPECT_EQ(r.error, c.error) << c.length;
        if (c.error == kErrorSuccess) {
            EXPECT_EQ(r.result, int32_t(c.length));
        }
    }
    destroyWindow(w);
}

TEST(Winmsg, SendTimesOutAndLaterSendsStillWork) {
    WindowId slow = registerWindow(
        "Slow", "",
        [](WindowId, const Message& m) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m.wParam));
            return 1;
        },
        Dispatch::OwnThread);
    // The handler sleeps wParam = 1000 ms but the sender waits only 100 ms, so it gives up with
    // kErrorTimeout.
    SendResult late = sendMessage(slow, {kWmUser, 1000}, 100);
    EXPECT_EQ(late.error, kErrorTimeout);
    // A later send with no limit still succeeds, even though the window's thread may still be busy
    // with the late message.
    SendResult quick = sendMessage(slow, {kWmUser, 0}, kInfinite);
    EXPECT_EQ(quick.error, kErrorSuccess);
    EXPECT_EQ(quick.result, 1);
    destroyWindow(slow);
    EXPECT_EQ(sendMessage(slow, {kWmUser}).error, kErrorInvalidWindowHandle);
}

TEST(Winmsg, TwoProcesses) {
    Peer peer({"serve", "RwpakClass", "Packet writing"});
    WindowId remote = peer.ready();
    ASSERT_NE(remote, 0u);
    EXPECT_EQ(findWindow("rwpakclass", nullptr), remote);
    // The peer answers wParam * 1000 plus the integer: 2 * 1000 + 0 = 2000.
    EXPECT_EQ(sendMessage(remote, {kWmUser, 2, 0}).result, 2000);
    // With a text it adds the length: the 11-byte text -a C:\x.mp3 gives 1 * 1000 + 11 = 1011.
    EXPECT_EQ(sendMessage(remote, {kWmUser, 1, std::string("-a C:\\x.mp3")}).result, 1011);

    // Show requests change the recorded state at once.
    struct Step {
        ShowCommand command;
        WindowState state;
    } steps[] = {
        {kSwMinimize, {Placement::Minimized, true}}, {kSwRestore, {Placement::Normal, true}},
        {kSwHide, {Placement::Normal, false}},       {kSwMaximize, {Placement::Maximized, true}},
        {kSwShowNormal, {Placement::Normal, true}},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(showWindow(remote, s.command), kErrorSuccess);
        auto info = windowInfo(remote);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->state, s.state) << s.command;
    }
    EXPECT_EQ(showWindow(remote, static_cast<ShowCommand>(4711)), kErrorInvalidParameter);
    EXPECT_EQ(setForegroundWindow(remote), kErrorSuccess);

    // The peer sends back to us while we wait for it: our window still answers.
    WindowId own = registerWindow("Own", "", echo);
    // The peer's kWmUser + 2 handler sends "back" to own, a window pumped by this thread, which is
    // blocked right here in sendMessage; echo answers the length 4 and the peer relays it.
    SendResult r = sendMessage(remote, {kWmUser + 2, 0, std::to_string(own)}, 10000);
    EXPECT_EQ(r.error, kErrorSuccess);
    EXPECT_EQ(r.result, 4);  // "back"

    // Ending normally, the peer joins its listening thread and removes its endpoint.
    const auto socketFile = endpoint::socketPath(peer.pid());
    // kWmClose sets the peer's closing flag; its serve loop ends, destroys the window and returns
    // 0.
    EXPECT_EQ(postMessage(remote, {kWmClose, 0, 69}), kErrorSuccess);
    EXPECT_EQ(peer.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(socketFile));
    EXPECT_EQ(findWindow("RwpakClass", nullptr), 0u);
    destroyWindow(own);
}

// A second program hands its command line to a window of this one and waits for the answer.
TEST(Winmsg, HandOverFromAnotherProcess) {
    std::string received;
    WindowId main =
        registerWindow("Handover", "Vexa Lumetra Play & Record", [&](WindowId, const Message& m) {
            // Runs on this thread, pumped by Peer::finish while the second process waits for its
            // answer.
            received = std::get<std::string>(m.lParam);
            return 1;
        });
    Peer second({"send", "Handover", "-p C:\\Music\\a b.mp3"});
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(received, "-p C:\\Music\\a b.mp3");
    // The peer prints error then result: 0 for success and the handler's 1.
    EXPECT_EQ(second.line(), "0 1");
    destroyWindow(main);
}

TEST(Winmsg, DeadProcessIsIgnoredAndItsEndpointRemoved) {
    Peer peer({"serve", "Doomed", ""});
    WindowId remote = peer.ready();
    ASSERT_NE(remote, 0u);
    auto socketFile = endpoint::socketPath(peer.pid());
    ASSERT_TRUE(std::filesystem::exists(socketFile));
    // SIGKILL gives the peer no chance to clean up; the following findWindow meets a refused
    // connection and removes the file.
    peer.killHard();
    EXPECT_EQ(findWindow("Doomed", nullptr), 0u);
    EXPECT_FALSE(std::filesystem::exists(socketFile));
    // With the process gone its ids count as unknown windows.
    EXPECT_EQ(sendMessage(remote, {kWmUser}, 1000).error, kErrorInvalidWindowHandle);
    EXPECT_EQ(postMessage(remote, {kWmUser}), kErrorInvalidWindowHandle);
}

// Sends raw bytes to this process's endpoint; true when the listener closed the connection.
bool dropped(const wire::Bytes& bytes) {
    endpoint::Fd fd = endpoint::connectTo(getpid());
    if (!fd || !endpoint::sendPacket(fd.get(), bytes)) return false;
    bool timedOut = false;
    auto answer = endpoint::receivePacket(
        fd.get(), endpoint::Clock::now() + std::chrono::seconds(5), -1, nullptr, &timedOut);
    // A time-out does not count as a drop, so a listener that kept the connection open without
    // answering fails the case.
    return !answer && !timedOut;
}

TEST(Winmsg, MalformedPacketsAreDroppedWithoutHarm) {
    std::atomic<int> calls{0};
    WindowId w = registerWindow(
        "Robust", "", [&](WindowId, const Message&) { return ++calls; }, Dispatch::OwnThread);
    // A well-formed send; each case below breaks one part of it, such as offset 0 (magic), 4
    // (version) or 5 (kind).
    wire::Bytes good = wire::encode(wire::Request{wire::Kind::Send, uint32_t(w), {kWmUser, 1, 2}});
    auto changed = [&](size_t at, uint8_t value) {
        wire::Bytes b = good;
        b[at] = value;
        return b;
    };
    wire::Bytes trailing = good;
    trailing.push_back(0);
    wire::Bytes textTooLong = wire::encode(
        wire::Request{wire::Kind::Send, uint32_t(w), {kWmUser, 1, std::string("abc")}});
    textTooLong[textTooLong.size() - 5] = 0xFF;  // length says more than follows
    struct Case {
        const char* what;
        wire::Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"magic", changed(0, 'X')},
        {"version", changed(4, 9)},
        {"kind", changed(5, 0x7F)},
        {"reply kind", changed(5, 0x81)},
        {"lParam kind", changed(18, 2)},
        {"truncated", wire::Bytes(good.begin(), good.end() - 1)},
        {"trailing byte", trailing},
        {"text length", textTooLong},
    };
    // This idle connection stays open through every case, and the cases must still be dropped, so
    // one quiet client does not stall the listener.
    endpoint::Fd silent = endpoint::connectTo(getpid());  // never sends anything
    for (const auto& c : cases) EXPECT_TRUE(dropped(c.bytes)) << c.what;
    EXPECT_EQ(calls.load(), 0);
    SendResult r = sendMessage(w, {kWmUser, 1, 2}, 5000);
    EXPECT_EQ(r.error, kErrorSuccess);
    // The first call to reach the handler makes calls 1.
    EXPECT_EQ(r.result, 1);
    destroyWindow(w);
}

TEST(Winmsg, RunFolderIsTheUsersAlone) {
    std::filesystem::path folder;
    ASSERT_EQ(endpoint::prepareRunFolder(&folder), kErrorSuccess);
    // Loosened to 0755; the second call sees 0755 & 077 = 055 and tightens it back to 0700.
    chmod(folder.c_str(), 0755);
    ASSERT_EQ(endpoint::prepareRunFolder(&folder), kErrorSuccess);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vexa::winmsg
