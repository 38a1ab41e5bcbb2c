/*
 * Drives SetupWizard in this process on Qt's offscreen platform. Each test calls open, which
 * builds and loads a setup.exe carrying the shared messages and one item, resolves the folders,
 * and creates and restarts the wizard. Message boxes take their answers one line at a time from a
 * file named by VEXA_MSGBOX_SCRIPT and record title and text in the file named by VEXA_MSGBOX_LOG,
 * which the tests compare through boxes(). The tests cover the directory page, the welcome checks,
 * the restart question at the finish and the window icon.
 */
#include "installer/app/wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <cstdlib>

#include "installer/app/icon.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/winmsg/winmsg.h"

#include "installer/tests/install_fixture.h"
#include "installer/tests/setup_fixture.h"

namespace vexa::installer {
namespace {

// The wizard's page rules, driven in this process on Qt's offscreen platform.
class WizardTest : public testing::InstallFixture {
  protected:
    // The platform variable must be set before the QApplication is built. Qt keeps references to
    // argc and argv for the life of the application, so they are static. The application is
    // created once and is never deleted, so every test reuses it.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "wizard_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override {
        InstallFixture::SetUp();
        // The environment points the message-box layer at this test's files. TearDown removes the
        // variables so they cannot leak into later tests.
        setenv("VEXA_MSGBOX_SCRIPT", answers_.c_str(), 1);
        setenv("VEXA_MSGBOX_LOG", boxLog_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VEXA_MSGBOX_SCRIPT");
        unsetenv("VEXA_MSGBOX_LOG");
    }

    // Each call replaces the setup and the wizard. The old wizard is destroyed when the new one is
    // assigned. The wizard writes the chosen folder back into folders_, which is declared before
    // wizard_ and so outlives it.
    SetupWizard& open(const std::string& settings) {
        testing::makeSetup(work_ / "setup.exe",
                           "Title=Demo\r\nBanner=Demo Setup\r\n" + settings +
                               "MsgBadDirName=Bad name.\r\nMsgNotInstalled=Not installed.\r\n"
                               "MsgNoOnNT=Not on NT.\r\nMsgNoRDOnRwpak=Rwpak is here.\r\n"
                               "MsgRwpakHere=Rwpak runs.\r\nMsgNoRwpakOnRD=Rwpak half gone.\r\n"
                               "MsgQueryReboot=Restart?\r\nItem01=W|Demo.txt,a\r\n",
                           {testing::bytesOf("demo")});
        std::string error;
        setup_ = loadSetup(work_ / "setup.exe", &error);
        EXPECT_TRUE(setup_) << error;
        folders_ = resolveFolders();
        wizard_ = std::make_unique<SetupWizard>(*setup_, folders_, RunMode{});
        wizard_->restart();
        return *wizard_;
    }
    // Each line answers the next message box in order, so "cancel\nno\n" serves two boxes.
    void answer(const std::string& lines) { write(answers_, lines); }

