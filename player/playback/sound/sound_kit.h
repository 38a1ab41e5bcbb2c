// The kit's objects on the main window, wired as the player uses them: the file reader feeds
// the wave output, which goes through the equalizer to the spectrum and the oscilloscope; the
// displays sit in their places on the window and follow its display styles.
#pragma once

#include <QString>
#include <functional>

#include "player/playback/kit/analysers.h"
#include "player/playback/kit/audio_file.h"
#include "player/playback/kit/eq.h"
#include "player/playback/kit/wave_out.h"

namespace lumetra {

class MainWindow;

struct SoundKit {
    explicit SoundKit(MainWindow& window);

    kit::AudioFile AudioFile;
    kit::AudioFile AudioAdd;  // only measures files being added
    kit::EQ EQ;
    kit::WaveOut WaveOut;
    kit::Spectrum* Spectrum;
    kit::Scope* Scope;
};

// The status picture's faces (skin numbers).
enum StatusPicture { kStatusStopped = 50, kStatusPlaying = 51, kStatusPaused = 52 };

// Lets window messages run for the given time (the services library's GoEvents).
void GoEvents(int milliseconds);
// Polls the output's state until `done` holds or 500 ms pass, letting messages run 50 ms
// between polls; answers whether it held.
bool waitForState(const kit::WaveOut& out, const std::function<bool(uint32_t)>& done);

// A label's tag (the window keeps small states in them).
QString tagOf(const class QObject* object);
void setTagOf(class QObject* object, const QString& tag);

}  // namespace lumetra
