/*
 * Tests that build a setup and drive an Installation inside the test process, so a test can hook
 * the view callbacks, change settings after loading and query the object after run(). CancelTest
 * builds a two-file setup and uses the pump callback to request a cancel once the copy of big.bin
 * has begun. The scripted answer is written to answers_, and the text of each box shown is read
 * back through boxes(). SystemItemTest builds one-item setups for shared system files, run-once
 * items and the packet-writing application, then checks the log letters, pending moves and the
 * restart flag. RwpakWindow plays the application's window that the installer asks to close.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "installer/src/file_use.h"
#include "installer/src/install.h"
#include "installer/src/uninstall.h"
#include "installer/tests/install_fixture.h"
#include "installer/tests/setup_fixture.h"
#include "platform/fs/version_block.h"
#include "platform/winmsg/winmsg.h"

namespace vexa::installer {
namespace {

using testing::bytesOf;
namespace stdfs = std::filesystem;

// The installation run in this process, so that a cancel can be asked for in the middle of a
// file.
class CancelTest : public testing::InstallFixture {
  protected:
    // Loaded in SetUp; the tests read it and may change its settings before creating their own
    // Installation.
    std::unique_ptr<installer::Setup> setup_;
    Folders folders_;

    void SetUp() override {
        InstallFixture::SetUp();
        // 300000 bytes whose value changes with the index, so big.bin is not a run of one repeated
        // byte; NoContinuesTheCopy checks that all 300000 bytes arrive.
        std::vector<uint8_t> big(300000);
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t((i * 2654435761u) >> 13);
        // Two T items: small.txt is copied first, then big.bin. MsgNoSpace takes the drive letter
        // through %c and the title through \b, which TooLittleSpaceStopsBeforeAnyFile expects as
        // "C" and "Demo".
        testing::makeSetup(
            work_ / "setup.exe",
            "Title=Demo\r\nBanner=Demo Setup\r\nDirTarget=Demo\r\n"
            "MsgQueryCancel=Cancel?\r\nMsgCancelling=Reversed.\r\n"
            "MsgNoSpace=There is not enough free space on drive %c: to install \\b.\r\n"
            "Item01=T|small.txt,a\r\nItem02=T|big.bin,b\r\n",
            {bytesOf("small file"), big});
        std::string error;
        // On failure loadSetup returns null and fills error, and the ASSERT then ends SetUp with
        // that text.
        setup_ = loadSetup(work_ / "setup.exe", &error);
        ASSERT_TRUE(setup_) << error;
        folders_ = resolveFolders();
        // A fixed target, so the tests can check paths under C:\Program Files\Demo whatever
        // resolveFolders chose.
        folders_.target = "C:\\Program Files\\Demo\\";
        // Sends the message boxes to the answers file and the box log, so the cancel query gets
        // the scripted answer and boxes() sees every box shown.
        setenv("VEXA_MSGBOX_SCRIPT", answers_.c_str(), 1);
        setenv("VEXA_MSGBOX_LOG", boxLog_.c_str(), 1);
    }
    void TearDown() override {
        // Cleared so that later tests in the same process do not inherit these files.
        unsetenv("VEXA_MSGBOX_SCRIPT");
        unsetenv("VEXA_MSGBOX_LOG");
    }

    // Runs the installation, asking for a cancel once the big file has begun.
    bool runWithCancel(const std::string& answer, Installation** out = nullptr) {
        // One answer per line; the cancel query that follows requestCancel uses it.
        write(answers_, answer + "\n");
        // The pump lambda captures self by reference before the Installation exists; it is
        // assigned before run(), so pump never sees it null.
        Installation* self = nullptr;
        std::string current;
        InstallView view;
        // Remembers the file whose copy has just begun, so pump can tell when big.bin is under
        // way.
        view.copying = [&](const std::string& name, const std::string&) { current = name; };
        view.pump = [&] {
            // askedOnce_ limits the request to one, so after a "no" answer the later pumps do not
            // ask again.
            if (current == "big.bin" && !askedOnce_) {
                askedOnce_ = true;
                self->requestCancel();
            }
        };
        installation_ = std::make_unique<Installation>(*setup_, folders_, view);
        self = installation_.get();
        if (out) *out = self;
        // Returns false when the user confirms the cancel, as the first test below expects.
        return installation_->run();
    }
    // gtest builds a new fixture for each test, so this starts false in every test.
    bool askedOnce_ = false;
    std::unique_ptr<Installation> installation_;
};

TEST_F(CancelTest, YesInTheMiddleOfAFileRemovesItAndRollsBackTheEarlierItems) {
    // With "yes" the partly copied big.bin is removed at once, while small.txt stays until
    // rollbackIfNeeded, which also takes away the target folder. The boxes are the query followed
    // by the MsgCancelling text.
    EXPECT_FALSE(runWithCancel("yes"));
    EXPECT_FALSE(existsAt("C:\\Program Files\\Demo\\big.bin"));
    EXPECT_TRUE(existsAt("C:\\Program Files\\Demo\\small.txt"));
    installation_->rollbackIfNeeded();
    EXPECT_FALSE(existsAt("C:\\Program Files\\Demo"));
    EXPECT_EQ(boxes(), "Demo Setup\tCancel?\nDemo Setup\tReversed.\n");
}

TEST_F(CancelTest, NoContinuesTheCopy) {
    // With "no" the copy goes on to the full size and 100 percent, and the cancel request is
    // cleared again.
    EXPECT_TRUE(runWithCancel("no"));
    EXPECT_EQ(stdfs::file_size(hostOf("C:\\Program Files\\Demo\\big.bin")), 300000u);
    EXPECT_EQ(installation_->percent(), 100);
    EXPECT_FALSE(installation_->cancelRequested());
}

// A bare drive, a drive root and a path whose separator is not a backslash are refused. An
// accepted folder comes back with one trailing backslash: "C:\App" becomes "C:\App\", and "D:\x\"
// is unchanged.
TEST(TargetFolderTest, DirectoryPageRules) {
    EXPECT_FALSE(acceptedTargetFolder("C:"));
    EXPECT_FALSE(acceptedTargetFolder("C:\\"));
    EXPECT_FALSE(acceptedTargetFolder("C/App"));
    EXPECT_EQ(acceptedTargetFolder("C:\\App"), "C:\\App\\");
    EXPECT_EQ(acceptedTargetFolder("D:\\x\\"), "D:\\x\\");
}

class CompanionTest : public testing::InstallFixture {};

TEST_F(CompanionTest, CompanionsGoWithTheirFiles) {
    const std::string folder = "C:\\Comp";
    stdfs::create_directories(hostOf("C:\\") / "Comp");
    for (const char* name :
         {"X.EXE", "x.dbg", "X.III", "Y.HLP", "Y.FTS", "Y.GID", "Z.TXT", "Z.DBG"}) {
        write(hostOf(folder + "\\") / name, name);
    }
    // appendLogLine adds lines after the MS mark, which is where removeInstallation reads the log
    // lines from.
    Script log = Script::fromScript("Title=Comp\r\n");
    log.appendLogLine('F', folder + "\\X.EXE");
    log.appendLogLine('F', folder + "\\Y.HLP");
    log.appendLogLine('F', folder + "\\Z.TXT");
    // Lines of a tampered log that climb out of their folder are not followed.
    log.appendLogLine('F', folder + "\\..\\Comp\\Z.DBG");
    log.appendLogLine('D', folder + "\\..");
    EXPECT_TRUE(removeInstallation(log, "", RemoveMode::kNormal, resolveFolders(), "Comp"));
    std::vector<std::string> left;
    // Directory order is unspecified, but exactly one entry is expected, so the comparison does
    // not depend on it.
    for (const auto& e : stdfs::directory_iterator(hostOf(folder))) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"Z.DBG"});
}

}  // namespace
}  // namespace vexa::installer

namespace vexa::installer {
namespace {

namespace stdfs = std::filesystem;

std::vector<uint8_t> versioned(uint16_t major, uint16_t minor, const std::string& body) {
    auto block = fs::versionBlock({major, minor, 0, 0}, {major, minor, 0, 0});
    std::vector<uint8_t> out = testing::bytesOf(body);
    const auto* raw = reinterpret_cast<const uint8_t*>(block.data());
    out.insert(out.end(), raw, raw + sizeof block);
    return out;
}

// "C" items (shared system files) and "L" items (run once, then deleted), installed in this
// process.
class SystemItemTest : public testing::InstallFixture {
  protected:
    // C, L and Q items go to the System folder, as the destination table in script_test shows.
    const std::string shared_ = "C:\\Windows\\System\\Shared.dll";

    // Uninstaller=No keeps Unin.exe from being written. The EXPECTs are not ASSERTs because this
    // helper returns a value. The Installation is returned so the tests can query restartNeeded
    // and rollbackIfNeeded after run().
    std::unique_ptr<Installation> installFrom(const std::string& items,
                                              const std::vector<std::vector<uint8_t>>& blocks) {
        testing::makeSetup(work_ / "setup.exe",
                           "Title=Sys\r\nBanner=Sys Setup\r\nUninstaller=No\r\n" + items, blocks);
        std::string error;
        setup_ = loadSetup(work_ / "setup.exe", &error);
        EXPECT_TRUE(setup_) << error;
        folders_ = resolveFolders();
        auto installation = std::make_unique<Installation>(*setup_, folders_);
        EXPECT_TRUE(installation->run());
        return installation;
    }
    // Joins the letters of the log lines that run() appended to setup_->script, in order; for
    // example "C" after one replaced shared file.
    std::string logged() {
        std::string letters;
        for (const auto& l : setup_->script.logLines()) letters += l.letter;
        return letters;
    }
    std::unique_ptr<installer::Setup> setup_;
    Folders folders_;
};

// With equal versions the installed file is kept, nothing is logged, no Shared.dl$ copy is left
// behind and no restart is needed.
TEST_F(SystemItemTest, AnEqualVersionIsKeptAndNotLogged) {
    testing::writeFile(hostOf("C:\\Windows\\System\\") / "Shared.dll", versioned(2, 0, "old"));
    auto run = installFrom("Item01=C|Shared.dll,x\r\n", {versioned(2, 0, "new")});
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(vexa::testing::readFile(hostOf(shared_)).substr(0, 3), "old");
    EXPECT_FALSE(existsAt("C:\\Windows\\System\\Shared.dl$"));
    EXPECT_FALSE(run->restartNeeded());
}

TEST_F(SystemItemTest, ANewerVersionReplacesTheInstalledOne) {
    testing::writeFile(hostOf("C:\\Windows\\System\\") / "Shared.dll", versioned(2, 0, "old"));
    auto run = installFrom("Item01=C|Shared.dll,x\r\n", {versioned(2, 1, "new")});
    EXPECT_EQ(logged(), "C");
    EXPECT_EQ(vexa::testing::readFile(hostOf(shared_)).substr(0, 3), "new");
    EXPECT_FALSE(existsAt("C:\\Windows\\System\\Shared.dl$"));
}

// The shell keeps Shared.dll open for appending on descriptor 3 and sleeps, so fileInUse reports
// it busy. The loop waits at most 100 × 20 ms = 2 s for that.
TEST_F(SystemItemTest, ANewerVersionOfAFileInUseIsReplacedAtTheNextStart) {
    testing::writeFile(hostOf("C:\\Windows\\System\\") / "Shared.dll", versioned(2, 0, "old"));
    auto holder = process::start({"sh", "-c", "exec 3>>\"$0\"; sleep 30", hostOf(shared_)});
    for (int i = 0; i < 100 && !fileInUse(hostOf(shared_)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto run = installFrom("Item01=C|Shared.dll,x\r\n", {versioned(3, 0, "new")});
    // The holder is killed only after the install, so the file is in use for the whole run.
    kill(holder.pid, SIGKILL);
    process::wait(holder);
    // The old file is expected to stay, and two moves are expected in this order: first delete
    // Shared.dll (empty destination), then rename the staged Shared.dl$ onto it.
    // carryOutPendingMoves applies them as a restart would.
    EXPECT_TRUE(run->restartNeeded());
    EXPECT_EQ(vexa::testing::readFile(hostOf(shared_)).substr(0, 3), "old");
    auto moves = system::pendingMoves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].source, shared_);
    EXPECT_EQ(moves[0].destination, "");
    EXPECT_EQ(moves[1].source, "C:\\Windows\\System\\Shared.dl$");
    EXPECT_EQ(moves[1].destination, shared_);
    system::carryOutPendingMoves();
    EXPECT_EQ(vexa::testing::readFile(hostOf(shared_)).substr(0, 3), "new");
}

// A run that succeeded without an uninstaller leaves nothing for rollbackIfNeeded to do: the file
// stays, no Unin.exe exists and no box is shown.
TEST_F(SystemItemTest, WithoutTheUninstallerACancelDoesNotRollBack) {
    setenv("VEXA_MSGBOX_LOG", boxLog_.c_str(), 1);
    auto run = installFrom("Item01=W|Plain.txt,x\r\n", {testing::bytesOf("plain")});
    run->rollbackIfNeeded();
    unsetenv("VEXA_MSGBOX_LOG");
    EXPECT_TRUE(existsAt("C:\\Windows\\Plain.txt"));
    EXPECT_FALSE(existsAt("C:\\Windows\\Unin.exe"));
    EXPECT_EQ(boxes(), "");
}

TEST_F(CancelTest, TooLittleSpaceStopsBeforeAnyFile) {
    // 2^62 bytes is more than any drive can offer, so run() stops at the space check before the
    // target folder is created. The answers file is empty because no question is expected.
    setup_->settings.neededSpace = uint64_t(1) << 62;
    write(answers_, "");
    Installation installation(*setup_, folders_);
    EXPECT_FALSE(installation.run());
    EXPECT_FALSE(existsAt("C:\\Program Files\\Demo"));
    EXPECT_EQ(boxes(), "Demo Setup\tThere is not enough free space on drive C: to install Demo.\n");
}

// The L item is a shell script that writes its arguments to record. The script may finish after
// run() returns, hence the polling for up to 2 s. It is expected to receive /H, then to be
// deleted, and to be logged as L.
TEST_F(SystemItemTest, AnLItemRunsWithHAndIsDeleted) {
    const auto record = root_.path() / "ran.txt";
    auto run =
        installFrom("Item01=L|Once.sh,x\r\n",
                    {testing::bytesOf("#!/bin/sh\necho \"$@\" > '" + record.string() + "'\n")});
    for (int i = 0; i < 100 && vexa::testing::readFile(record).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(vexa::testing::readFile(record), "/H\n");
    EXPECT_FALSE(existsAt("C:\\Windows\\System\\Once.sh"));
    EXPECT_EQ(logged(), "L");
}

// A stand-in for the packet-writing application's main window: it records what it is sent and,
// when it obeys, goes away after a close request.
class RwpakWindow {
  public:
    // The window is registered on its own dispatch thread. The handler records each message and,
    // when the window obeys, sets closeAsked_; the closer thread then destroys it, so an obeying
    // window is gone after WM_CLOSE while a disobeying one lasts until the destructor.
    RwpakWindow(const std::string& windowClass, bool obeys) : obeys_(obeys) {
        window_ = winmsg::registerWindow(
            windowClass, "Packet writing",
            [this](winmsg::WindowId, const winmsg::Message& m) {
                std::lock_guard guard(lock_);
                received_.push_back(m);
                if (m.msg == winmsg::kWmClose && obeys_) closeAsked_ = true;
                return 0;
            },
            winmsg::Dispatch::OwnThread);
        // Polls every 5 ms until a close is asked or the destructor sets stop_; in both cases it
        // destroys the window.
        closer_ = std::thread([this] {
            while (!stop_ && !closeAsked_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            close();
        });
    }
    // Setting stop_ lets the closer finish when no close request came, and join waits until the
    // window is destroyed.
    ~RwpakWindow() {
        stop_ = true;
        closer_.join();
    }
    bool registered() const { return window_ != 0; }
    std::vector<winmsg::Message> received() {
        std::lock_guard guard(lock_);
        return received_;
    }

  private:
    // Not under the lock: destroying waits for the window's own thread, which may be in the
    // handler.
    void close() {
        // exchange(0) makes the destroy happen at most once and leaves registered() false
        // afterward.
        if (winmsg::WindowId window = window_.exchange(0)) winmsg::destroyWindow(window);
    }
    const bool obeys_;
    // Guards received_ between the window's thread, which appends, and the test thread, which
    // copies.
    std::mutex lock_;
    std::vector<winmsg::Message> received_;
    std::atomic<winmsg::WindowId> window_{0};
    std::atomic<bool> closeAsked_{false}, stop_{false};
    std::thread closer_;
};

// Installing over the application's file asks its window to close first: WM_CLOSE with the
// value 69, sent only to the window of the configured class.
TEST_F(SystemItemTest, RwpakIsAskedToCloseBeforeItsFileIsReplaced) {
    // installed is the expected result of run(), and closeRequests the number of messages the
    // window should receive.
    struct Case {
        const char* configuredClass;  // empty: the setting is absent
        const char* windowClass;
        bool obeys;
        bool installed;
        size_t closeRequests;
    };
    // Without the setting, the class RwpakMainWClass is the one asked. A configured class that
    // differs from the window's class means no message reaches it and the copy still succeeds. A
    // window that ignores the request makes the copy fail with the MsgErrCopyFile box.
    const Case cases[] = {
        {"", "RwpakMainWClass", true, true, 1},
        {"PacketWriter", "PacketWriter", true, true, 1},
        {"PacketWriter", "RwpakMainWClass", false, true, 0},
        {"", "RwpakMainWClass", false, false, 1},
    };
    setenv("VEXA_MSGBOX_LOG", boxLog_.c_str(), 1);
    for (const auto& c : cases) {
        // Rewritten on every pass, so one case's setting never carries over to the next.
        reg::writeString(reg::kLocalMachine, "Software\\Vexa\\Rwpak", "WindowClass",
                         c.configuredClass);
        // Emptied on every pass, so boxes() reports only this case.
        write(boxLog_, "");
        const auto former = hostOf("C:\\Windows\\System\\Rwpkt.exe");
        write(former, "former");
        // Lives for this pass only; its destructor joins the closer before the next case registers
        // a window.
        RwpakWindow window(c.windowClass, c.obeys);
        ASSERT_TRUE(window.registered());
        // A Q item, which installs on NT (see installsOnPlatform in script_test), to Rwpak.exe in
        // the System folder.
        testing::makeSetup(work_ / "setup.exe",
                           "Title=Rw\r\nBanner=Rw Setup\r\nUninstaller=No\r\n"
                           "MsgErrCopyFile=Cannot copy %s.\r\nItem01=Q|Rwpak.exe,x\r\n",
                           {testing::bytesOf("new rwpak")});
        std::string error;
        setup_ = loadSetup(work_ / "setup.exe", &error);
        ASSERT_TRUE(setup_) << error;
        folders_ = resolveFolders();
        Installation installation(*setup_, folders_);
        EXPECT_EQ(installation.run(), c.installed) << c.windowClass;
        const std::string label = std::string(c.configuredClass) + "/" + c.windowClass;
        auto received = window.received();
        ASSERT_EQ(received.size(), c.closeRequests) << label;
        for (const auto& m : received) {
            EXPECT_EQ(m.msg, uint32_t(winmsg::kWmClose)) << label;
            EXPECT_EQ(m.wParam, 69) << label;
        }
        const std::string app = "C:\\Windows\\System\\Rwpak.exe";
        EXPECT_EQ(vexa::testing::readFile(hostOf(app)), c.installed ? "new rwpak" : "") << label;
        // The current application's file replaces its former one.
        EXPECT_EQ(stdfs::exists(former), !c.installed) << label;
        EXPECT_EQ(boxes(), c.installed ? "" : "Rw Setup\tCannot copy " + app + ".\n") << label;
        std::error_code ec;
        // Removed so the next case starts without it; the error_code form does not throw when the
        // file is absent.
        stdfs::remove(hostOf(app), ec);
    }
    unsetenv("VEXA_MSGBOX_LOG");
}

}  // namespace
}  // namespace vexa::installer
