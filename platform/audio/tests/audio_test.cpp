/*
 * Tests device-name precedence and playback on ALSA's "null" device. DeviceVariable sets or clears
 * the environment variable for each case and, when it is destroyed, restores "null", the value the
 * rest of the tests rely on. The name test runs inside a testing::TempRoot and writes the registry
 * setting case by case.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace vexa::audio {
namespace {

// Sets or clears $VEXA_AUDIO_DEVICE for one test and puts the test setting back afterwards.
class DeviceVariable {
  public:
    explicit DeviceVariable(const char* value) {
        if (value) {
            setenv("VEXA_AUDIO_DEVICE", value, 1);
        } else {
            unsetenv("VEXA_AUDIO_DEVICE");
        }
    }
    ~DeviceVariable() { setenv("VEXA_AUDIO_DEVICE", "null", 1); }
};

TEST(AudioDevice, VariableOverSettingOverDefault) {
    testing::TempRoot root;
    struct Case {
        const char* variable;
        const char* setting;
        const char* expected;
    };
    // Cases, in order: nothing set gives "default"; a setting alone wins; the variable beats the
    // setting; an empty variable is ignored in favour of the setting.
    for (const Case& c : std::vector<Case>{{nullptr, nullptr, "default"},
                                           {nullptr, "hw:1,0", "hw:1,0"},
                                           {"null", "hw:1,0", "null"},
                                           {"", "hw:2,0", "hw:2,0"}}) {
        DeviceVariable variable(c.variable);
        // The value and key are removed before each case, so an earlier case's setting cannot leak
        // into the next.
        reg::deleteValue(reg::kCurrentUser, kDeviceValue);
        reg::deleteKey(reg::kCurrentUser, kSettingsKey);
        if (c.setting) {
            ASSERT_EQ(reg::writeString(reg::kCurrentUser, kSettingsKey, kDeviceValue, c.setting),
                      reg::kSuccess);
        }
        EXPECT_EQ(deviceName(), c.expected) << (c.variable ? c.variable : "(unset)");
    }
}

TEST(AudioOutput, PlaysFramesOnTheNullDevice) {
    // The error is preset to a value other than kNone, so the check below proves that open wrote
    // it.
    OpenError error = OpenError::kBusy;
    auto out = Output::open({22050, 1}, "null", &error);
    ASSERT_TRUE(out);
    EXPECT_EQ(error, OpenError::kNone);
    // 2205 mono frames at 22050 Hz is 0.1 s of a sine wave with amplitude 8000.
    std::vector<int16_t> tone(2205);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(i * 0.1));
    EXPECT_TRUE(out->write(tone.data(), tone.size()));
    out->drain();
    // Writing through the moved-to object checks that the handle moved with it; this write comes
    // after a drain, so it also exercises the re-prepare from SETUP.
    Output moved = std::move(*out);
    EXPECT_EQ(moved.format().sampleRate, 22050u);
    EXPECT_TRUE(moved.write(tone.data(), 100));
}

TEST(AudioOutput, MissingDeviceIsNoDevice) {
    OpenError error = OpenError::kNone;
    EXPECT_FALSE(Output::open({44100, 2}, "no_such_vexa_device", &error));
    EXPECT_EQ(error, OpenError::kNoDevice);
}

}  // namespace
}  // namespace vexa::audio
