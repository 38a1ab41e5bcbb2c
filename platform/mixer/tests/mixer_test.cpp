/*
 * Checks the mixer calls against the mixer's process-wide state: the handle lifetime and the
 * VEXA_MIXER switch, then the CD line found by component type, its volume control, and a stored
 * value read back through lineGain. The second test resets the CD volume to full before it closes,
 * since the value outlives the handle.
 */
#include "platform/mixer/mixer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexa::mixer {
namespace {

TEST(Mixer, OnlyDeviceZeroOpensAndHandlesCloseOnce) {
    Handle handle = 0;
    EXPECT_EQ(open(1, &handle), kBadDeviceId);
    ASSERT_EQ(open(0, &handle), kNoError);
    EXPECT_EQ(close(handle), kNoError);
    // The first close removed the handle, so a second close and any later call with it fail.
    EXPECT_EQ(close(handle), kInvalidHandle);
    LineInfo line;
    EXPECT_EQ(lineInfo(handle, kSourceCompactDisc, &line), kInvalidHandle);
    // Unset again straight away, so later opens in the same process succeed.
    setenv("VEXA_MIXER", "none", 1);
    EXPECT_EQ(open(0, &handle), kBadDeviceId);
    unsetenv("VEXA_MIXER");
}

TEST(Mixer, LinesByComponentTypeAndTheirVolumeControls) {
    Handle handle = 0;
    ASSERT_EQ(open(0, &handle), kNoError);
    LineInfo line;
    // 0x1001 lies in the source range, but no line has that component type.
    EXPECT_EQ(lineInfo(handle, kSourceFirst + 1, &line), kInvalidLine);
    ASSERT_EQ(lineInfo(handle, kSourceCompactDisc, &line), kNoError);
    Control control;
    // Any control type other than volume is refused.
    EXPECT_EQ(lineControl(handle, line.lineId, 0x50030002, &control), kInvalidControl);
    ASSERT_EQ(lineControl(handle, line.lineId, kVolumeControl, &control), kNoError);
    EXPECT_NE(control.shortName.find("CD"), std::string::npos);
    EXPECT_LE(control.shortName.size(), 16u);

    uint32_t value = 0;
    ASSERT_EQ(controlValue(handle, control.controlId, &value), kNoError);
    EXPECT_EQ(value, kFullVolume);
    EXPECT_FLOAT_EQ(lineGain(Line::kCompactDisc), 1.0f);
    EXPECT_EQ(setControlValue(handle, control.controlId, kFullVolume + 1), kInvalidControl);
    ASSERT_EQ(setControlValue(handle, control.controlId, 32768), kNoError);
    // 32768 / 65535 ≈ 0.500008, which is within 0.001 of one half.
    EXPECT_NEAR(lineGain(Line::kCompactDisc), 0.5f, 0.001f);
    EXPECT_FLOAT_EQ(lineGain(Line::kWaveOut), 1.0f);  // the other line keeps its value
    setControlValue(handle, control.controlId, kFullVolume);
    close(handle);
}

}  // namespace
}  // namespace vexa::mixer
