/*
 * Drives file playback end to end. Each test builds the window parts and fills the play list with
 * tones made by sox, junk text, or FLAC files with noise in their frames. It then checks
 * PlayFile's result, the item marked as playing, the labels, and the state of the output and the
 * reader. Message boxes are read back from the log, and the add and remove dialogs are replaced by
 * lambdas that count or record their calls. Tests that wait for an end or a move use short tones
 * and waitFor, while seek tests stop the seek timer and call seekTick by hand so that each step is
 * exact.
 */
#include <QLabel>
#include <QPushButton>

#include "controls/include/hlvcontrols/slider.h"
#include "player/playback/sound/tests/fixture.h"

namespace lumetra {
namespace {

class FilePlayback : public testing::SoundWindow {
  protected:
    void SetUp() override {
        SoundWindow::SetUp();
        // Written before build, because the output takes its buffers from this value when the
        // parts load their settings.
        settings::writeDword("Buffers", 0);  // a short output: files end promptly
        // Counts each opening of the add dialog and answers no files, as a cancelled dialog would.
        dialogs_.openAudioFiles = [this]() -> std::optional<QStringList> {
            ++addDialogs_;
            return std::nullopt;
        };
    }
    // Items are numbered from 1, as PlayFile's results are, so index 1 reads top-level item 0. The
    // key role holds the value that PlayFile takes.
    QString key(int index) {
        return lists_->playList()->topLevelItem(index - 1)->data(0, kKeyRole).toString();
    }
    // The playing item is the one whose small icon role is 1. This answers its number counted from
    // 1, or 0 when no item is marked.
    int playing() {
        for (int i = 0; i < count(); ++i) {
            if (lists_->playList()->topLevelItem(i)->data(0, kSmallIconRole).toInt() == 1)
                return i + 1;
        }
        return 0;
    }
    // Answers the incompatible-file dialog and notes the paths it was shown.
    void answerRemove(bool remove) {
        // Paths accumulate in asked_ across calls, so a test sees every file offered during it.
        playback_->askRemove = [this, remove](const QString& path) {
            asked_ << path;
            return remove;
        };
    }
    // A FLAC tone whose frames are overwritten with noise after intact metadata: it opens with
    // its length, and its decoder yields nothing from the start.
    QString damaged(const std::string& name) {
        const QString windowsPath = tone(name);
        const auto path = root_.path() / name;
        std::string bytes = vexa::testing::readFile(path);
        size_t at = 4;  // "fLaC", then metadata blocks: last flag, type, 24-bit length
        // Each block header is four bytes: the top bit of the first byte is the last-block flag,
        // and the next three bytes are a big-endian length. For a file whose only block is a
        // 34-byte STREAMINFO flagged last, at goes from 4 to 4 + 4 + 34 = 42 and the loop ends.
        // The loop also ends if a header would run past the data.
        for (bool last = false; !last && at + 4 <= bytes.size();) {
            last = uint8_t(bytes[at]) & 0x80;
            at += 4 + (size_t(uint8_t(bytes[at + 1])) << 16 | size_t(uint8_t(bytes[at + 2])) << 8 |
                       uint8_t(bytes[at + 3]));
        }
        // At least one byte of frame data must remain after the metadata, or nothing would be
        // damaged.
        EXPECT_LT(at, bytes.size());
        for (size_t i = at; i < bytes.size(); ++i) bytes[i] = char(0x5A ^ (i * 7));
        // Binary and truncating, so the rewritten bytes replace the file exactly.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return windowsPath;
    }
    int addDialogs_ = 0;
    QStringList asked_;
};

// buffersFor maps a stored Buffers value to the output's buffer size and count. The value 11 is
// past the table and gives no entry.
TEST(Buffers, TableAndDefaults) {
    EXPECT_EQ(buffersFor(0)->count, 10u);
    EXPECT_EQ(buffersFor(7)->size, 4096u);
    EXPECT_EQ(buffersFor(7)->count, 40u);
    EXPECT_EQ(buffersFor(10)->size, 8192u);
    EXPECT_FALSE(buffersFor(11));
}

TEST_F(FilePlayback, StoredBuffersSizeTheOutput) {
    // One value inside the table and one past it: 11 has no table entry, yet still yields an
    // output of 50 buffers of 4096 bytes. TearDown between rounds frees the parts so that build
    // can run again.
    for (auto [stored, size, buffers] : {std::tuple{7u, 4096u, 40u}, {11u, 4096u, 50u}}) {
        settings::writeDword("Buffers", stored);
        build();
        EXPECT_EQ(kit_->WaveOut.bufferSize(), size) << stored;
        EXPECT_EQ(kit_->WaveOut.bufferCount(), buffers) << stored;
        TearDown();
    }
}

TEST_F(FilePlayback, PlayWithAnEmptyListOpensTheAddDialog) {
    build();
    // With nothing listed, Play opens the add dialog, and its empty answer leaves the output
    // closed.
    click(control("imgPlay"));
    EXPECT_EQ(addDialogs_, 1);
    EXPECT_EQ(kit_->WaveOut.state(), kit::WaveOut::kClosed);
}

TEST_F(FilePlayback, AFileShowsItsFormatAndPlaysThenStopResetsTheDisplay) {
    build();
    add(tone("first.wav", "3"));
    // PlayFile answers the number of the item it played, here 1.
    EXPECT_EQ(playback_->PlayFile(key(1)), 1);
    EXPECT_EQ(playing(), 1);
    EXPECT_EQ(control<QLabel>("lblFrequency")->text(), "44.1 KHz");
    EXPECT_EQ(control<QLabel>("lblBitRate")->text(), "16 bit");
    EXPECT_EQ(control<QLabel>("lblPlaying")->text(), "first.wav");
    EXPECT_EQ(control("imgSpkLeft")->toolTip(), "Stereo");
    EXPECT_EQ(control("imgPlayStatus")->picture(), 51);
    // The slider counts milliseconds, so a 3-second tone gives a maximum of 3000.
    EXPECT_EQ(control<HlvSlider>("Slider")->Max(), 3000);
    EXPECT_TRUE(playback_->Timer().isActive());
    playback_->StopPlayback();
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(control<QLabel>("lblTime")->text(), "0:00");
    EXPECT_EQ(control("imgPlayStatus")->picture(), 50);
    EXPECT_FALSE(playback_->Timer().isActive());
    EXPECT_EQ(kit_->WaveOut.state(), kit::WaveOut::kClosed);
    EXPECT_FALSE(kit_->AudioFile.isOpen());
}

TEST_F(FilePlayback, AMissingFileGivesTheMovedMessageAndStaysListed) {
    build();
    const QString gone = tone("gone.wav");
    add(gone);
    std::filesystem::remove(root_.path() / "gone.wav");
    // A listed file deleted from disk is not played, so the result is 0, and its item stays.
    EXPECT_EQ(playback_->PlayFile(gone), 0);
    EXPECT_EQ(count(), 1);
    // Each log entry holds a title, a tab and the text with its line breaks written as
    // backslash-n, and ends in a real newline.
    EXPECT_EQ(boxes(), std::string(kApplicationTitle) + "\t" + kApplicationTitle +
                           " cannot play the audio file:\\n" + gone.toStdString() +
                           "\\n\\nIt has been either moved or deleted.\n");
}

TEST_F(FilePlayback, RefusedFilesAreOfferedForRemovalAndTheNextIsTried) {
    build();
    add(junk("bad1.mp3"));
    add(junk("bad2.wav"));
    add(tone("good.wav"));
    answerRemove(true);
    // Both junk files are offered and, with the answer true, removed, so the good tone moves up to
    // item 1.
    EXPECT_EQ(playback_->PlayFile(key(1)), 1);  // the good file, now item 1
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(asked_.size(), 2);
    playback_->StopPlayback();

    add(junk("bad3.wav"));
    // From here on, the dialog keeps refused files.
    answerRemove(false);
    EXPECT_EQ(playback_->PlayFile(key(2)), 0);  // kept, and no item is left after it
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(playing(), 0);
}

TEST_F(FilePlayback, TheIncompatibleDialogCountsDownAndRemovesByItself) {
    build();
    IncompatibleFileDialog dialog("C:\\x.mp3", window_.get());
    EXPECT_EQ(dialog.windowTitle(), "Incompatible File");
    EXPECT_EQ(dialog.removeButton()->text(), "Remove (10 sec. to accept)");
    // Each tick takes a second off the countdown shown on the Remove button.
    dialog.tick();
    EXPECT_EQ(dialog.removeButton()->text(), "Remove (9 sec. to accept)");
    // Nine more ticks make ten, which reaches zero and chooses Remove without a click.
    for (int i = 0; i < 9; ++i) dialog.tick();
    EXPECT_TRUE(dialog.removeChosen());
    IncompatibleFileDialog cancelled("C:\\x.mp3", window_.get());
    // Rejecting the dialog leaves removal unchosen.
    cancelled.reject();
    EXPECT_FALSE(cancelled.removeChosen());
}

TEST_F(FilePlayback, TheEndOfTheLastFileStopsOrWithRepeatStartsAgain) {
    build();
    add(tone("a.wav", "0.3"));
    add(tone("b.wav", "0.3"));
    // Playback starts on the last item, so at its end nothing follows: the mark clears and the
    // timer stops.
    ASSERT_EQ(playback_->PlayFile(key(2)), 2);
    EXPECT_TRUE(waitFor([&] { return playing() == 0 && !playback_->Timer().isActive(); }));
    EXPECT_EQ(control("imgPlayStatus")->picture(), 50);

    // With repeat on, the end of the last item wraps to item 1.
    click(control("imgRpt"));
    EXPECT_EQ(control("imgRpt")->picture(), 73);
    ASSERT_EQ(playback_->PlayFile(key(2)), 2);
    EXPECT_TRUE(waitFor([&] { return playing() == 1; }));
}

TEST_F(FilePlayback, PreviousAtTheFirstItemNeedsRepeatAndShuffleBlocksIt) {
    build();
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) add(tone(name, "5"));
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    // At the first item, without repeat, Previous answers 0 and the item keeps playing.
    EXPECT_EQ(playback_->PlayPrevious(), 0);
    EXPECT_EQ(playing(), 1);
    click(control("imgRpt"));
    // Repeat makes Previous wrap from item 1 to item 3, the last.
    EXPECT_EQ(playback_->PlayPrevious(), 3);
    EXPECT_EQ(playing(), 3);
    EXPECT_EQ(playback_->PlayPrevious(), 2);
    click(control("imgRnd"));
    // With shuffle on, Previous refuses and item 2 carries on.
    EXPECT_EQ(playback_->PlayPrevious(), 0);
    EXPECT_EQ(playing(), 2);
}

TEST_F(FilePlayback, NextReleasedOutsideStillActsAndLeavesTheButtonEnabled) {
    build();
    add(tone("a.wav", "5"));
    add(tone("b.wav", "5"));
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    auto* next = control<PushButton>("imgNext");
    press(next);
    // Released 20 pixels above and to the left, outside the area, the click still moves to item 2.
    // The button is left enabled, with no override cursor set.
    release(next, Qt::LeftButton, QPoint(-20, -20));
    EXPECT_EQ(playing(), 2);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST_F(FilePlayback, ShuffleOrderIsAPermutationWithSlotZeroEmpty) {
    build();
    for (int i = 0; i < 20; ++i) add(tone("t" + std::to_string(i) + ".wav", "0.1"));
    playback_->buildShuffleOrder();
    std::vector<int16_t> order = playback_->ShuffleOrder();
    // One slot per item plus slot 0, which stays 0, so items are numbered from 1.
    ASSERT_EQ(order.size(), 21u);
    EXPECT_EQ(order[0], 0);
    // Sorted, the order must read 0 through 20, so each item appears exactly once.
    std::sort(order.begin(), order.end());
    for (int16_t k = 0; k <= 20; ++k) EXPECT_EQ(order[size_t(k)], k);
}

TEST_F(FilePlayback, ASliderReleaseWithinTheGapDoesNotSeek) {
    build();
    add(tone("long.wav", "20"));
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    // The gap is started by hand so that the release comes inside it.
    playback_->startSeekGap();
    auto* slider = control<HlvSlider>("Slider");
    slider->setValue(15000);
    // Scroll marks a drag in progress, and MouseUp ends it.
    emit slider->Scroll();
    EXPECT_TRUE(playback_->dragging());
    emit slider->MouseUp(1, 0, 0, 0);
    EXPECT_FALSE(playback_->dragging());
    // No seek happened, so the reader is still near the start, below 15000 ms.
    EXPECT_LT(kit_->AudioFile.position(), 15000);
}

TEST_F(FilePlayback, TheTimeLabelFlipsBetweenElapsedAndRemaining) {
    build();
    auto* time = control<QLabel>("lblTime");
    QTest::mouseClick(time, Qt::LeftButton);
    // A click on the time label switches to remaining time, and a second click switches back.
    EXPECT_TRUE(playback_->remainingMode());
    EXPECT_EQ(time->toolTip(), "Time remaining");
    EXPECT_TRUE(control("imgRemaining")->isVisibleTo(window_.get()));
    // 125000 - 65000 = 60000 ms remaining shows as -1:00. In elapsed mode, the same call shows
    // 65000 ms as 1:05.
    playback_->showTime(65000, 125000);
    EXPECT_EQ(time->text(), "-1:00");
    QTest::mouseClick(time, Qt::LeftButton);
    EXPECT_EQ(time->toolTip(), "Elapsed time");
    playback_->showTime(65000, 125000);
    EXPECT_EQ(time->text(), "1:05");
}

TEST_F(FilePlayback, PauseAndResumeKeepThePlace) {
    build();
    add(tone("long.wav", "20"));
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    // Playback runs for a while so that the reader has moved past zero before the pause.
    QTest::qWait(300);
    click(control("imgPause"));
    EXPECT_EQ(kit_->WaveOut.state() & kit::WaveOut::kPaused, kit::WaveOut::kPaused);
    EXPECT_EQ(control("imgPlayStatus")->picture(), 52);
    QTest::qWait(50);  // the buffer being read when the pause came is read to its end
    // The position after the settling wait must hold still across the next 400 ms.
    const int64_t held = kit_->AudioFile.position();
    QTest::qWait(400);
    EXPECT_EQ(kit_->AudioFile.position(), held);
    click(control("imgPlay"));
    // Resuming clears the pause flag and leaves the output open and playing.
    EXPECT_EQ(kit_->WaveOut.state(), kit::WaveOut::kOpen | kit::WaveOut::kPlaying);
    EXPECT_EQ(control("imgPlayStatus")->picture(), 51);
    EXPECT_TRUE(waitFor([&] { return kit_->AudioFile.position() > held; }));
}

TEST_F(FilePlayback, SeekButtonsMoveTheSliderWhilePausedAndPlayFromThere) {
    build();
    add(tone("long.wav", "60"));
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    auto* slider = control<HlvSlider>("Slider");
    slider->setValue(40000);
    // A press on the forward seek button pauses both the output and the display timer, and tags
    // the seek timer with '+'.
    emit control("imgSeekUp")->pressed(Qt::LeftButton);
    EXPECT_EQ(control("imgSeekUp")->picture(), 31);
    EXPECT_FALSE(playback_->Timer().isActive());
    EXPECT_TRUE(kit_->WaveOut.state() & kit::WaveOut::kPaused);
    ASSERT_TRUE(tagOf(&playback_->tmrSeek()).startsWith('+'));
    setTagOf(&playback_->tmrSeek(), "+0");  // as if pressed at the start: 30 s behind
    // The seek timer is stopped so that only the ticks called by hand move the slider.
    playback_->tmrSeek().stop();
    playback_->seekTick();
    // 40000 + 2000 = 42000.
    EXPECT_EQ(slider->Value(), 42000);  // 30 s or more past the start: 2 s a tick
    setTagOf(&playback_->tmrSeek(), "-40000");
    // This step goes backwards: 42000 - 500 = 41500.
    playback_->seekTick();
    EXPECT_EQ(slider->Value(), 41500);  // close to the start: half a second a tick
    emit control("imgSeekUp")->released(Qt::LeftButton, true);
    EXPECT_EQ(control("imgSeekUp")->picture(), 0);
    // Release resumes the output and the timer, and plays from the slider's value.
    EXPECT_TRUE(playback_->Timer().isActive());
    EXPECT_FALSE(kit_->WaveOut.state() & kit::WaveOut::kPaused);
    EXPECT_GE(kit_->AudioFile.position(), 41500);
}

TEST_F(FilePlayback, BackwardSeekStopsAtTheStart) {
    build();
    add(tone("long.wav", "20"));
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    auto* slider = control<HlvSlider>("Slider");
    slider->setValue(300);
    emit control("imgSeekDown")->pressed(Qt::LeftButton);
    playback_->tmrSeek().stop();
    // The backward step from 300 stops at 0 rather than going negative.
    playback_->seekTick();
    EXPECT_EQ(slider->Value(), 0);
    emit control("imgSeekDown")->released(Qt::LeftButton, true);
}

TEST_F(FilePlayback, ASliderReleaseAfterTheGapSeeks) {
    build();
    add(tone("long.wav", "20"));
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    auto* slider = control<HlvSlider>("Slider");
    slider->setValue(12000);
    emit slider->Scroll();
    // Without startSeekGap the release comes after the gap, so the reader jumps to at least 12000
    // ms.
    emit slider->MouseUp(1, 0, 0, 0);
    EXPECT_FALSE(playback_->dragging());
    EXPECT_GE(kit_->AudioFile.position(), 12000);
    // The seek leaves the output's tag empty and the gap flag reset for the next drag.
    EXPECT_EQ(kit_->WaveOut.tag(), "");
    EXPECT_FALSE(playback_->seekGapPassed());
}

TEST_F(FilePlayback, PreviewLeavesEachFileAfterFiveSeconds) {
    build();
    add(tone("a.wav", "20"));
    add(tone("b.wav", "20"));
    // Scan mode plays each file for five seconds only.
    click(control("imgScan"));
    EXPECT_EQ(control("imgScan")->picture(), 71);
    ASSERT_EQ(playback_->PlayFile(key(1)), 1);
    // At 4.5 seconds item 1 still plays, and the move to item 2 must come within the next 2.5
    // seconds.
    QTest::qWait(4500);
    EXPECT_EQ(playing(), 1);
    EXPECT_TRUE(waitFor([&] { return playing() == 2; }, 2500));
}

TEST_F(FilePlayback, OneDamagedFileIsReportedAndTheNextPlaysTwoInARowEndTheAttempt) {
    build();
    answerRemove(false);
    const std::string damagedText = "This file appears to be damaged and cannot be played.\n";
    add(damaged("first.flac"));
    add(tone("good.wav"));
    // The damaged FLAC opens but yields no audio. It is reported in a box, is not offered for
    // removal, and play moves on to item 2.
    EXPECT_EQ(playback_->PlayFile(key(1)), 2);
    EXPECT_EQ(playing(), 2);
    EXPECT_EQ(boxes(), "Error reading first.flac\t" + damagedText);
    EXPECT_TRUE(asked_.isEmpty());
    playback_->StopPlayback();

    // The log is deleted so that boxes() shows only the second attempt.
    std::filesystem::remove(log_);
    lists_->playList()->clear();
    add(damaged("one.flac"));
    add(damaged("two.flac"));
    add(tone("after.wav"));
    // Two damaged files in a row end the attempt: nothing plays, all three items stay, and
    // after.wav is never reached.
    EXPECT_EQ(playback_->PlayFile(key(1)), 0);
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(boxes(),
              "Error reading one.flac\t" + damagedText + "Error reading two.flac\t" + damagedText);
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_FALSE(kit_->WaveOut.state() & kit::WaveOut::kPlaying);
}

}  // namespace
}  // namespace lumetra
