/*
 * Exercises the player's play list and record list on a real main window: saving and loading
 * lists, moving and deleting items, and the rules that admit files to the record list (track
 * count, recorder drive, sample format, missing files). Each test gets a fresh temporary root for
 * its files, and the message-box log named by VEXA_MSGBOX_LOG is searched for expected texts. The
 * state names one recorder, unit 0 on drive E, which the drive rule checks against. Audio with
 * real content comes from sox, while plain files hold a single character.
 */
#include "player/core/lists.h"

#include <gtest/gtest.h>

#include "platform/testing/qt_application.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/testing/testing.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"

namespace {

// Notes whether the watched widget was shown.
struct ShowWatch : QObject {
    bool shown = false;
    // Answers false so the Show event still reaches the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) shown = true;
        return false;
    }
};

class Lists : public ::testing::Test {
  protected:
    void SetUp() override {
        vexa::testing::qtApplication();
        log_ = root_.path() / "boxes.log";
        // The log path is set before the window exists; boxes() reads that file back.
        setenv("VEXA_MSGBOX_LOG", log_.c_str(), 1);
        state_.engineReady = true;
        state_.recorderUnits = {0};
        state_.recorderLetters = {'E'};
        state_.currentRecorder = 0;
        std::filesystem::create_directories(root_.path() / "drive_c/Program Files/Vexa/Lumetra");
        window_ = std::make_unique<lumetra::MainWindow>();
        lists_ = new lumetra::PlayerLists(*window_, state_, dialogs_);
    }
    void TearDown() override {
        window_.reset();
        unsetenv("VEXA_MSGBOX_LOG");
    }

    // A file in the root; answers its Windows path.
    QString file(const std::string& name, const std::string& content = "x") {
        const auto path = root_.path() / name;
        std::ofstream(path) << content;
        return QString::fromStdString(vexa::fs::toWindows(path));
    }
    QString tone(const std::string& name, const std::vector<std::string>& format) {
        const auto path = root_.path() / name;
        std::vector<std::string> argv = {"sox", "-n"};
        argv.insert(argv.end(), format.begin(), format.end());
        // sox makes one second of a 440 Hz sine from nothing (-n), in the format the caller
        // passes, for example 16-bit stereo at 44100 Hz.
        argv.insert(argv.end(), {path.string(), "synth", "1", "sine", "440"});
        EXPECT_EQ(vexa::process::run(argv).exitCode, 0);
        return QString::fromStdString(vexa::fs::toWindows(path));
    }
    void fillPlayList(int count) {
        for (int i = 0; i < count; ++i) {
            // Each file holds only the character 'x', so these items are MP3s by name alone.
            lists_->addToPlayList(file("t" + std::to_string(i) + ".mp3"),
                                  QStringLiteral("t%1.mp3").arg(i));
        }
    }
    QStringList keys(QTreeWidget* list) {
        QStringList all;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            // Keys come from kKeyRole, not from the displayed text; for record-list items they can
            // carry trailing spaces.
            all << list->topLevelItem(i)->data(0, lumetra::kKeyRole).toString();
        }
        return all;
    }
    lumetra::PushButton* button(const char* name) {
        return window_->control<lumetra::PushButton>(name);
    }
    std::string boxes() { return vexa::testing::readFile(log_); }

    vexa::testing::TempRoot root_;
    std::filesystem::path log_;
    lumetra::PlayerState state_;
    lumetra::ListDialogs dialogs_;
    std::unique_ptr<lumetra::MainWindow> window_;
    lumetra::PlayerLists* lists_;
};

TEST_F(Lists, SavedListHasOneQuotedLinePerItem) {
    const QString a = file("a.mp3");
    const QString b = file("b.wav");
    // The tag is the length in milliseconds (61000 shows as 1:01 below). It is saved after ' >'
    // inside the quotes, one CRLF-ended line per item.
    lists_->addToPlayList(a, "a.mp3")->setData(0, lumetra::kTagRole, 215000);
    lists_->addToPlayList(b, "b.wav")->setData(0, lumetra::kTagRole, 4000);
    const QString list = file("out.m3u", "");
    lists_->SavePlayList(list, true);
    EXPECT_EQ(vexa::testing::readFile(root_.path() / "out.m3u"),
              "\"" + a.toStdString() + " >215000\"\r\n\"" + b.toStdString() + " >4000\"\r\n");
}

