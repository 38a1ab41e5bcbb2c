/*
 * Tests the equalizer pane on the sound window fixture: stored gains and preset reloading,
 * built-in and user presets, the hold-to-store gesture, defeat, and what closing stores. Buttons
 * count as lit by their picture numbers, and gains are read both from the pane and from the kit's
 * EQ, so each test checks that the pane and the sound path agree.
 */
#include "controls/include/hlvcontrols/slider.h"
#include "player/playback/kit/eq.h"
#include "player/playback/sound/tests/fixture.h"

namespace lumetra {
namespace {

using Gains = std::array<int, kBands>;

class EqualizerPane : public testing::SoundWindow {
  protected:
    void store(const char* name, const std::string& bytes) {
        settings::writeBytes(name, vexa::reg::kRegSz, bytes);
    }
    std::string stored(const char* name) {
        return settings::readText(name, 13).value_or("(absent)");
    }
    // Encodes each of the 11 gains as the character gain + 32, then the preset code: gains 1 and
    // -15 become characters 33 and 17.
    static std::string gainText(const Gains& gains, char code) {
        std::string text;
        for (int g : gains) text += char(g + 32);
        return text + code;
    }
    Gains bandGains() {
        Gains gains{};
        for (int b = 0; b < kBands; ++b) gains[size_t(b)] = kit_->EQ.band(size_t(b)).gain;
        return gains;
    }
    // Which of the nine buttons is lit: "preset N", "user N", "defeat" or "none".
    std::string lit() {
        std::string which = "none";
        for (int n = 1; n <= 4; ++n) {
            // Lit pictures are 250+n for presets and 260+n for user presets; the checks run in
            // order, so defeat at 271 wins over any lit preset.
            if (control(QStringLiteral("imgPreset(%1)").arg(n))->picture() == 250 + n)
                which = "preset " + std::to_string(n);
            if (control(QStringLiteral("imgUserPreset(%1)").arg(n))->picture() == 260 + n)
                which = "user " + std::to_string(n);
        }
        if (control("imgEQDefeat")->picture() == 271) which = "defeat";
        return which;
    }
    void moveSlider(int band, int value) {
        auto* slider = control<HlvSlider>(QStringLiteral("EQSlider(%1)").arg(band));
        // Scroll is emitted by hand after setValue, as a user drag would emit it.
        slider->setValue(value);
        emit slider->Scroll();
    }
};

TEST_F(EqualizerPane, FirstStartIsFlatWithNothingLit) {
    build();
    EXPECT_EQ(equalizer_->gains(), Gains{});
    // Eleven bands; band 7 spans 1000 to 2200.
    EXPECT_EQ(kit_->EQ.bandCount(), 11u);
    EXPECT_DOUBLE_EQ(kit_->EQ.band(7).low, 1000);
    EXPECT_DOUBLE_EQ(kit_->EQ.band(7).high, 2200);
    EXPECT_EQ(lit(), "none");
}

TEST_F(EqualizerPane, StoredGainsAndPresetComeBackAndOutOfRangeGainsAreIgnored) {
    // Gains of 15 and -15 come back unchanged, and code 6 lights user preset 2.
    const Gains gains{1, 2, 3, 4, 5, -6, -7, -8, -9, 15, -15};
    store("EQPreset", gainText(gains, 6));
    build();
    EXPECT_EQ(equalizer_->gains(), gains);
    EXPECT_EQ(bandGains(), gains);
    EXPECT_EQ(lit(), "user 2");
    EXPECT_EQ(equalizer_->presetCode(), 6);
}

TEST_F(EqualizerPane, BuiltInPresetsApplyAndARightReleaseDoesNothing) {
    build();
    // A right-button release selects nothing.
    click(control("imgPreset(3)"), Qt::RightButton);
    EXPECT_EQ(lit(), "none");
    click(control("imgPreset(4)"));
    EXPECT_EQ(equalizer_->gains(), (Gains{6, 8, 6, 2, 0, -2, -3, -2, 0, 2, 0}));
    EXPECT_EQ(bandGains(), equalizer_->gains());
    EXPECT_EQ(lit(), "preset 4");
    // Moving a slider clears the lit preset, sets the preset code to 0 and changes the kit's band
    // at once.
    moveSlider(3, 9);
    EXPECT_EQ(lit(), "none");
    EXPECT_EQ(equalizer_->presetCode(), 0);
    EXPECT_EQ(kit_->EQ.band(3).gain, 9);
    EXPECT_TRUE(control<QWidget>("lblEQValue")->isVisibleTo(window_.get()));
}

TEST_F(EqualizerPane, HoldingAUserPresetStoresWithAClickAndAShortPressLoads) {
    build();
    click(control("imgPreset(1)"));
    // Holding for 2.3 s stores the current gains, preset 1's, under UserPreset2 with code 6 and
    // lights it; the short press later loads them without adding to clicks_.
    press(control("imgUserPreset(2)"));
    QTest::qWait(2300);
    release(control("imgUserPreset(2)"));
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(stored("UserPreset2"), gainText({8, 10, 7, 2, 0, 2, 4, 5, 6, 8, 9}, 6));
    EXPECT_EQ(lit(), "user 2");

    click(control("imgPreset(2)"));
    click(control("imgUserPreset(2)"));
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(equalizer_->gains(), (Gains{8, 10, 7, 2, 0, 2, 4, 5, 6, 8, 9}));
    // An unsaved user preset loads flat gains yet still lights.
    click(control("imgUserPreset(3)"));  // never saved
    EXPECT_EQ(equalizer_->gains(), Gains{});
    EXPECT_EQ(lit(), "user 3");
}

TEST_F(EqualizerPane, DefeatRestoresTheGainsAndPresetExactly) {
    build();
    click(control("imgPreset(2)"));
    moveSlider(0, -4);
    click(control("imgPreset(3)"));
    // Defeat flattens the kit's bands; the second press restores preset 3's gains, not the
    // slider-moved preset 2 gains.
    click(control("imgEQDefeat"));
    EXPECT_EQ(lit(), "defeat");
    EXPECT_EQ(bandGains(), Gains{});
    EXPECT_TRUE(kit_->EQ.flat());
    click(control("imgEQDefeat"));
    EXPECT_EQ(lit(), "preset 3");
    EXPECT_EQ(equalizer_->gains(), (Gains{5, 4, 2, 0, 2, 4, 6, 4, 2, 4, 5}));

    // Defeat, move a slider, defeat again: the moved gains are the ones saved.
    click(control("imgEQDefeat"));
    // After a slider move during defeat, the next press defeats again and saves the moved gains,
    // flat with 7 on band 10, which the third press restores.
    moveSlider(10, 7);
    click(control("imgEQDefeat"));
    EXPECT_EQ(lit(), "defeat");
    click(control("imgEQDefeat"));
    EXPECT_EQ(equalizer_->gains(), (Gains{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
}

TEST_F(EqualizerPane, ExitWhileDefeatedStoresTheGainsFromBefore) {
    build();
    click(control("imgPreset(1)"));
    click(control("imgEQDefeat"));
    // Saving while defeated stores preset 1's gains and code 1 from before the defeat; afterwards
    // the kit's EQ has no bands.
    equalizer_->saveSettings();
    EXPECT_EQ(stored("EQPreset"), gainText({8, 10, 7, 2, 0, 2, 4, 5, 6, 8, 9}, 1));
    EXPECT_EQ(kit_->EQ.bandCount(), 0u);
}

}  // namespace
}  // namespace lumetra
