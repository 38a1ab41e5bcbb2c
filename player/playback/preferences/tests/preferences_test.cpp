/*
 * Drives the Preferences dialog through its widgets, found by object name, and checks what it
 * leaves in the registry and in the player's settings. Message and input boxes are scripted
 * through two environment variables: answers are read in order, one per line, from a text file,
 * and every box shown is logged to another file that the tests search afterwards. OptionsTest runs
 * with a default PlayerState, so no recorder is known and the recorder page stays disabled.
 * OptionsEngine starts the recording engine before each test, with one unit on drive letter E, and
 * exits it afterwards.
 */
#include "player/playback/preferences/preferences.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/testing/qt_application.h"
#include "platform/testing/testing.h"
#include "player/core/engine_link.h"
#include "player/core/settings.h"

namespace {

namespace reg = vexa::reg;

// Reads a string value under the classes root, or the key's default value when no name is given.
std::string classValue(const std::string& key, const std::string& name = "") {
    std::string value;
    if (reg::readString(reg::kClassesRoot, key, name, &value) != reg::kSuccess) return "<none>";
    // Stored strings may carry their terminating NUL, so everything from the first NUL on is cut
    // off before comparing.
    return value.substr(0, value.find('\0'));
}

// The dialog in a fresh root with the settings key; boxes and input boxes are scripted.
class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vexa::testing::qtApplication();
        reg::Key key = 0;
        // The settings key is created up front and closed at once; only its existence matters to
        // the dialog.
        ASSERT_EQ(reg::createKey(reg::kLocalMachine, lumetra::settings::kKeyPath, &key), 0u);
        reg::closeKey(key);
        log_ = root_.path() / "boxes.log";
        script_ = root_.path() / "answers.txt";
        // The final argument 1 overwrites any value left over from an earlier test.
        setenv("VEXA_MSGBOX_LOG", log_.c_str(), 1);
        setenv("VEXA_MSGBOX_SCRIPT", script_.c_str(), 1);
    }
    void TearDown() override {
        // Both variables are removed so that no later test logs to, or reads answers from, this
        // test's files.
        unsetenv("VEXA_MSGBOX_LOG");
        unsetenv("VEXA_MSGBOX_SCRIPT");
    }
    // Replaces the whole answer file, one answer per line; writing it again discards answers not
    // yet used.
    void answers(const std::string& lines) { std::ofstream(script_) << lines; }
    std::string log() const { return vexa::testing::readFile(log_); }
    std::unique_ptr<lumetra::OptionsDialog> open() {
        // A null WriteMenus and a default CdPlayerLink, whose CD mode and disc queries report
        // false and whose drive callbacks do nothing.
        return std::make_unique<lumetra::OptionsDialog>(state_, nullptr, lumetra::CdPlayerLink{},
                                                        nullptr);
    }
    // Shows a tab page: only the shown page takes clicks.
    static void showTab(lumetra::OptionsDialog& dialog, int index) {
        // Only the page on the current tab is enabled, so a test must switch to a tab before
        // clicking on its page.
        dialog.findChild<QTabWidget*>("tbsOptions")->setCurrentIndex(index);
    }
    template <class T>
    static T* child(lumetra::OptionsDialog& dialog, const char* name) {
        return dialog.findChild<T*>(name);
    }

    vexa::testing::TempRoot root_;
    std::filesystem::path log_;
    std::filesystem::path script_;
    lumetra::PlayerState state_;
};

