/*
 * End-to-end tests that run the built installer as a child process through the fixture's run and
 * uninstall helpers, then check files, shortcuts, registry values, services and the uninstall log
 * through Windows-style paths mapped by hostOf. productScript writes a full product script: the
 * message texts in kMessages and six items covering the target, Windows, System and Start-menu
 * destinations. buildSetup packs that script with the payload files SetUp leaves in work_. The
 * tests cover a hidden install, the upgrade lookup, uninstalling in normal and shift/ctrl modes,
 * failures reported through message boxes, tampered setups, a second start while a first is
 * running, and the delivered driver setup.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "installer/src/file_use.h"
#include "installer/src/setup.h"
#include "installer/tests/install_fixture.h"
#include "installer/tests/setup_fixture.h"
#include "platform/services/services.h"
#include "platform/shell/shell.h"
#include "platform/winmsg/winmsg.h"

namespace vexa::installer {
namespace {

using testing::InstallFixture;
namespace stdfs = std::filesystem;

// The keys are used exactly as spelled, since the expected box texts come from these values. \b is
// replaced by the title and %d and %s by formatMessage, and the doubled spaces around %s carry
// through to the strings the tests search for.
constexpr const char* kMessages = R"(UninstallTitle=\b Uninstall
UninstallConfirm=\b will be removed completely. Are you sure to want to uninstall it?
UnistallFinish=The uninstall of \b is completed.
UnistalErr1=Missing %d file(s), comparing with the stored uninstall information:\n\n%s\nContinue?
UnistalErr2=Sharing violation on the following %d file(s):\n\n%s\nUninstall aborting.
UnistalErr3=Unknown error trying to delete the file:\n\n%s\nContinuing Uninstall.
UnistalErr4=The directory  %s  cannot be removed:\n\n%s\nContinuing Uninstall.
MsgErrCopyFile=Error expanding  %s
MsgQueryCancel=Are you sure you want to cancel this installation?
MsgCancelling=The installation of \b has been terminated.
)";

class InstallerTest : public InstallFixture {
  protected:
    const std::string target_ = "C:\\Program Files\\Vexa Demo\\";

    void SetUp() override {
        InstallFixture::SetUp();
        // demo.exe gets 70000 bytes of a pattern that changes with the index, rather than text.
        auto noise = testing::bytesOf(std::string(70000, 'x'));
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 % 251);
        testing::writeFile(work_ / "demo.exe", noise);
        write(work_ / "demo.hlp", "help text");
        write(work_ / "demo.ini", "[Demo]\r\n");
        // Payloads for the S item (installed on 95/98) and the Q item (installed on NT).
        write(work_ / "demo.dll", "system file for 95/98");
        write(work_ / "demo.sys", "system file for NT");
    }

    std::string productScript(const std::string& title = "Vexa Demo",
                              const std::string& dirTarget = "Vexa Demo") {
        // Lines end with a bare \n, which the script reader accepts (see the last ScriptTest key
        // case). FileDateTime sets the time stamped on every installed file and on the log.
        return "Title=" + title + "\nBanner=\\b Setup\nBackColor=N\nDirTarget=" + dirTarget +
               "\nFileDateTime=1999/10/01 17:24:56\nRegistry=Vexa\\Demo\n"
               "RegistryX=VexaDemo.Document\nRegistryY=.vexademo\nRegistryNTSys=DemoDrv\n"
               "RegistryFsd=DemoVxd\nUninstaller=Yes\n" +
               kMessages +
               // Without a target folder the program goes to the Windows folder.
               (dirTarget.empty() ? "Item01=W|\\Demo.exe,demo.exe\n"
                                    "Item02=W|\\Docs\\Demo.hlp,demo.hlp\n"
                                    "Item03=P|\\Vexa Demo\\Demo.lnk,W|Demo.exe\n"
                                  : "Item01=T|\\Demo.exe,demo.exe\n"
                                    "Item02=T|\\Docs\\Demo.hlp,demo.hlp\n"
                                    "Item03=P|\\Vexa Demo\\Demo.lnk,T|Demo.exe\n") +
               "Item04=W|\\DemoW.ini,demo.ini\n"
               "Item05=S|\\DemoS.dll,demo.dll\n"
               "Item06=Q|\\DemoQ.sys,demo.sys\n";
    }

    // /h runs without the interactive pages. answers are given to the message boxes in order, and
    // a failure shows the child's stderr.
    void install(const stdfs::path& setup, const std::vector<std::string>& answers = {}) {
        auto result = run({setup.string(), "/h"}, answers);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // The Start-menu programs folder with a trailing backslash, the base for P items.
    std::string programs() { return fs::programsMenuFolder() + "\\"; }
};

// Every copied file, whether in the target, Windows or System folder, gets the FileDateTime time.
// The S item is skipped because the default platform is NT. The P item becomes a shortcut to the
// installed Demo.exe, and the Registry key records the target as Path.
TEST_F(InstallerTest, InstallsEverythingWithTheSetupsFileTimeAndAnUninstaller) {
    auto setup = buildSetup(productScript());
    install(setup);
    EXPECT_EQ(boxes(), "");
    const auto fileTime = parseFileDateTime("1999/10/01 17:24:56");
    for (const std::string& file :
         {target_ + "Demo.exe", target_ + "Docs\\Demo.hlp", std::string("C:\\Windows\\DemoW.ini"),
          std::string("C:\\Windows\\System\\DemoQ.sys")}) {
        EXPECT_TRUE(existsAt(file)) << file;
        EXPECT_EQ(fs::lastWriteTime(file), fileTime) << file;
    }
    EXPECT_EQ(vexa::testing::readFile(hostOf(target_ + "Docs\\Demo.hlp")), "help text");
    EXPECT_FALSE(existsAt("C:\\Windows\\System\\DemoS.dll"));  // a 95/98 item on NT
    auto shortcut = shell::resolveShortcut(programs() + "Vexa Demo\\Demo.lnk");
    ASSERT_TRUE(shortcut.has_value());
    EXPECT_EQ(shortcut->target, target_ + "Demo.exe");
    std::string path;
    EXPECT_EQ(reg::readString(reg::kCurrentUser, "Software\\Vexa\\Demo", "Path", &path), 0u);
    EXPECT_EQ(path, target_);
    auto service = services::queryService("DemoDrv");
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->start, services::kBootStart);
    EXPECT_EQ(service->binaryPath, "C:\\Windows\\System\\drivers\\DemoDrv.sys");
    uint32_t tag = 0;
    // The read result is not checked; if the value were missing, tag would stay 0 and the
    // comparison would fail.
    reg::readDword(reg::kLocalMachine, "System\\CurrentControlSet\\Services\\DemoDrv", "Tag", &tag);
    EXPECT_EQ(tag, 2u);

    // The uninstaller is the program image; the entry runs it with the log.
    EXPECT_EQ(vexa::testing::readFile(hostOf("C:\\Windows\\Unin.exe")),
              vexa::testing::readFile(vexa::testing::binDir() / "In"));
    EXPECT_TRUE((stdfs::status(hostOf("C:\\Windows\\Unin.exe")).permissions() &
                 stdfs::perms::owner_exec) != stdfs::perms::none);
    const std::string entryKey = std::string(kUninstallKey) + "\\VexaDemo";
    std::string display, command;
    reg::readString(reg::kLocalMachine, entryKey, "DisplayName", &display);
    reg::readString(reg::kLocalMachine, entryKey, "UninstallString", &command);
    EXPECT_EQ(display, "Vexa Demo Uninstall");
    // The uninstall entry runs Unin.exe with /U: followed by the log's full path, here Unin01.in
    // in the target folder.
    EXPECT_EQ(command, "C:\\Windows\\Unin.exe /U:" + target_ + "Unin01.in");
    auto log = readLog(target_ + "Unin01.in");
    ASSERT_TRUE(log.has_value());
    std::string letters;
    for (const auto& line : log->logLines()) letters += line.letter;
    // The letters of every log line, compared as one string, so any change in their order or
    // number fails.
    EXPECT_EQ(letters, "DFDFDPFQRXYNU");
    EXPECT_EQ(fs::lastWriteTime(target_ + "Unin01.in"), fileTime);
}

TEST_F(InstallerTest, TheUpgradeLookupFindsTheFolderOfTheFirstInstalledFile) {
    install(buildSetup(productScript()));
    // Looked up by the title and the first installed file; it gives the folder and the uninstall
    // entry name, and nothing for an unknown file or title.
    auto found = findInstalled("Vexa Demo", "Demo.exe");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->folder, target_);
    EXPECT_EQ(found->entry, "VexaDemo");
    EXPECT_FALSE(findInstalled("Vexa Demo", "Other.exe").has_value());
    EXPECT_FALSE(findInstalled("Vexa Nothing", "Demo.exe").has_value());
}

TEST_F(InstallerTest, UninstallerRemovesWhatTheLogListsAndKeepsSystemFilesAndServices) {
    install(buildSetup(productScript()));
    // "yes" answers the confirmation; the boxes must be exactly the confirmation and the
    // completion message.
    auto result = uninstall("VexaDemo", {"yes"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(boxes(),
              "Vexa Demo Uninstall\tVexa Demo will be removed completely. Are you sure to want to "
              "uninstall it?\nVexa Demo Uninstall\tThe uninstall of Vexa Demo is completed.\n");
    for (const std::string& gone :
         {target_, programs() + "Vexa Demo", std::string("C:\\Windows\\DemoW.ini")}) {
        EXPECT_FALSE(existsAt(gone)) << gone;
    }
    reg::Key key;
    EXPECT_NE(reg::openKey(reg::kCurrentUser, "Software\\Vexa\\Demo", &key), 0u);
    EXPECT_NE(reg::openKey(reg::kLocalMachine, std::string(kUninstallKey) + "\\VexaDemo", &key),
              0u);
    // In normal mode the Q system file and the service stay, and so does Unin.exe.
    EXPECT_TRUE(existsAt("C:\\Windows\\System\\DemoQ.sys"));
    EXPECT_TRUE(services::queryService("DemoDrv").has_value());
    EXPECT_TRUE(existsAt("C:\\Windows\\Unin.exe"));  // shared by every product
}

TEST_F(InstallerTest, ShiftAndCtrlRemoveSystemFilesAndServicesToo) {
    install(buildSetup(productScript()));
    // With shift and ctrl held, the uninstall also removes system files and services.
    uninstall("VexaDemo", {"yes"}, "shift,ctrl");
    EXPECT_FALSE(existsAt("C:\\Windows\\System\\DemoQ.sys"));
    EXPECT_FALSE(services::queryService("DemoDrv").has_value());
}

TEST_F(InstallerTest, OnWindows95TheVxdValueAndTheSystemItemsFor95) {
    // Switching to 9x before installing makes the S item install and the Q item, with its service,
    // stay out. The RegistryFsd name becomes a StaticVxd value, which the uninstall removes while
    // keeping the S file.
    ASSERT_EQ(system::setPlatform(system::Platform::kWin9x), 0u);
    install(buildSetup(productScript()));
    EXPECT_TRUE(existsAt("C:\\Windows\\System\\DemoS.dll"));
    EXPECT_FALSE(existsAt("C:\\Windows\\System\\DemoQ.sys"));
    EXPECT_FALSE(services::queryService("DemoDrv").has_value());
    std::string vxd;
    EXPECT_EQ(
        reg::readString(reg::kLocalMachine, "System\\CurrentControlSet\\Services\\Vxd\\DemoVxd",
                        "StaticVxd", &vxd),
        0u);
    EXPECT_EQ(vxd, "DemoVxd.vxd");
    uninstall("VexaDemo", {"yes"});
    reg::Key key;
    EXPECT_NE(
        reg::openKey(reg::kLocalMachine, "System\\CurrentControlSet\\Services\\Vxd\\DemoVxd", &key),
        0u);
    EXPECT_TRUE(existsAt("C:\\Windows\\System\\DemoS.dll"));  // kept in normal mode
}

TEST_F(InstallerTest, AFileTheUserAddedKeepsItsFolder) {
    install(buildSetup(productScript()));
    write(hostOf(target_ + "notes.txt"), "mine");
    uninstall("VexaDemo", {"yes"});
    EXPECT_FALSE(existsAt(target_ + "Demo.exe"));
    EXPECT_TRUE(existsAt(target_ + "notes.txt"));
    // In the box log a line break inside a message is written as a carriage return followed by a
    // backslash and n, hence the "\r\\n" in the expected text.
    EXPECT_NE(
        boxes().find("The directory  C:\\Program Files\\Vexa Demo  cannot be removed:\r\\n\r\\n"
                     "notes.txt\r\\n"),
        std::string::npos)
        << boxes();
}

TEST_F(InstallerTest, AFileInUseStopsTheUninstallerBeforeAnythingIsRemoved) {
    install(buildSetup(productScript()));
    // The shell keeps Demo.exe open for appending; the loop waits up to 2 s until fileInUse sees
    // it.
    auto holder = process::start(
        {"sh", "-c", "exec 3>>\"$0\"; sleep 30", hostOf(target_ + "Demo.exe").string()});
    ASSERT_TRUE(holder.started());
    for (int i = 0; i < 100 && !fileInUse(hostOf(target_ + "Demo.exe")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    uninstall("VexaDemo", {"yes"});
    kill(holder.pid, SIGKILL);
    process::wait(holder);
    EXPECT_NE(boxes().find("Sharing violation on the following 1 file(s):\r\\n\r\\n"
                           "C:\\Program Files\\Vexa Demo\\Demo.exe\r\\n"),
              std::string::npos)
        << boxes();
    // The sharing violation aborts before any removal, so the other files and the log are still
    // there.
    EXPECT_TRUE(existsAt(target_ + "Docs\\Demo.hlp"));
    EXPECT_TRUE(existsAt(target_ + "Unin01.in"));
}

TEST_F(InstallerTest, MissingFilesAreListedAndNoStopsTheRemoval) {
    install(buildSetup(productScript()));
    // Deleting one logged file leads to the Missing box; answering "no" stops the removal, so
    // Demo.exe stays.
    stdfs::remove(hostOf(target_ + "Docs\\Demo.hlp"));
    uninstall("VexaDemo", {"yes", "no"});
    EXPECT_NE(
        boxes().find("Missing 1 file(s), comparing with the stored uninstall information:"
                     "\r\\n\r\\nC:\\Program Files\\Vexa Demo\\Docs\\Demo.hlp\r\\n\r\\nContinue?"),
        std::string::npos)
        << boxes();
    EXPECT_TRUE(existsAt(target_ + "Demo.exe"));
}

TEST_F(InstallerTest, TwoProductsGetTheirOwnLogsAndAStaleLogIsDeleted) {
    // With no DirTarget both products use the Windows folder, so their logs are numbered Unin01.in
    // and Unin02.in there. The test expects the stray Unin03.in to be gone after the second
    // install.
    install(buildSetup(productScript("Vexa Demo", ""), "a.exe"));
    write(hostOf("C:\\Windows\\Unin03.in"), "stale");
    install(buildSetup(productScript("Vexa Other", ""), "b.exe"));
    EXPECT_TRUE(existsAt("C:\\Windows\\Unin01.in"));
    EXPECT_TRUE(existsAt("C:\\Windows\\Unin02.in"));
    EXPECT_FALSE(existsAt("C:\\Windows\\Unin03.in"));
    std::string command;
    reg::readString(reg::kLocalMachine, std::string(kUninstallKey) + "\\VexaOther",
                    "UninstallString", &command);
    EXPECT_EQ(command, "C:\\Windows\\Unin.exe /U:C:\\Windows\\Unin02.in");
    // The service existed already for the second product.
    auto log = readLog("C:\\Windows\\Unin02.in");
    ASSERT_TRUE(log);
    EXPECT_NE(log->text().find("\r\nn=DemoDrv\r\n"), std::string::npos);
}

TEST_F(InstallerTest, ItemsWithNoFolderToGoToAreRefused) {
    // A T item with no target folder and an item with the letter Z are both refused as "Wrong
    // line" with the text after "Item07=". Nothing is written, either in the current directory or
    // in the Windows folder.
    for (const std::string stray : {"Item07=T|\\stray.exe,demo.exe", "Item07=Z|\\stray.exe,demo.exe"}) {
        const auto setup = buildSetup(productScript("Vexa Demo", "") + stray + "\n");
        write(boxLog_, "");
        auto result = run({setup.string(), "/h"});
        EXPECT_NE(result.exitCode, 0) << stray;
        EXPECT_NE(boxes().find("Wrong line: " + stray.substr(7)), std::string::npos) << boxes();
        EXPECT_FALSE(stdfs::exists(stdfs::current_path() / "stray.exe")) << stray;
        EXPECT_FALSE(existsAt("C:\\Windows\\Demo.exe")) << stray;
    }
}

TEST_F(InstallerTest, OneChangedByteInABlockIsRefusedBeforeAnythingIsInstalled) {
    auto setup = buildSetup(productScript());
    auto bytes = testing::bytesOf(vexa::testing::readFile(setup));
    // One bit flipped 40 bytes before the end of the file. The run must refuse with
    // kInvalidSetupMessage before creating the target or the uninstaller.
    bytes[bytes.size() - 40] ^= 0x10;  // inside the last item block
    testing::writeFile(setup, bytes);
    auto result = run({setup.string(), "/h"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(boxes(), "Vexa Demo Setup\t" + std::string(kInvalidSetupMessage) + "\n");
    EXPECT_FALSE(existsAt(target_));
    EXPECT_FALSE(existsAt("C:\\Windows\\Unin.exe"));
}

TEST_F(InstallerTest, ASecondStartBringsTheFirstToTheFrontAndEnds) {
    std::atomic<int> activations{0};
    // A window with the class VUVe and the setup's title stands in for a first instance already
    // running. A normal start activates it once and exits 0 without installing.
    auto window = winmsg::registerWindow(
        "VUVe", "Vexa Demo Setup",
        [&](winmsg::WindowId, const winmsg::Message& m) {
            if (m.msg == winmsg::kWmActivate) ++activations;
            return 0;
        },
        winmsg::Dispatch::OwnThread);
    ASSERT_NE(window, 0u);
    const auto setup = buildSetup(productScript());
    auto result = run({setup.string()});
    EXPECT_EQ(result.exitCode, 0);
    // The request reaches the window's own thread a moment later.
    for (int i = 0; i < 100 && activations.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(activations.load(), 1);
    EXPECT_FALSE(existsAt(target_));
    // A hidden run goes ahead all the same.
    install(setup);
    winmsg::destroyWindow(window);
    EXPECT_EQ(activations.load(), 1);
    EXPECT_TRUE(existsAt(target_ + "Demo.exe"));
}

TEST_F(InstallerTest, TheDeliveredSetupInstallsTheDriverOnNtAndOn95) {
    // The delivered setup is installed first on NT: the .sys driver and its service, no .vxd and
    // no uninstaller.
    const auto delivered = vexa::testing::binDir() / "XvHelperSetup.exe";
    install(delivered);
    EXPECT_EQ(
        vexa::testing::readFile(hostOf("C:\\Windows\\System\\Drivers\\XvHelper.sys")).substr(0, 8),
        "XvHelper");
    EXPECT_FALSE(existsAt("C:\\Windows\\System\\Iosubsys\\XvHelper.vxd"));
    auto service = services::queryService("XvHelper");
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->binaryPath, "C:\\Windows\\System\\drivers\\XvHelper.sys");
    EXPECT_FALSE(existsAt("C:\\Windows\\Unin.exe"));  // "Uninstaller" is "No"
    auto setupTime = fs::lastWriteTime(fs::toWindows(delivered));
    // The file times are compared after dividing by 20000000, the two-second step used by
    // parseFileDateTime, so the driver is expected to carry the setup file's own time.
    EXPECT_EQ(*fs::lastWriteTime("C:\\Windows\\System\\Drivers\\XvHelper.sys") / 20000000,
              *setupTime / 20000000);

    // An automatic run with the restart needed asks nothing at the end.
    ASSERT_EQ(system::setPlatform(system::Platform::kWin9x), 0u);
    // The automatic /a run on 9x installs the .vxd.
    ASSERT_EQ(run({delivered.string(), "/a"}).exitCode, 0);
    EXPECT_TRUE(existsAt("C:\\Windows\\System\\Iosubsys\\XvHelper.vxd"));
    EXPECT_EQ(boxes(), "");
}

TEST_F(InstallerTest, TheProgramNeverHoldsTheMarkerText) {
    // readFile returns the whole image as a string, so find also scans past NUL bytes.
    const std::string image = vexa::testing::readFile(vexa::testing::binDir() / "In");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.find(markerText()), std::string::npos);
}

}  // namespace
}  // namespace vexa::installer
