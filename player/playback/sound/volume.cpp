/*
 * Steps a volume level while a button area is held, and applies it to either the file reader or
 * the mixer's CD line. A press tags tmrVol_ with a direction and starts it at 1 ms. Each tick
 * moves the level kept in the lblVolume tag, applies it and lengthens the interval. Release stops
 * the timer and starts tmrVolDisplay_, which hides the label a second later. loadSettings must run
 * before the CD calls, since it opens the mixer they use.
 */
#include "player/playback/sound/volume.h"

#include <QLabel>
#include <cmath>

#include "player/core/settings.h"
#include "player/playback/kit/audio_file.h"
#include "player/playback/kit/helper.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"
#include "player/playback/sound/sound_kit.h"

namespace lumetra {
namespace {

constexpr int kVolUpAreas = 5;
constexpr int kVolDownAreas = 4;
constexpr uint32_t kSourceTypes = 10;

// For example, areaName("imgVolUp", 2) gives "imgVolUp(2)".
QString areaName(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

}  // namespace

QString volumeText(int level, bool plusAtZero) {
    if (level <= kSilentLevel) return QStringLiteral("-- dB");
    // plusAtZero matters only at level 0, which gives "0 dB" without it and "+0 dB" with it.
    const bool plus = level > 0 || (plusAtZero && level == 0);
    return QStringLiteral("%1%2 dB").arg(plus ? "+" : "").arg(level);
}

Volume::Volume(MainWindow& window, kit::AudioFile& file) : window_(window), file_(file) {
    tmrVol_.setInterval(1);
    tmrVolDisplay_.setInterval(1000);
    connect(&tmrVol_, &QTimer::timeout, this, &Volume::tick);
    connect(&tmrVolDisplay_, &QTimer::timeout, this, [this] {
        window_.control("lblVolume")->hide();
        tmrVolDisplay_.stop();
    });
    // Five up areas and four down areas share one pair of handlers. The direction is a string
    // literal, so the captured pointer stays valid for every later press.
    const auto wire = [this](const char* name, int areas, const char* direction) {
        for (int i = 0; i < areas; ++i) {
            auto* area = window_.control<ImageArea>(areaName(name, i));
            connect(area, &ImageArea::pressed, this, [this, direction] { press(direction); });
            connect(area, &ImageArea::released, this, [this] { release(); });
        }
    };
    wire("imgVolUp", kVolUpAreas, "up");
    wire("imgVolDown", kVolDownAreas, "down");
}

Volume::~Volume() {
    if (mixerOpen_) vexa::mixer::close(mixer_);
}

// The level lives in the label's tag, which setLevel, tick and this reader share. An empty tag
// converts to 0.
int Volume::level() const {
    return tagOf(window_.control("lblVolume")).toInt();
}

bool Volume::cdMode() const {
    return window_.cdMode();
}

void Volume::setLevel(int level, bool plusAtZero) {
    auto* label = window_.control<QLabel>("lblVolume");
    setTagOf(label, QString::number(level));
    label->setText(volumeText(level, plusAtZero));
}

// File mode: the level is the whole decibels below the reader's volume.
void Volume::showFileVolume(bool plusAtZero) {
    const double decibels = kit::decibels(file_.volume(), kFileReference);
    // A volume of 0 gives no finite decibel value and shows as silent. Otherwise, flooring turns
    // 7.7 into 7 and -0.3 into -1.
    setLevel(std::isfinite(decibels) ? int(std::floor(decibels)) : kSilentLevel, plusAtZero);
}

void Volume::loadSettings() {
    enterFileMode();
    // The file volume is set first, so it holds even when the mixer fails to open.
    mixerOpen_ = vexa::mixer::open(0, &mixer_) == vexa::mixer::kNoError;
}

void Volume::saveSettings() {
    settings::writeDword("Volume", uint32_t(file_.volume()));
    // mixerOpen_ is cleared so that the destructor does not close the mixer a second time.
    if (mixerOpen_) vexa::mixer::close(mixer_);
    mixerOpen_ = false;
}

// The stored file volume (8231 written back when absent) to the reader and the label.
void Volume::enterFileMode() {
    std::optional<uint32_t> stored = settings::readDword("Volume");
    if (!stored) {
        stored = uint32_t(kFileReference);
        settings::writeDword("Volume", *stored);
    }
    file_.setVolume(int32_t(*stored));
    showFileVolume(true);
}

void Volume::enterCdMode() {
    // The file volume is stored before CD mode takes the level over, so enterFileMode can restore
    // it.
    settings::writeDword("Volume", uint32_t(file_.volume()));
    setCdLevelFromLine();
    // Without a mixer the level buttons are disabled, since the CD line cannot be reached.
    for (int i = 0; i < kVolUpAreas; ++i)
        window_.control(areaName("imgVolUp", i))->setEnabled(mixerOpen_);
    for (int i = 0; i < kVolDownAreas; ++i) {
        window_.control(areaName("imgVolDown", i))->setEnabled(mixerOpen_);
    }
}

// An unreadable line shows the silent level.
void Volume::setCdLevelFromLine() {
    const int64_t value = GetCDLineVolume();
    // Both zero and an unreadable line (-1) take this path.
    if (value <= 0) {
        setLevel(kSilentLevel, false);
        return;
    }
    const double steps = 2 * kit::decibels(double(value), kCdLineReference);
    setLevel(int(std::nearbyint(steps)), false);  // the default rounding: halves to even
}

// The CD line: the first source line whose volume control's short name contains "CD" and
// neither "SP" nor "dig". The control record is kept from type to type, as the search reads
// the record after every type whether or not that type answered.
std::optional<vexa::mixer::Control> Volume::findCdLine() {
    if (!mixerOpen_) return std::nullopt;
    vexa::mixer::Control kept;
    for (uint32_t type = vexa::mixer::kSourceFirst + 1;
         type <= vexa::mixer::kSourceFirst + kSourceTypes; ++type) {
        vexa::mixer::LineInfo line;
        if (vexa::mixer::lineInfo(mixer_, type, &line) == vexa::mixer::kNoError) {
            vexa::mixer::lineControl(mixer_, line.lineId, vexa::mixer::kVolumeControl, &kept);
        }
        const QString name = QString::fromStdString(kept.shortName);
        if (name.contains("CD", Qt::CaseInsensitive) && !name.contains("SP", Qt::CaseInsensitive) &&
            !name.contains("dig", Qt::CaseInsensitive)) {
            return kept;
        }
    }
    return std::nullopt;
}

int64_t Volume::GetCDLineVolume() {
    const auto line = findCdLine();
    uint32_t value = 0;
    // Reading needs both a matching line and a successful read, and either failure gives -1.
    if (!line ||
        vexa::mixer::controlValue(mixer_, line->controlId, &value) != vexa::mixer::kNoError) {
        return -1;
    }
    return value;
}

uint32_t Volume::SetCDLineVolume(int64_t value) {
    const auto line = findCdLine();
    if (!line) return 2;
    return vexa::mixer::setControlValue(
        mixer_, line->controlId, uint32_t(std::clamp<int64_t>(value, 0, vexa::mixer::kFullVolume)));
}

void Volume::press(const char* direction) {
    tmrVolDisplay_.stop();
    // In CD mode the level is read from the line first, so a change made elsewhere is picked up
    // before stepping.
    if (cdMode()) setCdLevelFromLine();
    setTagOf(&tmrVol_, direction);
    tmrVol_.setInterval(1);
    tmrVol_.start();
    const bool up = QLatin1String(direction) == QLatin1String("up");
    window_.control(up ? "imgVolPlus" : "imgVolMinus")->show();
    window_.control("lblVolume")->show();
}

void Volume::tick() {
    const QString direction = tagOf(&tmrVol_);
    int level = this->level();
    // At a limit the level stays where it is but is still applied: holding up at +12 keeps writing
    // 32768 in file mode.
    if (direction == "up" && level < kTopLevel) ++level;
    if (direction == "down" && level > kSilentLevel) --level;
    if (level == kSilentLevel) {
        if (cdMode()) {
            SetCDLineVolume(0);
        } else {
            file_.setVolume(0);
        }
    } else if (cdMode()) {
        // Half a decibel per level, so level 10 sets 32846 × 10^(5/20).
        SetCDLineVolume(std::llround(kit::volumeFor(level / 2.0, kCdLineReference)));
    } else {
        file_.setVolume(int32_t(std::llround(kit::volumeFor(level, kFileReference))));
    }
    setLevel(level, false);
    // The interval changes before messages run, so that the timer does not step again inside.
    if (tmrVol_.interval() == 1) {
        tmrVol_.setInterval(400);
    } else if (tmrVol_.interval() == 400) {
        tmrVol_.setInterval(150);
    }
    GoEvents(0);
}

void Volume::release() {
    // The tag is cleared so that a tick still queued moves no level.
    setTagOf(&tmrVol_, QString());
    tmrVol_.stop();
    window_.control("imgVolPlus")->hide();
    window_.control("imgVolMinus")->hide();
    tmrVolDisplay_.start();
}

}  // namespace lumetra