TEST_F(OptionsTest, TabsCaptionAndNoEngine) {
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), "Vexa Lumetra Play & Record Preferences");
    auto* tabs = child<QTabWidget>(*dialog, "tbsOptions");
    // Each page's caption and tooltip are compared in tab order.
    ASSERT_EQ(tabs->count(), 4);
    const char* captions[] = {"&Recorder Options", "&Player Options", "&Web Links", "&File Types"};
    const char* tips[] = {"Set Recorder Preferences", "Set Player Preferences", "Set Web Links",
                          "Select File Ownership"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), captions[i]);
        EXPECT_EQ(tabs->tabToolTip(i), tips[i]);
    }
    auto* recorder = child<QComboBox>(*dialog, "cboRecorder");
    // Without a ready engine the combo holds one placeholder entry, and the recorder controls and
    // the Apply button start disabled.
    ASSERT_EQ(recorder->count(), 1);
    EXPECT_EQ(recorder->itemText(0), "No CD recorders available");
    EXPECT_FALSE(recorder->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*dialog, "ckAIN")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*dialog, "ckDefault")->isEnabled());
    EXPECT_FALSE(dialog->applyButton()->isEnabled());

    dialog->show();
    // Ctrl+Tab moves to the next tab and also disables the page that was left.
    QTest::keyClick(dialog.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(tabs->widget(1)->isEnabled());
    EXPECT_FALSE(tabs->widget(0)->isEnabled());
    // Three more steps from tab 1 wrap past the last tab back to tab 0.
    for (int i = 0; i < 3; ++i) QTest::keyClick(dialog.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Applying with no recorder writes neither the recorder letter nor its default flag.
    dialog->apply();
    EXPECT_FALSE(lumetra::settings::readDword("Recorder"));
    EXPECT_FALSE(lumetra::settings::readText("RecorderDefault", 2));
}

TEST_F(OptionsTest, CancelChangesNothing) {
    // Another program owns .mp3 before the dialog opens.
    reg::writeString(reg::kClassesRoot, ".mp3", "", "Other.Player");
    auto dialog = open();
    child<QCheckBox>(*dialog, "ckMP3")->click();
    EXPECT_FALSE(dialog->applyButton()->isEnabled());  // a page out of sight takes no clicks
    showTab(*dialog, 3);
    child<QCheckBox>(*dialog, "ckMP3")->click();
    EXPECT_TRUE(dialog->applyButton()->isEnabled());
    // Escape rejects the dialog, so the pending change is dropped: the owner stays, no backup
    // value is written and the buffer setting never appears.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(classValue(".mp3"), "Other.Player");
    EXPECT_EQ(classValue(".mp3", "Lumetra_Bak"), "<none>");
    EXPECT_FALSE(lumetra::settings::readDword("Buffers"));
}

TEST_F(OptionsTest, TakingAndGivingBackAFileTypeRestoresThePreviousOwner) {
    // Taking .mp3 moves the old owner into the "Lumetra_Bak" value; .wav had no owner, so its
    // backup is empty.
    reg::writeString(reg::kClassesRoot, ".mp3", "", "Other.Player");
    {
        auto dialog = open();
        showTab(*dialog, 3);
        child<QCheckBox>(*dialog, "ckMP3")->click();
        child<QCheckBox>(*dialog, "ckWAV")->click();
        // Return presses the default button, which is OK: it applies and accepts.
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_EQ(classValue(".mp3"), "Lumetra.MP3");
    EXPECT_EQ(classValue(".mp3", "Lumetra_Bak"), "Other.Player");
    EXPECT_EQ(classValue(".wav"), "Lumetra.WAV");
    {
        auto dialog = open();
        // A new dialog reads ownership back from the registry, so the box starts checked before
        // its page is shown.
        EXPECT_TRUE(child<QCheckBox>(*dialog, "ckMP3")->isChecked());
        showTab(*dialog, 3);
        child<QCheckBox>(*dialog, "ckMP3")->click();
        child<QCheckBox>(*dialog, "ckWAV")->click();
        // Giving both types back copies each backup into the default value: .mp3 returns to
        // "Other.Player", and .wav gets the empty string.
        dialog->apply();
    }
    EXPECT_EQ(classValue(".mp3"), "Other.Player");
    EXPECT_EQ(classValue(".wav"), "");  // its backup was empty: no previous owner
}

TEST_F(OptionsTest, AudioCdVerbRunsTheProgramWithTheCdSwitch) {
    auto dialog = open();
    showTab(*dialog, 3);
    child<QCheckBox>(*dialog, "ckCD")->click();
    dialog->apply();
    // The play verb's command quotes the program's path and adds "-cd"; with no earlier command
    // the backup is empty.
    const std::string command = classValue("AudioCD\\shell\\play\\command");
    EXPECT_EQ(command.front(), '"');
    EXPECT_NE(command.find("\\Lumetra.exe\" -cd"), std::string::npos);
    EXPECT_EQ(classValue("AudioCD\\shell\\play\\command", "Lumetra_Bak"), "");
}

TEST_F(OptionsTest, WebLinksAreCheckedIgnoringCaseAndTheEmptyEntryIsNotStored) {
    // One link is already stored, so the list shows it plus an empty entry that has no stored
    // value.
    reg::writeString(reg::kLocalMachine, lumetra::settings::kWebLinksPath, "Link0",
                     "http://first.example/");
    // Answers in order: the first Add's input box, the second Add's input box, then the box that
    // rejects the address without a scheme.
    answers("input HTTP://CAPS.EXAMPLE/\ninput www.noscheme.example\nok\n");
    auto dialog = open();
    showTab(*dialog, 2);
    auto* links = child<QListWidget>(*dialog, "lstLinks");
    ASSERT_EQ(links->count(), 2);
    // Selecting the empty entry disables Modify.
    links->setCurrentRow(1);
    EXPECT_FALSE(child<QPushButton>(*dialog, "cmdModifyLink")->isEnabled());
    // With nothing selected, Add puts the new address before the empty entry, at row 1.
    links->setCurrentRow(-1);
    child<QPushButton>(*dialog, "cmdAddLink")->click();
    child<QPushButton>(*dialog, "cmdAddLink")->click();
    ASSERT_EQ(links->count(), 3);
    // The address in capitals passes the check, because the scheme is compared without regard to
    // case.
    EXPECT_EQ(links->item(1)->text(), "HTTP://CAPS.EXAMPLE/");
    EXPECT_NE(log().find("Invalid Web Address\twww.noscheme.example does not appear to be a "
                         "valid web address."),
              std::string::npos);
    links->setCurrentRow(0);
    // Deleting row 0 leaves the selection on row 0, which now holds the added address.
    child<QPushButton>(*dialog, "cmdDeleteLink")->click();
    EXPECT_EQ(links->currentRow(), 0);
    // After Apply the links are renumbered from Link0; the empty entry is not written, so no Link1
    // exists.
    dialog->apply();
    std::string value;
    EXPECT_EQ(
        reg::readString(reg::kLocalMachine, lumetra::settings::kWebLinksPath, "Link0", &value),
        reg::kSuccess);
    EXPECT_EQ(value.substr(0, value.find('\0')), "HTTP://CAPS.EXAMPLE/");
    EXPECT_NE(
        reg::readString(reg::kLocalMachine, lumetra::settings::kWebLinksPath, "Link1", &value),
        reg::kSuccess);
}

// With the engine on the default root (recorder E on the helper device); boxes scripted.
class OptionsEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        vexa::testing::qtApplication();
        ASSERT_EQ(
            vexa::process::run({(vexa::testing::binDir() / "vexa").string(), "init"}).exitCode, 0);
        log_ = root_.path() / "boxes.log";
        script_ = root_.path() / "answers.txt";
        setenv("VEXA_MSGBOX_LOG", log_.c_str(), 1);
        setenv("VEXA_MSGBOX_SCRIPT", script_.c_str(), 1);
        // The engine counts as ready only if initialising with 2 answers 2 and the unit scan finds
        // at least one unit; the first scanned unit becomes the recorder, on letter E.
        state_.engineReady = lumetra::callEngine<XvInitProc>(XV_ORD_INIT, 2) == 2 &&
                             lumetra::callEngine<XvScanUnitsProc>(XV_ORD_SCAN_UNITS) > 0;
        ASSERT_TRUE(state_.engineReady);
        state_.usesHelper = true;
        state_.recorderUnits = {lumetra::callEngine<XvGetUnitProc>(XV_ORD_GET_UNIT, 0)};
        state_.recorderLetters = {'E'};
    }
    void TearDown() override {
        unsetenv("VEXA_MSGBOX_LOG");
        unsetenv("VEXA_MSGBOX_SCRIPT");
        // Each test ends the engine session that its SetUp opened.
        lumetra::callEngine<XvExitProc>(XV_ORD_EXIT);
    }

    vexa::testing::TempRoot root_;
    std::filesystem::path log_;
    std::filesystem::path script_;
    lumetra::PlayerState state_;
};