TEST_F(Lists, LoadingSkipsMissingFilesAndMeasuresForeignLines) {
    const QString first = file("first.mp3");
    const QString third = file("third.mp3");
    const QString wave = tone("plain.wav", {"-b", "16", "-c", "2", "-r", "44100"});
    const std::string content = "\"" + first.toStdString() + " >1000\"\r\n\"Z:\\no\\such.mp3 >2000\"\r\n\"" +
                                third.toStdString() + " >61000\"\r\n" + wave.toStdString() +
                                "\r\n#EXTM3U\r\n";
    // The missing Z: file is dropped, and #EXTM3U yields no item. The unquoted WAV line is
    // measured from its one-second content, giving tag 1000.
    lists_->LoadPlayList(file("in.m3u", content));
    ASSERT_EQ(keys(lists_->playList()), (QStringList{first, third, wave}));
    EXPECT_EQ(lists_->playList()->topLevelItem(1)->text(1), "1:01");
    EXPECT_EQ(lists_->playList()->topLevelItem(2)->data(0, lumetra::kTagRole).toInt(), 1000);
    // The total is 1000 + 61000 + 1000 = 63000 ms, shown as 1:03.
    EXPECT_EQ(window_->control<QLabel>("lblPLTotal")->text(), "1:03");

    // A list file that cannot be opened still clears the play list and resets the total.
    lists_->LoadPlayList("Z:\\no\\such\\list.m3u");
    EXPECT_EQ(lists_->playList()->topLevelItemCount(), 0);
    EXPECT_EQ(window_->control<QLabel>("lblPLTotal")->text(), "0:00");
}

TEST_F(Lists, PromoteAndDemote) {
    fillPlayList(5);
    const QStringList before = keys(lists_->playList());
    QTreeWidget* list = lists_->playList();
    list->topLevelItem(2)->setSelected(true);
    // The selected item moves up one place, and the selection moves with it.
    lists_->PromoteItem(list);
    EXPECT_EQ(keys(list), (QStringList{before[0], before[2], before[1], before[3], before[4]}));
    EXPECT_TRUE(list->topLevelItem(1)->isSelected());
    EXPECT_FALSE(list->topLevelItem(2)->isSelected());

    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    const QStringList atTop = keys(list);
    // At the top nothing moves and Promote becomes unavailable, while Demote stays available.
    lists_->PromoteItem(list);
    EXPECT_EQ(keys(list), atTop);
    EXPECT_FALSE(button("imgPromote")->available());
    EXPECT_TRUE(button("imgDemote")->available());

    list->clearSelection();
    list->topLevelItem(4)->setSelected(true);
    // The last item cannot go lower, so the order is unchanged.
    lists_->DemoteItem(list);
    EXPECT_EQ(keys(list), atTop);
    EXPECT_EQ(button("imgDemote")->picture(), 342);
}

TEST_F(Lists, ThePlayingItemIsNotRemoved) {
    fillPlayList(3);
    QTreeWidget* list = lists_->playList();
    const QString playing = keys(list)[1];
    lists_->playingKey = [playing] { return playing; };
    list->topLevelItem(1)->setData(0, lumetra::kSmallIconRole, 1);
    list->topLevelItem(1)->setSelected(true);
    lists_->UpdateListState(1);
    EXPECT_FALSE(button("imgDelete")->available());

    list->selectAll();
    // Everything else is deleted; only the item whose key playingKey answers stays.
    lists_->DeleteFromPlaylist();
    EXPECT_EQ(keys(list), QStringList{playing});
}

TEST_F(Lists, AdmissionCountsTracks) {
    fillPlayList(3);
    for (int i = 0; i < 97; ++i) {
        lists_->recordList()->addTopLevelItem(new QTreeWidgetItem({QString::number(i)}));
    }
    // 97 items plus 3 would make 100 tracks, over the limit of 99. None of the three is added, and
    // the message asks to remove 100 - 99 = 1.
    lists_->admit({1, 2, 3}, true);
    EXPECT_EQ(lists_->recordList()->topLevelItemCount(), 97);
    EXPECT_NE(boxes().find("An audio CD cannot have more than 99 tracks.\\nAdding your current "
                           "selection will make 100 tracks.\\nPlease remove 1 tracks from the "
                           "Record list."),
              std::string::npos);

    delete lists_->recordList()->takeTopLevelItem(0);
    // 96 + 3 = 99 is allowed, so all three are added.
    lists_->admit({1, 2, 3}, true);
    EXPECT_EQ(lists_->recordList()->topLevelItemCount(), 99);
}

