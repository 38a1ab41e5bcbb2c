/*
 * Checks that Sound's load and unload carry the settings through. Load reads Volume 20000 and
 * Buffers 9 into the kit and opens the mixer, and unload writes the changed volume and the chosen
 * preset back and closes the mixer.
 */
#include "player/playback/sound/sound.h"
#include "player/playback/sound/tests/fixture.h"

namespace lumetra {
namespace {

class SoundParts : public testing::SoundWindow {};

TEST_F(SoundParts, LoadAndUnloadKeepTheEqualizerAndVolume) {
    settings::writeDword("Volume", 20000);
    settings::writeDword("Buffers", 9);
    window_ = std::make_unique<MainWindow>();
    lists_ = new PlayerLists(*window_, state_, dialogs_);
    auto sound = std::make_unique<Sound>(*window_, *lists_, state_);
    sound->load();
    EXPECT_EQ(sound->kit.AudioFile.volume(), 20000);
    EXPECT_EQ(sound->kit.WaveOut.bufferSize(), 8192u);
    EXPECT_EQ(sound->kit.EQ.bandCount(), 11u);
    EXPECT_TRUE(sound->volume.mixerOpen());
    // Releasing preset area 2 selects that preset, which unload then stores as a 12-character
    // EQPreset text.
    emit control("imgPreset(2)")->released(Qt::LeftButton, true);
    sound->kit.AudioFile.setVolume(12345);
    sound->unload();
    EXPECT_EQ(settings::readDword("Volume"), 12345u);
    std::string preset = settings::readText("EQPreset", 13).value_or("");
    ASSERT_EQ(preset.size(), 12u);
    EXPECT_EQ(preset[0], char(2 + 32));
    EXPECT_EQ(preset[11], char(2));
    EXPECT_FALSE(sound->volume.mixerOpen());
}

}  // namespace
}  // namespace lumetra