// The recorder entry, the helper's note, and the driver options asking for a restart that the
// platform refuses without a restart command.
TEST_F(OptionsEngine, RecorderAndRefusedRestart) {
    // Answers: "No" to the first restart question, "Yes" to the second, then OK on the box telling
    // that the restart was refused.
    std::ofstream(script_) << "no\nyes\nok\n";
    auto& state = state_;
    {
        lumetra::OptionsDialog dialog(state, nullptr, {}, nullptr);
        // VEXA_SHOTS_DIR=FOLDER keeps a picture of every page, for review.
        if (const QString shots = qEnvironmentVariable("VEXA_SHOTS_DIR"); !shots.isEmpty()) {
            dialog.show();
            auto* tabs = dialog.findChild<QTabWidget*>("tbsOptions");
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                QTest::qWait(50);
                dialog.grab().save(QStringLiteral("%1/preferences-%2.png").arg(shots).arg(i));
            }
            tabs->setCurrentIndex(0);
        }
        auto* recorder = dialog.findChild<QComboBox*>("cboRecorder");
        ASSERT_EQ(recorder->count(), 1);
        // The recorder entry starts with its drive letter.
        EXPECT_TRUE(recorder->itemText(0).startsWith("E: "));
        EXPECT_FALSE(dialog.findChild<QWidget*>("lblBlocked")->isHidden());
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("ckDisconnect")->isChecked());
        auto* ain = dialog.findChild<QCheckBox*>("ckAIN");
        const bool before = ain->isChecked();
        ain->click();
        EXPECT_NE(ain->isChecked(), before);
        dialog.findChild<QCheckBox*>("ckDefault")->click();
        const auto autorun = [] {
            // 7 is the result when the value cannot be read, which tells an absent value apart
            // from 0 and 1.
            uint32_t value = 7;
            reg::readDword(reg::kLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom",
                           "Autorun", &value);
            return value;
        };
        const uint32_t stored = autorun();
        // Both driver options changed, so applying asks for a restart.
        dialog.apply();  // "No": the system's value stays, the box keeps its state
        EXPECT_EQ(autorun(), stored);
        EXPECT_NE(ain->isChecked(), before);
        dialog.apply();  // asked again; "Yes"
        // After "Yes" the system's Autorun value matches the box: 1 checked, 0 unchecked.
        EXPECT_EQ(autorun(), ain->isChecked() ? 1u : 0u);
    }
    // The chosen recorder is stored as its drive letter and its default flag as the byte 1; the
    // state's current unit is set to that recorder.
    EXPECT_EQ(lumetra::settings::readDword("Recorder"), uint32_t('E'));
    EXPECT_EQ(lumetra::settings::readText("RecorderDefault", 2), std::string("\1"));
    EXPECT_EQ(state.currentRecorder, state.recorderUnits[0]);
    const std::string boxes = vexa::testing::readFile(log_);
    EXPECT_NE(boxes.find("Do you wish to reboot now?"), std::string::npos);
    EXPECT_NE(boxes.find("could not be restarted automatically"), std::string::npos);
}

