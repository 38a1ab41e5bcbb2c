#include "installer/app/wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <cstdlib>

#include "installer/tests/install_fixture.h"
#include "installer/tests/setup_fixture.h"

namespace vexa::installer {
namespace {

// The wizard's page rules, driven in this process on Qt's offscreen platform.
class WizardTest : public testing::InstallFixture {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "wizard_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override {
        InstallFixture::SetUp();
        setenv("VEXA_MSGBOX_SCRIPT", answers_.c_str(), 1);
        setenv("VEXA_MSGBOX_LOG", boxLog_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VEXA_MSGBOX_SCRIPT");
        unsetenv("VEXA_MSGBOX_LOG");
    }

    SetupWizard& open(const std::string& settings) {
        testing::makeSetup(work_ / "setup.exe",
                           "Title=Demo\r\nBanner=Demo Setup\r\n" + settings +
                               "MsgBadDirName=Bad name.\r\nMsgNotInstalled=Not installed.\r\n"
                               "MsgNoOnNT=Not on NT.\r\nMsgNoRDOnRwpak=Rwpak is here.\r\n"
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
    void answer(const std::string& lines) { write(answers_, lines); }

    std::unique_ptr<installer::Setup> setup_;
    Folders folders_;
    std::unique_ptr<SetupWizard> wizard_;
};

TEST_F(WizardTest, TheDirectoryPageTakesOnlyAFolderWithADriveAndAddsTheBackslash) {
    auto& wizard = open("DirTarget=Demo\r\n");
    EXPECT_EQ(folders_.target, "C:\\Program Files\\Demo\\");
    ASSERT_TRUE(wizard.validateCurrentPage());
    wizard.next();
    auto* field = wizard.currentPage()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "C:\\Program Files\\Demo");
    for (const char* bad : {"C:", "C:\\", "Demo"}) {
        field->setText(bad);
        EXPECT_FALSE(wizard.validateCurrentPage()) << bad;
    }
    field->setText("C:\\App");
    EXPECT_TRUE(wizard.validateCurrentPage());
    EXPECT_EQ(folders_.target, "C:\\App\\");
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
    for (const char* file : {"Rwpak.exe", "RwUdf.vxd", "IoSubSys/RwPkt.vxd"}) {
        auto path = hostOf("C:\\Windows\\System\\") / file;
        std::filesystem::create_directories(path.parent_path());
        write(path, "rwpak");
    }
    for (const auto& c : cases) {
        write(boxLog_, "");
        auto& wizard = open(c.settings);
        EXPECT_FALSE(wizard.validateCurrentPage()) << c.settings;
        EXPECT_EQ(boxes(), c.box);
    }
    EXPECT_TRUE(open("").validateCurrentPage());
}

TEST_F(WizardTest, FinishAsksToRestartWhenARestartIsNeeded) {
    auto& wizard = open("NeededRestartNT=Yes\r\n");
    ASSERT_TRUE(wizard.installation().run());
    answer("cancel\nno\n");
    wizard.accept();  // Cancel: the wizard stays
    EXPECT_EQ(wizard.result(), 0);
    wizard.accept();  // No: it closes without a restart
    EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
    EXPECT_EQ(boxes(), "Demo Setup\tRestart?\nDemo Setup\tRestart?\n");
    EXPECT_EQ(vexa::testing::readFile(root_.path() / "restart.log"), "");
}

}  // namespace
}  // namespace vexa::installer
