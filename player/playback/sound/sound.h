// Everything the main window plays with, built on the window and its lists: the kit's objects,
// the volume control, the equalizer pane, file playback and the CD player. The player's
// start-up calls load() once the window and the lists exist; its close calls unload() before
// the engine ends.
#pragma once

#include "player/playback/sound/cd_player.h"
#include "player/playback/sound/equalizer.h"
#include "player/playback/sound/playback.h"
#include "player/playback/sound/sound_kit.h"
#include "player/playback/sound/volume.h"

namespace lumetra {

class Sound {
  public:
    Sound(MainWindow& window, PlayerLists& lists, const PlayerState& state);

    // Start-up: the wave output's buffers, the stored volume and the mixer, the equalizer's
    // bands with the stored gains and preset.
    void load();
    // Close: playback stopped and the CD device closed, the equalizer's gains and preset and
    // the file volume stored, the mixer closed.
    void unload();
    // The "-cd" switch and the hand-over of a second start: CD mode on the drive (a drive code
    // as EnterCDMode takes it) and play as soon as the disc is found.
    void playCd(int driveCode);

    SoundKit kit;
    Volume volume;
    Equalizer equalizer;
    Playback playback;
    CdPlayer cd;
};

}  // namespace lumetra
