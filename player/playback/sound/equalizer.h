// The equalizer pane: eleven band sliders (-15 to +15 dB) driving the kit's equalizer, four
// built-in presets, four user presets (a two-second hold stores the current gains, with a click
// sound) and the defeat button. Gains are kept as "gain characters" (gain + 32), one per band;
// "EQPreset" holds the current gains and the preset code at exit, "UserPreset1".."UserPreset4"
// the user presets, each exactly 12 bytes.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <string>

class HlvSlider;

namespace lumetra {

class MainWindow;
class ImageArea;
namespace kit {
class EQ;
}

inline constexpr int kBands = 11;

class Equalizer : public QObject {
    Q_OBJECT
  public:
    // clickSound plays the click of a stored user preset.
    Equalizer(MainWindow& window, kit::EQ& eq, std::function<void()> clickSound = playClick);
    ~Equalizer() override;

    // Start-up: the bands added, the stored gains and preset applied.
    void loadSettings();
    // Exit: a defeat undone, "EQPreset" stored, the equalizer released.
    void saveSettings();

    int presetCode() const;
    bool defeated() const { return defeated_; }
    std::array<int, kBands> gains() const;
    // The gain characters of the current gains.
    std::string gainText() const;

    // The click sound: a short mono 16-bit wave played asynchronously.
    static void playClick();

  private:
    HlvSlider* slider(int band) const;
    ImageArea* area(const char* name, int index = -1) const;
    void setPresetCode(int code);
    void ClearPresetMarks();
    void applyGains(const std::string& characters);
    void setGain(int band, int gain);
    void light(int code);
    void sliderScrolled(int band);
    void builtInReleased(int preset, Qt::MouseButton button);
    void userPressed(int number);
    void userReleased(int number, Qt::MouseButton button);
    void storeUserPreset();
    void loadUserPreset(int number);
    void defeatClicked();
    void undoDefeat();

    MainWindow& window_;
    kit::EQ& eq_;
    std::function<void()> clickSound_;
    QTimer tmrSetPreset_;
    bool defeated_ = false;
};

}  // namespace lumetra
