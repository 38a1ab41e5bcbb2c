/*
 * Tests the volume control through its button areas: the text for a level, the default stored on
 * first load, the limits of the level, the hold-down repeat timing, CD mode on the mixer's CD
 * line, and how the control behaves when no mixer is present.
 */
#include <QLabel>

#include "platform/mixer/mixer.h"
#include "player/playback/sound/tests/fixture.h"

namespace lumetra {
namespace {

class VolumeControl : public testing::SoundWindow {
  protected:
    QLabel* label() { return control<QLabel>("lblVolume"); }
    // Presses that come quicker than a double click: the area's own signals.
    void step(const char* area, int steps) {
        // Thirty milliseconds cover the first tick but not the repeat, so step moves the level
        // once per press unless a limit stops it.
        for (int i = 0; i < steps; ++i) {
            emit control(area)->pressed(Qt::LeftButton);
            QTest::qWait(30);  // the first step comes at once, the second only after 400 ms
            emit control(area)->released(Qt::LeftButton, true);
        }
    }
};

TEST(VolumeText, SignsAndTheSilentLevel) {
    EXPECT_EQ(volumeText(3), "+3 dB");
    EXPECT_EQ(volumeText(0), "0 dB");
    EXPECT_EQ(volumeText(0, true), "+0 dB");
    EXPECT_EQ(volumeText(-12), "-12 dB");
    // Anything below -60 is the silent level, which is shown as dashes.
    EXPECT_EQ(volumeText(-61), "-- dB");
}

TEST_F(VolumeControl, AbsentVolumeIsStoredAndShowsPlusZero) {
    build();
    // With no stored Volume, loading writes 8231, the 0 dB reference, and shows "+0 dB" because
    // file mode shows a plus at zero.
    EXPECT_EQ(settings::readDword("Volume"), 8231u);
    EXPECT_EQ(label()->text(), "+0 dB");
    EXPECT_EQ(kit_->AudioFile.volume(), 8231);
    EXPECT_TRUE(volume_->mixerOpen());
    step("imgVolUp(0)", 1);
    step("imgVolDown(0)", 1);
    // Steps show no plus at zero, so one step up and one back down reads "0 dB".
    EXPECT_EQ(label()->text(), "0 dB");
}

TEST_F(VolumeControl, StepsStopAtTheTopAndAtSilence) {
    build();
    // From 0, thirteen steps stop at +12, where the reader's volume is 32768.
    step("imgVolUp(2)", 13);
    EXPECT_EQ(label()->text(), "+12 dB");
    EXPECT_EQ(kit_->AudioFile.volume(), 32768);
    // Seventy-two steps from +12 reach -60. Of the next two steps only one moves, to silence,
    // which sets the volume to 0.
    step("imgVolDown(1)", 72);
    EXPECT_EQ(label()->text(), "-60 dB");
    step("imgVolDown(1)", 2);
    EXPECT_EQ(label()->text(), "-- dB");
    EXPECT_EQ(kit_->AudioFile.volume(), 0);
    step("imgVolUp(0)", 1);
    EXPECT_EQ(label()->text(), "-60 dB");
    // One step up from silence gives -60 dB, which rounds to a volume of 8.
    EXPECT_EQ(kit_->AudioFile.volume(), 8);
    volume_->saveSettings();
    EXPECT_EQ(settings::readDword("Volume"), 8u);
}

TEST_F(VolumeControl, HoldingRepeatsAfter400ThenEvery150AndTheLabelHidesAfterASecond) {
    build();
    press(control("imgVolUp(0)"));
    EXPECT_TRUE(control("imgVolPlus")->isVisibleTo(window_.get()));
    QTest::qWait(200);
    // At 200 ms there is one step and at 450 ms two. By 770 ms, the ticks at 550 and 700 ms make
    // four.
    EXPECT_EQ(volume_->level(), 1);  // the first step at once
    QTest::qWait(250);
    EXPECT_EQ(volume_->level(), 2);  // the second 400 ms later
    QTest::qWait(320);
    EXPECT_EQ(volume_->level(), 4);  // then every 150 ms
    release(control("imgVolUp(0)"));
    EXPECT_FALSE(control("imgVolPlus")->isVisibleTo(window_.get()));
    EXPECT_TRUE(label()->isVisibleTo(window_.get()));
    QTest::qWait(1200);
    // The label hides one second after release.
    EXPECT_FALSE(label()->isVisibleTo(window_.get()));
}

TEST_F(VolumeControl, CdModeDrivesTheCdLineInHalfDecibels) {
    build();
    window_->setCdMode(true);
    // Setting the line to its 0 dB reference makes enterCdMode read level 0.
    volume_->SetCDLineVolume(32846);
    volume_->enterCdMode();
    EXPECT_EQ(volume_->level(), 0);
    // In CD mode each step is half a decibel, and the label shows the step count. So +12 is 6 dB
    // on the line, 65536 before the clamp to 65535.
    step("imgVolUp(0)", 14);
    EXPECT_EQ(label()->text(), "+12 dB");
    EXPECT_EQ(volume_->GetCDLineVolume(), 65535);
    EXPECT_FLOAT_EQ(vexa::mixer::lineGain(vexa::mixer::Line::kCompactDisc), 1.0f);
    step("imgVolDown(0)", 2);
    // Two steps down leave level 10, which is 5 dB above the reference.
    EXPECT_EQ(volume_->GetCDLineVolume(), std::llround(32846 * std::pow(10.0, 5.0 / 20)));
    // 70000 is clamped to 65535, and the mixer's result, 0, is returned.
    EXPECT_EQ(volume_->SetCDLineVolume(70000), 0u);
    EXPECT_EQ(volume_->GetCDLineVolume(), 65535);
    // The file volume was stored on entering CD mode and comes back in file mode.
    window_->setCdMode(false);
    volume_->enterFileMode();
    EXPECT_EQ(label()->text(), "+0 dB");
}

TEST_F(VolumeControl, WithoutAMixerFilesAreRefusedAndCdButtonsDisabled) {
    // The variable must be set before build, since the mixer opens in loadSettings.
    setenv("VEXA_MIXER", "none", 1);
    build();
    unsetenv("VEXA_MIXER");
    EXPECT_FALSE(volume_->mixerOpen());
    EXPECT_EQ(volume_->GetCDLineVolume(), -1);
    // No CD line can be found, so reading answers -1 and writing answers 2.
    EXPECT_EQ(volume_->SetCDLineVolume(100), 2u);
    add(tone("a.wav"));
    // Without a mixer, file playback is refused with the box below.
    EXPECT_EQ(
        playback_->PlayFile(lists_->playList()->topLevelItem(0)->data(0, kKeyRole).toString()), 0);
    EXPECT_EQ(
        boxes(),
        "Cannot Play Audio File\tUnable to play audio files because this system\\ndoes not have "
        "any mixer output device drivers installed.\n");
    window_->setCdMode(true);
    volume_->enterCdMode();
    EXPECT_FALSE(control("imgVolUp(0)")->isEnabled());
}

}  // namespace
}  // namespace lumetra
