// The volume control: two hold-down buttons stepping a level from -61 (silent) to +12, shown in
// decibels on a small label. In file mode the level sets the file reader's volume (0 dB at
// 8231) and is stored as "Volume"; in CD mode it sets the CD audio line of mixer 0 (0 dB at
// 32846, one step is half a decibel). The mixer, opened at start-up, is also the player's test
// that the machine can play sound.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "platform/mixer/mixer.h"

namespace lumetra {

class MainWindow;
namespace kit {
class AudioFile;
}

inline constexpr int kSilentLevel = -61;
inline constexpr int kTopLevel = 12;
inline constexpr double kFileReference = 8231;
inline constexpr double kCdLineReference = 32846;

// "+3 dB", "0 dB", "-12 dB", "-- dB" for the silent level; plusAtZero gives "+0 dB".
QString volumeText(int level, bool plusAtZero = false);

class Volume : public QObject {
    Q_OBJECT
  public:
    Volume(MainWindow& window, kit::AudioFile& file);
    ~Volume() override;

    // Start-up: the stored file volume, then the mixer.
    void loadSettings();
    // Exit: the file volume stored, the mixer closed.
    void saveSettings();
    void enterFileMode();
    void enterCdMode();

    bool mixerOpen() const { return mixerOpen_; }
    int level() const;
    // The CD line's value, or -1 when no line matches or it cannot be read.
    int64_t GetCDLineVolume();
    // Clamped to 0..65535; the mixer's result, or 2 when no line matches.
    uint32_t SetCDLineVolume(int64_t value);

  private:
    void press(const char* direction);
    void tick();
    void release();
    void setLevel(int level, bool plusAtZero);
    void showFileVolume(bool plusAtZero);
    void setCdLevelFromLine();
    std::optional<vexa::mixer::Control> findCdLine();
    bool cdMode() const;

    MainWindow& window_;
    kit::AudioFile& file_;
    vexa::mixer::Handle mixer_ = 0;
    bool mixerOpen_ = false;
    QTimer tmrVol_;
    QTimer tmrVolDisplay_;
};

}  // namespace lumetra
