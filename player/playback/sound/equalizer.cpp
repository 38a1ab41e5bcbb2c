/*
 * Keeps the eleven sliders, the kit equalizer's bands and the preset buttons in step. Every
 * programmatic gain change goes through setGain, which writes the slider first and then gives the
 * band whatever value the slider holds. Whole curves travel as strings of one character per band,
 * offset by kGainOffset, and a stored curve carries the preset code as a twelfth character. The
 * current preset code lives in the first character of the imgEQ area's tag (1–4 built-in presets,
 * 5–8 user presets 1–4, 0 none), and the gains saved by a defeat live in the imgEQDefeat area's
 * tag. loadSettings adds the bands, one per slider, before it applies any gain.
 */
#include "player/playback/sound/equalizer.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <cmath>

#include "controls/include/hlvcontrols/slider.h"
#include "platform/audio/audio.h"
#include "player/core/settings.h"
#include "player/playback/kit/eq.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"

namespace lumetra {
namespace {

// Band b spans kEdges[b] to kEdges[b + 1], so twelve edges bound the eleven bands: band 0 runs
// from 0 to 31.5 and band 10 from 9000 to 18000.
constexpr double kEdges[kBands + 1] = {0,   31.5, 63,   125,  190,  250,
                                       500, 1000, 2200, 4500, 9000, 18000};
// One row per built-in preset, read as kBuiltIn[preset - 1], so preset 1 is row 0.
constexpr int kBuiltIn[4][kBands] = {{8, 10, 7, 2, 0, 2, 4, 5, 6, 8, 9},
                                     {2, 4, 2, 0, -2, -2, 0, 2, 4, 4, 2},
                                     {5, 4, 2, 0, 2, 4, 6, 4, 2, 4, 5},
                                     {6, 8, 6, 2, 0, -2, -3, -2, 0, 2, 0}};
// A gain is stored as the character gain + 32, so a gain of 0 is code 32 and -15 is code 17.
constexpr int kGainOffset = 32;
constexpr int kHoldMs = 2000;
// The value label sits 3 pixels left of and 67 pixels below the slider being dragged.
constexpr int kValueLabelLeft = 3;
constexpr int kValueLabelDown = 67;
// A lit button's picture number is its base plus the button number, so built-in preset 2 shows
// picture 252 and user preset 3 shows picture 263.
constexpr int kLitPreset = 250;
constexpr int kLitUserPreset = 260;
constexpr int kLitDefeat = 271;

// For example, 3 gives "UserPreset3", the settings name of user preset 3.
std::string userPresetName(int number) {
    return "UserPreset" + std::to_string(number);
}

}  // namespace

// Holding a user preset button starts tmrSetPreset_ through userPressed; if the two seconds pass
// before the release, the timeout stores the current gains under that preset and lights its
// button.
Equalizer::Equalizer(MainWindow& window, kit::EQ& eq, std::function<void()> clickSound)
    : window_(window), eq_(eq), clickSound_(std::move(clickSound)) {
    tmrSetPreset_.setInterval(kHoldMs);
    connect(&tmrSetPreset_, &QTimer::timeout, this, [this] {
        // Only user preset codes (5–8) are stored, so a timeout after another action has changed
        // the code does nothing.
        if (presetCode() >= 5 && presetCode() <= 8) {
            storeUserPreset();
            light(presetCode());
        }
        // Stopping here makes the hold store at most once per press.
        tmrSetPreset_.stop();
    });
    for (int band = 0; band < kBands; ++band) {
        HlvSlider* s = slider(band);
        connect(s, &HlvSlider::Scroll, this, [this, band] { sliderScrolled(band); });
        connect(s, &HlvSlider::MouseUp, this, [this] { window_.control("lblEQValue")->hide(); });
    }
    for (int n = 1; n <= 4; ++n) {
        connect(area("imgPreset", n), &ImageArea::released, this,
                [this, n](Qt::MouseButton button, bool) { builtInReleased(n, button); });
        connect(area("imgUserPreset", n), &ImageArea::pressed, this, [this, n] { userPressed(n); });
        connect(area("imgUserPreset", n), &ImageArea::released, this,
                [this, n](Qt::MouseButton button, bool) { userReleased(n, button); });
    }
    connect(area("imgEQDefeat"), &ImageArea::released, this, [this] { defeatClicked(); });
    // The save menu item is optional; when it exists it stores the current gains under the
    // selected user preset, if one is selected.
    if (QAction* save = window_.menus().action("mnuSavePreset")) {
        connect(save, &QAction::triggered, this, [this] {
            if (presetCode() >= 5 && presetCode() <= 8) storeUserPreset();
        });
    }
}

Equalizer::~Equalizer() = default;

HlvSlider* Equalizer::slider(int band) const {
    return window_.control<HlvSlider>(QStringLiteral("EQSlider(%1)").arg(band));
}

ImageArea* Equalizer::area(const char* name, int index) const {
    const QString full = index < 0 ? QString::fromLatin1(name)
                                   : QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
    return window_.control<ImageArea>(full);
}

// The code is the first character's value, so the tag "\x07" gives 7 (user preset 3), and an empty
// tag gives 0.
int Equalizer::presetCode() const {
    const QString tag = area("imgEQ")->tag();
    return tag.isEmpty() ? 0 : tag.at(0).unicode();
}

void Equalizer::setPresetCode(int code) {
    area("imgEQ")->setTag(QString(QChar(code)));
}

std::array<int, kBands> Equalizer::gains() const {
    std::array<int, kBands> all{};
    for (int band = 0; band < kBands; ++band) all[size_t(band)] = slider(band)->Value();
    return all;
}

std::string Equalizer::gainText() const {
    std::string text;
    // For example, gains 0, 5 and -3 give the characters 32, 37 and 29.
    for (int gain : gains()) text += char(gain + kGainOffset);
    return text;
}

void Equalizer::ClearPresetMarks() {
    for (int n = 1; n <= 4; ++n) {
        area("imgPreset", n)->setPicture(0);
        area("imgUserPreset", n)->setPicture(0);
    }
    area("imgEQDefeat")->setPicture(0);
}

// Codes outside 1–8, including 0, light nothing, so callers may pass an unchecked code.
void Equalizer::light(int code) {
    if (code >= 1 && code <= 4) area("imgPreset", code)->setPicture(kLitPreset + code);
    if (code >= 5 && code <= 8)
        area("imgUserPreset", code - 4)->setPicture(kLitUserPreset + code - 4);
}

// The slider takes the gain when it lies in its range; the band follows the slider.
void Equalizer::setGain(int band, int gain) {
    slider(band)->setValue(gain);
    eq_.setGain(size_t(band), slider(band)->Value());
}

// Band b takes character b; a missing character counts as code 0, a requested gain of -32, which
// setGain leaves for the slider to handle.
void Equalizer::applyGains(const std::string& characters) {
    for (int band = 0; band < kBands; ++band) {
        const int code = size_t(band) < characters.size() ? uint8_t(characters[size_t(band)]) : 0;
        setGain(band, code - kGainOffset);
    }
}

// The stored value holds eleven gain characters followed by the preset code at index 11.
void Equalizer::loadSettings() {
    const std::string stored = settings::readText("EQPreset", 13).value_or(std::string());
    for (int band = 0; band < kBands; ++band) {
        eq_.addBand(kEdges[band], kEdges[band + 1], 0);
        const int code = size_t(band) < stored.size() ? uint8_t(stored[size_t(band)]) : 0;
        setGain(band, code - kGainOffset);
        // The equalizer is applied again after each band is added and set.
        eq_.apply();
    }
    // A preset code outside 1–8 is stored as 0.
    const int code = stored.size() > size_t(kBands) ? uint8_t(stored[kBands]) : 0;
    setPresetCode(code >= 1 && code <= 8 ? code : 0);
    light(code);
}

void Equalizer::saveSettings() {
    // Undoing a defeat first stores the pre-defeat gains instead of the flat ones.
    if (defeated_) undoDefeat();
    std::string value = gainText();
    value += char(presetCode());
    settings::writeBytes("EQPreset", vexa::reg::kRegSz, value);
    eq_.release();
}

// A hand-moved slider ends any preset or defeat: every mark is cleared and the code becomes 0, so
// a later save stores no preset.
void Equalizer::sliderScrolled(int band) {
    ClearPresetMarks();
    defeated_ = false;
    setPresetCode(0);
    HlvSlider* s = slider(band);
    auto* label = window_.control<QLabel>("lblEQValue");
    label->move(s->x() - kValueLabelLeft, s->y() + kValueLabelDown);
    label->setText(QString::number(s->Value()));
    label->show();
    label->raise();
    eq_.setGain(size_t(band), s->Value());
}

void Equalizer::builtInReleased(int preset, Qt::MouseButton button) {
    if (button == Qt::RightButton) return;
    ClearPresetMarks();
    defeated_ = false;
    setPresetCode(preset);
    light(preset);
    // The band gains come straight from the table row, with no string conversion.
    for (int band = 0; band < kBands; ++band) setGain(band, kBuiltIn[preset - 1][band]);
}

void Equalizer::userPressed(int number) {
    // The code is set on press, before the hold timer, so both the timeout and the release see the
    // user preset as selected.
    setPresetCode(number + 4);
    tmrSetPreset_.start();
}

void Equalizer::storeUserPreset() {
    std::string value = gainText();
    value += char(presetCode());
    // The settings name comes from the code, for example code 7 saves to "UserPreset3".
    settings::writeBytes(userPresetName(presetCode() - 4), vexa::reg::kRegSz, value);
    if (clickSound_) clickSound_();
}

void Equalizer::loadUserPreset(int number) {
    const auto stored = settings::readText(userPresetName(number), 13);
    // Only the first eleven characters are gains, and an absent entry gives a flat curve.
    if (stored) {
        applyGains(stored->substr(0, kBands));
    } else {
        for (int band = 0; band < kBands; ++band) setGain(band, 0);
    }
}

void Equalizer::userReleased(int number, Qt::MouseButton button) {
    tmrSetPreset_.stop();
    ClearPresetMarks();
    defeated_ = false;
    // A right click opens the preset menu instead of loading the preset, and the button is still
    // lit, so the menu's save acts on this preset.
    if (button == Qt::RightButton) {
        window_.menus().preset()->popup(QCursor::pos());
    } else {
        loadUserPreset(number);
    }
    light(number + 4);
}

void Equalizer::defeatClicked() {
    ClearPresetMarks();
    if (!defeated_) {
        // The current gain characters are kept in the defeat area's tag, so undoDefeat can restore
        // them.
        area("imgEQDefeat")->setTag(QString::fromLatin1(gainText().c_str()));
        area("imgEQDefeat")->setPicture(kLitDefeat);
        for (int band = 0; band < kBands; ++band) setGain(band, 0);
        defeated_ = true;
        return;
    }
    undoDefeat();
}

// The preset's button is lit again and the gains from before the defeat come back exactly.
void Equalizer::undoDefeat() {
    const int code = presetCode();
    // Selecting the preset again relights its button and loads its gains; both calls also set
    // defeated_ to false.
    if (code >= 1 && code <= 4) builtInReleased(code, Qt::LeftButton);
    if (code >= 5 && code <= 8) userReleased(code - 4, Qt::LeftButton);
    area("imgEQDefeat")->setPicture(0);
    // Applying the saved tag last makes the pre-defeat gains win over those the preset just
    // loaded.
    applyGains(area("imgEQDefeat")->tag().toStdString());
    defeated_ = false;
}

// A 40 ms tick at 22050 Hz: a 2 kHz tone dying away.
void Equalizer::playClick() {
    constexpr uint32_t kRate = 22050;
    // 22050 / 25 gives 882 samples, 40 ms.
    std::vector<int16_t> click(kRate / 25);
    for (size_t i = 0; i < click.size(); ++i) {
        const double t = double(i) / kRate;
        // The envelope 12000 * e^(-150t) has fallen to about 30 by the last sample, t = 0.04,
        // where e^-6 is about 0.0025.
        click[i] = int16_t(12000 * std::exp(-t * 150) * std::sin(2 * M_PI * 2000 * t));
    }
    vexa::audio::playAsync({kRate, 1}, std::move(click));
}

}  // namespace lumetra