// Windows 95/98: the recorder's device node is found through the dynamic data root and its two
// driver options are read there and written back as single bytes.
TEST_F(OptionsEngine, DriverOptionsOfTheDeviceNodeOn9x) {
    // On Windows 95/98 the dialog finds the recorder's node by walking the dynamic data root
    // rather than using a device key.
    ASSERT_EQ(vexa::system::setPlatform(vexa::system::Platform::kWin9x), 0u);
    state_.isNT = false;
    // Three nodes: C1000 leads to a drive on letter D, C1001 to one on E, which is the recorder,
    // and C1002 to a key with no drive letter, so only C1001 matches.
    const std::string nodes = "Config Manager\\Enum\\";
    reg::writeString(reg::kDynData, nodes + "C1000", "HardWareKey", "SCSI\\OTHER\\1");
    reg::writeString(reg::kDynData, nodes + "C1001", "HardWareKey", "SCSI\\VEXA\\2");
    reg::writeString(reg::kDynData, nodes + "C1002", "HardWareKey", "ESDI\\DISK\\3");
    reg::writeString(reg::kLocalMachine, "Enum\\SCSI\\OTHER\\1", "CurrentDriveLetterAssignment",
                     "D");
    reg::writeString(reg::kLocalMachine, "Enum\\SCSI\\VEXA\\2", "CurrentDriveLetterAssignment",
                     "E");
    // Writes a one-byte binary value into the recorder's hardware key.
    const auto setByte = [](const char* name, uint8_t byte) {
        reg::Key key = 0;
        reg::createKey(reg::kLocalMachine, "Enum\\SCSI\\VEXA\\2", &key);
        reg::setValue(key, name, reg::kRegBinary, &byte, 1);
        reg::closeKey(key);
    };
    setByte("AutoInsertNotification", 1);
    setByte("Disconnect", 0);
    // Answers: "Yes" to the restart question, then OK on the refusal box.
    std::ofstream(script_) << "yes\nok\n";
    {
        lumetra::OptionsDialog dialog(state_, nullptr, {}, nullptr);
        auto* ain = dialog.findChild<QCheckBox*>("ckAIN");
        auto* disconnect = dialog.findChild<QCheckBox*>("ckDisconnect");
        EXPECT_TRUE(ain->isChecked());
        EXPECT_FALSE(disconnect->isChecked());
        EXPECT_TRUE(disconnect->isEnabled());
        ain->click();
        disconnect->click();
        dialog.apply();
    }
    const auto byte = [](const char* name) {
        reg::Key key = 0;
        reg::openKey(reg::kLocalMachine, "Enum\\SCSI\\VEXA\\2", &key);
        // The buffer is filled with 9s and offers four bytes, so a returned size of 1 proves a
        // single byte was written.
        uint8_t data[4] = {9, 9, 9, 9};
        uint32_t size = sizeof data;
        reg::queryValue(key, name, nullptr, data, &size);
        reg::closeKey(key);
        return std::pair<int, uint32_t>{data[0], size};
    };
    // Both options were toggled, so each byte is inverted and stays one byte long.
    EXPECT_EQ(byte("AutoInsertNotification"), (std::pair<int, uint32_t>{0, 1}));
    EXPECT_EQ(byte("Disconnect"), (std::pair<int, uint32_t>{1, 1}));
    // The key that was found is kept in the state for later use.
    EXPECT_EQ(state_.recorderDeviceKey, "Enum\\SCSI\\VEXA\\2");
}

}  // namespace