TEST_F(Lists, SameFileThreeTimesGetsUniqueKeys) {
    fillPlayList(1);
    const QString path = keys(lists_->playList())[0];
    // Each copy of the same path gets one more trailing space in its key. The keys stay unique
    // while the shown name stays t0.mp3.
    for (int i = 0; i < 3; ++i) lists_->admit({1}, true);
    EXPECT_EQ(keys(lists_->recordList()), (QStringList{path, path + " ", path + "  "}));
    EXPECT_EQ(lists_->recordList()->topLevelItem(2)->text(0), "t0.mp3");
    EXPECT_EQ(button("imgRecord")->picture(), 130);
}

TEST_F(Lists, FormatsAndDrivesDecideAdmission) {
    lists_->addToPlayList("E:\\album\\song.mp3", "song.mp3");
    lists_->addToPlayList(tone("cd.wav", {"-b", "16", "-c", "2", "-r", "44100"}), "cd.wav");
    lists_->addToPlayList(tone("low.wav", {"-b", "16", "-c", "2", "-r", "22050"}), "low.wav");
    // song.mp3 is on E:, the recorder's drive, and is refused with a message. low.wav at 22050 Hz
    // is refused without one. Only the 16-bit stereo 44100 Hz file is admitted.
    lists_->admit({1, 2, 3}, true);
    EXPECT_EQ(lists_->recordList()->topLevelItemCount(), 1);
    EXPECT_EQ(lists_->recordList()->topLevelItem(0)->text(0), "cd.wav");
    EXPECT_NE(boxes().find("The file: song.mp3 resides on the same drive\\nas the one specified "
                           "for recording and therefore cannot be added to the Record List."),
              std::string::npos);
    EXPECT_EQ(boxes().find("low.wav"), std::string::npos);
}

TEST_F(Lists, DeletedMp3IsRefusedByTheButtonAndTakenByADrop) {
    fillPlayList(1);
    std::filesystem::remove(root_.path() / "t0.mp3");
    // With true, as from the button, a missing file is refused; with false, as from a drop, the
    // same item is taken.
    lists_->admit({1}, true);
    EXPECT_EQ(lists_->recordList()->topLevelItemCount(), 0);
    lists_->admit({1}, false);
    EXPECT_EQ(lists_->recordList()->topLevelItemCount(), 1);
}

TEST_F(Lists, EmptyingTheRecordListDisablesRecord) {
    fillPlayList(2);
    lists_->admit({1, 2}, true);
    EXPECT_TRUE(button("imgRecord")->available());
    window_->show();
    lists_->recordList()->setFocus();
    lists_->recordList()->selectAll();
    // The Delete key on the focused list removes every selected item, which leaves Record
    // disabled.
    QTest::keyClick(lists_->recordList(), Qt::Key_Delete);
    EXPECT_EQ(lists_->recordList()->topLevelItemCount(), 0);
    EXPECT_EQ(button("imgRecord")->picture(), 132);
}

TEST_F(Lists, DroppedFilesOtherThanAudioAreIgnored) {
    ShowWatch updating;
    window_->control("lblPLUpdating")->installEventFilter(&updating);
    window_->show();
    // Only the audio files are added, with the extension matched regardless of case as a.MP3
    // shows; notes.txt is ignored.
    lists_->dropFiles({file("a.MP3"), file("notes.txt"), tone("b.wav", {"-b", "16"})});
    EXPECT_EQ(lists_->playList()->topLevelItemCount(), 2);
    // The updating label was shown during the drop and is hidden again afterwards.
    EXPECT_TRUE(updating.shown);
    EXPECT_FALSE(window_->control("lblPLUpdating")->isVisible());
}

TEST_F(Lists, TimeTextIsMinutesAndSeconds) {
    // Milliseconds become m:ss, rounded down (59999 gives 0:59), with minutes not wrapped at 60
    // (4500000 gives 75:00).
    EXPECT_EQ(lumetra::TimeText(0), "0:00");
    EXPECT_EQ(lumetra::TimeText(59999), "0:59");
    EXPECT_EQ(lumetra::TimeText(61000), "1:01");
    EXPECT_EQ(lumetra::TimeText(4500000), "75:00");
}

}  // namespace
