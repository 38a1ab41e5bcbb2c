/*
 * Builds the sound objects in dependency order, loads their settings, and on close stops CD and
 * file playback before the equalizer and volume store theirs.
 */
#include "player/playback/sound/sound.h"

#include "player/playback/shell/main_window.h"

namespace lumetra {

// Members initialise in declaration order, so kit is built first; every later member takes
// references into it or into earlier members.
Sound::Sound(MainWindow& window, PlayerLists& lists, const PlayerState& state)
    : kit(window),
      volume(window, kit.AudioFile),
      equalizer(window, kit.EQ),
      playback(window, lists, kit, volume, state),
      cd(window, playback, volume, lists) {}

void Sound::load() {
    playback.loadSettings();
    volume.loadSettings();
    equalizer.loadSettings();
}

void Sound::unload() {
    if (cd.discPresent() || cd.playing()) cd.CDStop();
    playback.StopPlayback();
    equalizer.saveSettings();
    volume.saveSettings();
}

void Sound::playCd(int driveCode) {
    cd.EnterCDMode(driveCode);
    cd.presentTick();
    cd.CDPlay();
}

}  // namespace lumetra