    std::unique_ptr<installer::Setup> setup_;
    Folders folders_;
    std::unique_ptr<SetupWizard> wizard_;
};

TEST_F(WizardTest, TheDirectoryPageTakesOnlyAFolderWithADriveAndAddsTheBackslash) {
    auto& wizard = open("DirTarget=Demo\r\n");
    // DirTarget=Demo resolves under C:\Program Files, and the stored target keeps its closing
    // backslash.
    EXPECT_EQ(folders_.target, "C:\\Program Files\\Demo\\");
    ASSERT_TRUE(wizard.validateCurrentPage());
    wizard.next();
    auto* field = wizard.currentPage()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "C:\\Program Files\\Demo");
    // Each of the three rejected entries shows one "Bad name." box, which gives the three log
    // lines checked at the end.
    for (const char* bad : {"C:", "C:\\", "Demo"}) {
        field->setText(bad);
        EXPECT_FALSE(wizard.validateCurrentPage()) << bad;
    }
    field->setText("C:\\App");
    EXPECT_TRUE(wizard.validateCurrentPage());
    EXPECT_EQ(folders_.target, "C:\\App\\");
    // An empty field only makes the page incomplete. It shows no box, so the log still holds three
    // lines.
    field->clear();
    EXPECT_FALSE(wizard.currentPage()->isComplete());
    EXPECT_EQ(boxes(), "Demo Setup\tBad name.\nDemo Setup\tBad name.\nDemo Setup\tBad name.\n");
}

TEST_F(WizardTest, WelcomeChecksKeepTheUserOnThePage) {
    struct Case {
        const char* settings;
        const char* box;
    };
    const Case cases[] = {
        {"Upgrade=Y Demo.exe\r\n", "Demo Setup\tNot installed.\n"},
        {"InstallRwpak=Yes\r\n", "Demo Setup\tNot on NT.\n"},
        {"InstallRwpak=R\r\n", "Demo Setup\tRwpak is here.\n"},
    };
    // The files are placed in the host's system folder before any case runs, so the third case
    // sees them as present.
    for (const char* file : {"Rwpak.exe", "RwUdf.vxd", "IoSubSys/RwPkt.vxd"}) {
        auto path = hostOf("C:\\Windows\\System\\") / file;
        std::filesystem::create_directories(path.parent_path());
        write(path, "rwpak");
    }
    for (const auto& c : cases) {
        // The box log is emptied for each case, so it holds only that case's box.
        write(boxLog_, "");
        auto& wizard = open(c.settings);
        EXPECT_FALSE(wizard.validateCurrentPage()) << c.settings;
        EXPECT_EQ(boxes(), c.box);
    }
    // With no welcome settings the page passes.
    EXPECT_TRUE(open("").validateCurrentPage());
}

TEST_F(WizardTest, FinishAsksToRestartWhenARestartIsNeeded) {
    auto& wizard = open("NeededRestartNT=Yes\r\n");
    ASSERT_TRUE(wizard.installation().run());
    answer("cancel\nno\n");
    // The first accept reads "cancel": result 0 shows the dialog is still open. The second reads
    // "no" and closes it as accepted.
    wizard.accept();  // Cancel: the wizard stays
    EXPECT_EQ(wizard.result(), 0);
    wizard.accept();  // No: it closes without a restart
    EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
    EXPECT_EQ(boxes(), "Demo Setup\tRestart?\nDemo Setup\tRestart?\n");
    // An empty restart log shows that neither answer asked for a restart.
    EXPECT_EQ(vexa::testing::readFile(root_.path() / "restart.log"), "");
}

TEST_F(WizardTest, RwpakItselfIsRefusedWhileItRunsOrWhenOnlyItsDriversAreLeft) {
    // Under Win9x the same setting that was refused as "Not on NT" is checked against the Rwpak
    // files instead.
    system::setPlatform(system::Platform::kWin9x);
    const auto systemFolder = hostOf("C:\\Windows\\System\\");
    std::filesystem::create_directories(systemFolder / "IoSubSys");
    for (const char* file : {"RwUdf.vxd", "IoSubSys/RwPkt.vxd", "Rwpkt.exe"}) {
        write(systemFolder / file, "rwpak");
    }
    // Only the drivers and the former application's file: the product is half removed.
    EXPECT_FALSE(open("InstallRwpak=Yes\r\n").validateCurrentPage());
    EXPECT_EQ(boxes(), "Demo Setup\tRwpak half gone.\n");

    write(boxLog_, "");
    // Adding RwpakDvd.exe beside the drivers makes the installation whole again, so the page
    // passes with no box.
    write(systemFolder / "RwpakDvd.exe", "rwpak");
    EXPECT_TRUE(open("InstallRwpak=Yes\r\n").validateCurrentPage());
    EXPECT_EQ(boxes(), "");

    // Any top-level window whose title names it, in any case, counts as running.
    auto window = winmsg::registerWindow(
        "Other", "My rwPak console", [](winmsg::WindowId, const winmsg::Message&) { return 0; });
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(open("InstallRwpak=Yes\r\n").validateCurrentPage());
    winmsg::destroyWindow(window);
    EXPECT_EQ(boxes(), "Demo Setup\tRwpak runs.\n");
}

TEST_F(WizardTest, YesToTheRestartQuestionAsksTheSystemToRestart) {
    struct Case {
        // An empty command is refused, "true" starts, and "false" fails. Only refused and failed
        // outcomes add the box that says the computer could not be restarted.
        const char* command;  // the configured restart command; empty: none
        const char* outcome;
        bool reported;  // the user is told the restart did not happen
    };
    const Case cases[] = {
        {"", "refused", true}, {"true", "started", false}, {"false", "failed", true}};
    for (const auto& c : cases) {
        // The log is removed before each case, so exactly one line, the one for this case's
        // outcome, must appear.
        std::filesystem::remove(root_.path() / "restart.log");
        write(boxLog_, "");
        // The registry command is written before open, so the wizard built for this case reads it.
        reg::writeString(reg::kLocalMachine, system::kSettingsKey, "RestartCommand", c.command);
        auto& wizard = open("NeededRestartNT=Yes\r\n");
        ASSERT_TRUE(wizard.installation().run());
        answer("yes\n");
        wizard.accept();
        EXPECT_EQ(wizard.result(), int(QDialog::Accepted)) << c.outcome;
        std::string log = vexa::testing::readFile(root_.path() / "restart.log");
        EXPECT_NE(log.find(std::string("\tIn\t") + c.outcome + "\n"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(boxes(), std::string("Demo Setup\tRestart?\n") +
                               (c.reported ? "Demo Setup\tThe computer could not be restarted. "
                                             "Please restart it to complete the installation.\n"
                                           : ""))
            << c.outcome;
    }
}

TEST_F(WizardTest, TheWindowsCarryTheSuiteIcon) {
    auto& wizard = open("");
    ASSERT_FALSE(wizard.windowIcon().isNull());
    // Two colours count as near when their red, green and blue differences add to less than 24.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <
               24;
    };
    for (int size : {32, 64}) {
        QImage image = wizard.windowIcon().pixmap(size, size).toImage();
        ASSERT_EQ(image.width(), size);
        // Graphite near the left edge, the accent in the disc's ring below the centre.
        EXPECT_TRUE(near(image.pixelColor(size / 8, size / 2), kIconGraphite)) << size;
        EXPECT_TRUE(near(image.pixelColor(size / 2, size * 86 / 100), kIconAccent)) << size;
    }
}

}  // namespace
}  // namespace vexa::installer
