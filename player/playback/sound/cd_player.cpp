/*
 * Drives an MCI cdaudio device aliased "cd" with text commands and keeps the window's CD controls
 * in step with it. Entering CD mode opens the device. tmrCDPresent_ then polls for a disc and, on
 * first finding audio, fills trackTable_ with each track's start and end in disc milliseconds.
 * Play, next, previous and the seeks address the device by those positions through makeCurrent and
 * playRange. tmrCDStatus_ reads back the device's track and position to move the slider, time
 * label and highlighted track button, and tmrCDPlay_ cycles the disc picture. Leaving CD mode
 * stops playback and closes the alias.
 */
#include "player/playback/sound/cd_player.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QThread>
#include <QTreeWidget>
#include <cmath>

#include "controls/include/hlvcontrols/slider.h"
#include "platform/mci/mci.h"
#include "platform/ui/ui.h"
#include "player/core/lists.h"
#include "player/core/player_state.h"
#include "player/core/settings.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"
#include "player/playback/sound/sound_kit.h"
#include "player/playback/sound/volume.h"

namespace lumetra {
namespace {

// The still disc picture; animate shows the three skin pictures numbered after it.
constexpr int kCdStill = 10;
// Within this many milliseconds of a track's start, previous goes to the track before instead of
// restarting.
constexpr int kPreviousWindowMs = 2000;
constexpr int kReadyWaitMs = 10000;
const QColor kTrackText(128, 128, 128);
const QColor kCurrentTrackText(224, 224, 224);

// The leading number of an answer, as a decimal parse that stops at the first non-digit.
int64_t leadingNumber(const QString& text) {
    // For example, "1234 ms" gives 1234, "-7x" gives -7, and an empty answer gives 0.
    int64_t value = 0;
    int at = 0;
    const bool negative = text.startsWith('-');
    if (negative) ++at;
    for (; at < text.size() && text[at].isDigit(); ++at) value = value * 10 + text[at].digitValue();
    return negative ? -value : value;
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

QString FormatTime(int64_t milliseconds) {
    // Rounds the absolute value to whole seconds, so 2500 gives "0:02", 3500 gives "0:04" and
    // -61000 gives "-1:01".
    const auto seconds = int64_t(std::nearbyint(std::abs(double(milliseconds)) / 1000.0));
    return QStringLiteral("%1%2:%3")
        .arg(milliseconds < 0 ? "-" : "")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

CdPlayer::CdPlayer(MainWindow& window, Playback& playback, Volume& volume, PlayerLists& lists)
    : window_(window), playback_(playback), volume_(volume), lists_(lists) {
    tmrCDPresent_.setInterval(500);
    tmrCDStatus_.setInterval(250);
    tmrCDPlay_.setInterval(750);
    connect(&tmrCDPresent_, &QTimer::timeout, this, &CdPlayer::presentTick);
    connect(&tmrCDStatus_, &QTimer::timeout, this, &CdPlayer::statusTick);
    connect(&tmrCDPlay_, &QTimer::timeout, this, &CdPlayer::animate);
    // Lets eventFilter see double clicks on the track labels.
    for (int t = 1; t <= kTrackButtons; ++t) trackButton(t)->installEventFilter(this);
    // Makes this object the handler for the shared playback buttons; the destructor removes it
    // again.
    playback_.setCdButtons(this);
    // Enters CD mode, with the stored default drive, only when not already in it. The menu entry
    // stays checked either way.
    connect(window_.menus().action("mnuCDPlayer"), &QAction::triggered, this, [this] {
        if (!window_.cdMode()) EnterCDMode(0);
        window_.menus().action("mnuCDPlayer")->setChecked(true);
    });
    connect(window_.menus().action("mnuMP3Player"), &QAction::triggered, this, [this] {
        if (window_.cdMode()) EnterFileMode();
        window_.menus().action("mnuMP3Player")->setChecked(true);
    });
}

CdPlayer::~CdPlayer() {
    playback_.setCdButtons(nullptr);
    // Closes the alias only while still in CD mode; EnterFileMode closes it on leaving.
    if (window_.cdMode()) vexa::mci::sendString("close cd");
}

uint32_t CdPlayer::send(const QString& command, QString* answer, int bufferSize) {
    std::string text;
    const uint32_t error = vexa::mci::sendString(command.toStdString(), &text);
    // Keeps at most bufferSize - 1 characters, so 32 keeps 31. A bufferSize of 0 wraps to the
    // largest size and keeps the whole text.
    if (answer) *answer = QString::fromStdString(text.substr(0, size_t(bufferSize - 1)));
    return error;
}

int64_t CdPlayer::ask(const QString& command, int bufferSize) {
    QString answer;
    send(command, &answer, bufferSize);
    // The error code is dropped here; an answer without leading digits reads as 0.
    return leadingNumber(answer);
}

QLabel* CdPlayer::trackButton(int track) const {
    return window_.control<QLabel>(QStringLiteral("lblCDTrack(%1)").arg(track));
}

// Opens the device of the letter (none: the system's default device). 289 closes the alias
// and tries again; 296 falls back to the default device.
uint32_t CdPlayer::openDevice(QString letter, bool inUseIsAnError) {
    for (;;) {
        const QString command = letter.isEmpty()
                                    ? QStringLiteral("open cdaudio alias cd wait")
                                    : "open " + letter + ": type cdaudio alias cd wait";
        const uint32_t error = send(command);
        if (error == vexa::mci::kDuplicateAlias) {
            send("close cd");
            continue;
        }
        if (error == vexa::mci::kInvalidFile && !letter.isEmpty()) {
            letter.clear();
            continue;
        }
        // The error is returned in every case. With inUseIsAnError false, an in-use device gets
        // its own message; with it true, it gets the device's error text like any other failure.
        if (error == vexa::mci::kDeviceInUse && !inUseIsAnError) {
            vexa::ui::messageBox("The CD player is currently in use by another program.",
                                 kApplicationTitle, 0);
        } else if (error != vexa::mci::kOk) {
            vexa::ui::messageBox(
                QString::fromStdString(vexa::mci::errorText(error)).trimmed().toStdString(),
                kApplicationTitle, 0);
        }
        return error;
    }
}

void CdPlayer::EnterCDMode(int driveCode) {
    // Collapses the window to the top pane and lets that relayout run before the CD controls
    // change.
    window_.SetWindowMode(0, true);
    QCoreApplication::processEvents();
    Menus& menus = window_.menus();
    menus.action("mnuEQ")->setEnabled(false);
    menus.action("mnuPlayList")->setEnabled(false);
    menus.action("mnuCDPlayer")->setChecked(true);
    menus.action("mnuMP3Player")->setChecked(false);
    // A missing setting becomes two spaces, which trim to nothing.
    const QString stored =
        QString::fromStdString(settings::readText("DefaultPlayer", 3).value_or("  ")).left(2);
    window_.setCdMode(true);
    volume_.enterCdMode();
    window_.control("Spectrum")->hide();
    window_.control("Scope")->hide();
    playback_.Timer().stop();
    playback_.StopPlayback();
    setTagOf(window_.control("lblPlaying"), QString());
    tmrCDPresent_.start();
    window_.control("lblCDType")->show();
    window_.control("imgEject")->setToolTip("Eject CD");
    auto* record = window_.control<PushButton>("imgRecord");
    record->setAvailable(false);
    record->setEnabled(false);
    QString letter;
    // A blank stored drive leaves letter empty, so code 0 then opens the default device just as
    // code 1 does.
    if (driveCode == 0 && !stored.trimmed().isEmpty()) letter = stored.left(1);
    if (driveCode >= 2) letter = QString(QChar(driveCode));
    // Every position used later is in milliseconds only because this format is set after a
    // successful open.
    if (openDevice(letter, false) == vexa::mci::kOk) send("set cd time format milliseconds");
}

void CdPlayer::EnterFileMode() {
    Menus& menus = window_.menus();
    menus.action("mnuMP3Player")->setChecked(true);
    menus.action("mnuCDPlayer")->setChecked(false);
    menus.action("mnuEQ")->setEnabled(true);
    menus.action("mnuPlayList")->setEnabled(true);
    present_ = false;
    window_.control("Spectrum")->show();
    volume_.enterFileMode();
    // CDStop resets the slider, time label and track colours before the CD controls are hidden.
    CDStop();
    present_ = false;
    auto* type = window_.control<QLabel>("lblCDType");
    type->clear();
    type->hide();
    window_.control("imgCDPlay")->hide();
    window_.control("imgSpkLeft")->hide();
    window_.control("imgSpkRight")->hide();
    hideTrackButtons();
    tmrCDPresent_.stop();
    window_.control("Scope")->show();
    window_.setCdMode(false);
    setTagOf(window_.control("lblPlaying"), QString());
    window_.control("imgEject")->setToolTip("Add a file to the Playlist");
    // A maximum of 0 clears the CD track range from the shared slider before file playback's timer
    // restarts.
    window_.control<HlvSlider>("Slider")->setMax(0);
    playback_.Timer().start();
    // Record comes back only when the record list has entries.
    if (lists_.recordList()->topLevelItemCount() > 0) {
        auto* record = window_.control<PushButton>("imgRecord");
        record->setAvailable(true);
        record->setEnabled(true);
    }
    QCoreApplication::processEvents();
    // Restores the stored window mode that EnterCDMode collapsed to the top pane.
    window_.SetWindowMode(window_.windowMode(), true);
    send("close cd");
}

void CdPlayer::setDriveChanged(const QString& drive) {
    chosenDrive_ = drive;
    driveChanged_ = true;
}

void CdPlayer::OpenCDDevice() {
    // Polling stops and present_ is cleared, so the next tick rereads the disc from the reopened
    // drive.
    tmrCDPresent_.stop();
    present_ = false;
    send("close cd");
    openDevice(chosenDrive_.left(1), true);
    send("set cd time format milliseconds");
    tmrCDPresent_.start();
    driveChanged_ = false;
}

void CdPlayer::hideTrackButtons() {
    for (int t = 1; t <= kTrackButtons; ++t) trackButton(t)->hide();
}

void CdPlayer::showNoDisc() {
    window_.control<QLabel>("lblTime")->setText("0:00");
    present_ = false;
    window_.control<QLabel>("lblCDType")->setText("No disc");
    window_.control("imgCDPlay")->hide();
    window_.control("imgSpkLeft")->hide();
    window_.control("imgSpkRight")->hide();
    hideTrackButtons();
}

void CdPlayer::presentTick() {
    QString answer;
    // No disc, or a failed query, resets the display on every tick. Only then is a pending drive
    // change applied, so OpenCDDevice runs from this timer.
    if (send("status cd media present", &answer) != vexa::mci::kOk || !answer.startsWith("true")) {
        showNoDisc();
        if (driveChanged_) OpenCDDevice();
        return;
    }
    // A disc already read is left alone. showNoDisc, eject or a drive change clears present_,
    // which makes the next tick read the disc again.
    if (present_) return;
    present_ = true;
    // The wait for readiness lets no messages run; a drive that never gets ready ends it.
    QElapsedTimer waited;
    waited.start();
    while (send("status cd ready", &answer) != vexa::mci::kOk ||
           answer.section(QChar(0), 0, 0) != "true") {
        if (waited.elapsed() > kReadyWaitMs) {
            present_ = false;
            return;
        }
        QThread::msleep(50);
    }
    auto* type = window_.control<QLabel>("lblCDType");
    send("status cd type track 1", &answer);
    // Audio on track 1 marks an audio CD. Otherwise audio on track 2 means a data track comes
    // first.
    if (answer.left(5).contains("audio")) {
        firstAudio_ = 1;
        type->setText("Audio CD");
    } else if (send("status cd type track 2", &answer), answer.left(5).contains("audio")) {
        firstAudio_ = 2;
        type->setText("Mixed Mode CD");
    } else {
        // A firstAudio_ of 0 makes CDPlay do nothing.
        firstAudio_ = 0;
        type->setText("Data CD");
        window_.control("imgCDPlay")->hide();
        window_.control("imgSpkLeft")->hide();
        window_.control("imgSpkRight")->hide();
        return;
    }
    auto* cdPicture = window_.control<ImageArea>("imgCDPlay");
    cdPicture->setPicture(kCdStill);
    cdPicture->show();
    window_.control("imgSpkLeft")->show();
    window_.control("imgSpkRight")->show();
    trackCount_ = int(ask("status cd number of tracks"));
    discLength_ = ask("status cd length");
    window_.control<QLabel>("lblTime")->setText(FormatTime(discLength_));
    trackTable_.clear();
    // Starts at the first audio track, so a mixed-mode disc's data track gets no entry and no
    // button. Tracks above 16 get entries but no button.
    for (int t = firstAudio_; t <= trackCount_; ++t) {
        const auto start = int32_t(ask(QStringLiteral("status cd position track %1").arg(t)));
        const auto length = int32_t(ask(QStringLiteral("status cd length track %1").arg(t)));
        // The end is inclusive: a track starting at 2000 and 180000 long ends at 181999.
        trackTable_[t] = {start, start + length - 1};
        if (t <= kTrackButtons) trackButton(t)->show();
    }
}

void CdPlayer::makeCurrent(int track) {
    current_ = track;
    // operator[] inserts a zero range for an unknown track, so callers pass tracks from
    // firstAudio_ to trackCount_.
    currentRange_ = trackTable_[track];
}

// Plays from the start of `first` to the end of `last`.
void CdPlayer::playRange(int first, int last) {
    send(QStringLiteral("play cd from %1 to %2")
             .arg(trackTable_[first].start)
             .arg(trackTable_[last].end));
}

void CdPlayer::CDPlay() {
    if (firstAudio_ == 0) return;
    window_.control("imgPause")->show();
    tmrCDStatus_.start();
    window_.repaint();
    std::vector<int16_t>& order = playback_.ShuffleOrder();
    // Rebuilds the shared shuffle order as the identity, sized trackCount_ + 1 so it is indexed by
    // track number. Slot 0 and a skipped data track stay 0.
    order.resize(size_t(trackCount_) + 1, 0);
    for (int t = firstAudio_; t <= trackCount_; ++t) order[size_t(t)] = int16_t(t);
    // Resuming sends a bare play, keeping the paused track and position.
    if (paused_) {
        send("play cd");
    } else if (shuffle()) {
        ShuffleCDTracks();
        makeCurrent(order[size_t(firstAudio_)]);
        // Shuffle plays one track at a time, so statusTick can move to the next shuffled track
        // when the device stops. In order, a single play runs to the disc's end.
        playRange(current_, current_);
    } else {
        makeCurrent(firstAudio_);
        playRange(firstAudio_, trackCount_);
    }
    tmrCDPlay_.start();
    playing_ = true;
    paused_ = false;
    window_.control<HlvSlider>("Slider")->setEnabledState(true);
    window_.control<ImageArea>("imgPlayStatus")->setPicture(kStatusPlaying);
}

void CdPlayer::CDStop() {
    send("stop cd");
    playing_ = false;
    paused_ = false;
    current_ = 0;
    window_.control("imgPause")->hide();
    tmrCDPlay_.stop();
    tmrCDStatus_.stop();
    window_.control<QLabel>("lblTime")->setText(FormatTime(discLength_));
    window_.control<ImageArea>("imgCDPlay")->setPicture(kCdStill);
    auto* slider = window_.control<HlvSlider>("Slider");
    slider->setValue(0);
    slider->setEnabledState(false);
    auto* playingLabel = window_.control<QLabel>("lblPlaying");
    playingLabel->clear();
    setTagOf(playingLabel, "0");
    window_.control<ImageArea>("imgPlayStatus")->setPicture(kStatusStopped);
    for (int t = 1; t <= kTrackButtons; ++t) setTextColour(trackButton(t), kTrackText);
}

void CdPlayer::ShuffleCDTracks() {
    playback_.shuffleSlots(firstAudio_, trackCount_);
}

void CdPlayer::CDNext() {
    if (shuffle()) {
        const std::vector<int16_t>& order = playback_.ShuffleOrder();
        int p = firstAudio_;
        while (p <= trackCount_ && order[size_t(p)] != current_) ++p;
        int next;
        if (p >= trackCount_) {
            if (!repeat()) {
                CDStop();
                return;
            }
            ShuffleCDTracks();
            next = playback_.ShuffleOrder()[size_t(firstAudio_)];
        } else {
            next = order[size_t(p) + 1];
        }
        makeCurrent(next);
        playRange(next, next);
        return;
    }
    int next = 0;
    // In order, playback restarts from the new track's start and runs on to the disc's end.
    if (current_ < trackCount_) {
        next = current_ + 1;
    } else if (repeat()) {
        next = firstAudio_;
    }
    // On the last track without repeat, next stays 0 and nothing is sent.
    if (next == 0) return;
    makeCurrent(next);
    send(QStringLiteral("play cd from %1").arg(currentRange_.start));
}

void CdPlayer::CDPrevious() {
    const int64_t position = ask("status cd position", 32);
    // Past 2 s into the track, it restarts: at 3000 ms in it replays the start, while at 1500 ms
    // it moves back a track.
    if (position - currentRange_.start >= kPreviousWindowMs) {
        send(QStringLiteral("play cd from %1").arg(currentRange_.start));
        return;
    }
    int target = 0;
    if (current_ > firstAudio_) {
        target = current_ - 1;
    } else if (repeat()) {
        // With repeat, previous from the first audio track wraps to the last.
        target = trackCount_;
    }
    if (target == 0) return;
    makeCurrent(target);
    send(QStringLiteral("play cd from %1").arg(currentRange_.start));
}

void CdPlayer::playTrackAlone(int track) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CDStop();
    // A fresh shuffle order is drawn, and CDNext later finds this track's slot in it.
    if (shuffle()) ShuffleCDTracks();
    makeCurrent(track);
    playRange(track, track);
    paused_ = false;
    playing_ = true;
    window_.control<HlvSlider>("Slider")->setEnabledState(true);
    tmrCDStatus_.start();
    tmrCDPlay_.start();
    window_.control("imgPause")->show();
    QApplication::restoreOverrideCursor();
}

void CdPlayer::statusTick() {
    QString answer;
    // A failed track query, as with a vanished disc, stops everything.
    if (send("status cd current track", &answer, 32) != vexa::mci::kOk) {
        CDStop();
        return;
    }
    // The track number is taken from the first two characters only.
    const int deviceTrack = int(leadingNumber(answer.left(2)));
    const int64_t q = ask("status cd position", 32);
    if (shuffle()) {
        send("status cd mode", &answer, 32);
        // In shuffle each track plays alone, so a stopped device means the track ended. Preview
        // moves on 5000 ms into the track.
        if (answer.contains("stopped") || (preview() && q - currentRange_.start > 5000)) {
            CDNext();
            return;
        }
    } else {
        // Follows the device across track boundaries of continuous play, updating currentRange_
        // for the slider and time label.
        if (trackTable_.count(deviceTrack)) makeCurrent(deviceTrack);
        // Preview in order moves on after 5250 ms, and stops after the last track unless repeat is
        // on.
        if (preview() && q - currentRange_.start > 5250) {
            if (current_ == trackCount_ && !repeat()) {
                CDStop();
            } else {
                CDNext();
            }
            return;
        }
        // Reaching the disc length ends continuous play; with repeat it restarts at the first
        // audio track.
        if (q >= discLength_) {
            if (repeat()) {
                makeCurrent(firstAudio_);
                send(QStringLiteral("play cd from %1").arg(currentRange_.start));
            } else {
                CDStop();
            }
            return;
        }
    }
    auto* playingLabel = window_.control<QLabel>("lblPlaying");
    // The label's tag holds the track last shown, so colours and text change only on a new track.
    // CDStop resets the tag to "0".
    const int shown = tagOf(playingLabel).toInt();
    if (current_ != shown) {
        if (shown >= 1 && shown <= kTrackButtons) setTextColour(trackButton(shown), kTrackText);
        if (current_ >= 1 && current_ <= kTrackButtons)
            setTextColour(trackButton(current_), kCurrentTrackText);
        setTagOf(playingLabel, QString::number(current_));
        playingLabel->setText(QStringLiteral("Track %1").arg(current_));
    }
    // While playback reports dragging, the slider and time label are left as they are.
    if (playback_.dragging()) return;
    // For a track from 2000 to 181999 at position 10000, remaining mode shows "-2:52" and elapsed
    // mode shows "0:08".
    const QString text = playback_.remainingMode() ? "-" + FormatTime(currentRange_.end - q)
                                                   : FormatTime(q - currentRange_.start);
    auto* slider = window_.control<HlvSlider>("Slider");
    // The slider covers the track in milliseconds from its start, clamped to 0 before it.
    const int max = currentRange_.end - currentRange_.start;
    if (slider->Max() != max) slider->setMax(max);
    slider->setValue(int(std::max<int64_t>(q - currentRange_.start, 0)));
    window_.control<QLabel>("lblTime")->setText(text);
}

void CdPlayer::animate() {
    auto* picture = window_.control<ImageArea>("imgCDPlay");
    // An empty tag reads as 0, so frames cycle 1, 2, 3 from the first tick.
    const int frame = picture->tag().toInt() % 3 + 1;
    picture->setTag(QString::number(frame));
    picture->setPicture(kCdStill + frame);
}

void CdPlayer::play() {
    // Nothing plays until presentTick has found a disc.
    if (present_) CDPlay();
}

void CdPlayer::pause() {
    send("pause cd");
    // current_ and currentRange_ are kept, so CDPlay later resumes with a bare play.
    paused_ = true;
    playing_ = false;
    window_.control("imgPause")->hide();
    tmrCDPlay_.stop();
    tmrCDStatus_.stop();
    window_.control<ImageArea>("imgPlayStatus")->setPicture(kStatusPaused);
}

void CdPlayer::stop() {
    CDStop();
}

void CdPlayer::eject() {
    CDStop();
    QCoreApplication::processEvents();
    // Forgets the disc so presentTick rereads whatever is inserted next.
    present_ = false;
    discLength_ = 0;
    send("set cd door open");
}

void CdPlayer::previous() {
    if (present_ && playing_) CDPrevious();
}

void CdPlayer::next() {
    if (present_ && playing_) CDNext();
}

void CdPlayer::shuffleTurnedOn() {
    if (!present_) return;
    CDStop();
    // Restarts playback so CDPlay builds a fresh shuffled order.
    CDPlay();
}

void CdPlayer::seekPressed(bool forward) {
    if (!playing_) return;
    send("pause cd");
    paused_ = true;
    seeking_ = true;
    // The seek timer's tag carries the direction and an INIT marker for seekTick.
    setTagOf(&playback_.tmrSeek(), forward ? "+INIT" : "-INIT");
    playback_.tmrSeek().start();
}

void CdPlayer::seekTick() {
    const QString tag = tagOf(&playback_.tmrSeek());
    if (tag.isEmpty()) return;
    const bool forward = tag.startsWith('+');
    if (tag.endsWith("INIT")) {
        // The first tick records the starting position and drops the marker, keeping only the
        // sign.
        seekStart_ = seekTarget_ = int32_t(ask("status cd position", 32));
        setTagOf(&playback_.tmrSeek(), tag.left(1));
        statusTick();
        return;
    }
    const int32_t distance = forward ? seekTarget_ - seekStart_ : seekStart_ - seekTarget_;
    // The step grows with distance travelled: 1000 up to 10 s, 2000 up to 30 s, then 4000. After
    // 12 s forward, each tick moves 2000.
    const int32_t step = distance > 30000 ? 4000 : distance > 10000 ? 2000 : 1000;
    seekTarget_ += forward ? step : -step;
    // A target the device rejects as out of range falls back to the first audio track's start.
    if (send(QStringLiteral("seek cd to %1").arg(seekTarget_)) == vexa::mci::kOutOfRange) {
        send(QStringLiteral("seek cd to %1").arg(trackTable_[firstAudio_].start));
    }
    statusTick();
}

void CdPlayer::seekReleased() {
    // Only a release ending a seek that began during play resumes playback.
    if (!seeking_) return;
    seeking_ = false;
    send("play cd");
    paused_ = false;
}

void CdPlayer::sliderReleased() {
    const bool wasPaused = paused_;
    // The slider value is an offset within the current track, so the target is that track's start
    // plus the value.
    const int target = currentRange_.start + window_.control<HlvSlider>("Slider")->Value();
    send("pause cd");
    send(QStringLiteral("seek cd to %1").arg(target));
    send(QStringLiteral("Seek cd to %1").arg(target));
    // Playback resumes only if it was not paused before the drag.
    if (!wasPaused) send("play cd");
}

bool CdPlayer::eventFilter(QObject* watched, QEvent* event) {
    // Only double clicks on a track button whose track is in the table are consumed; all other
    // events pass on.
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    for (int t = 1; t <= kTrackButtons; ++t) {
        if (watched == trackButton(t) && trackTable_.count(t)) {
            playTrackAlone(t);
            return true;
        }
    }
    return false;
}

}  // namespace lumetra
