/*
 * Drives file playback from the transport buttons, the position slider and the playlist, and hands
 * every button to cd_ in CD mode. PlayFile is the one way a file starts: it opens the file, starts
 * the kit's wave output and marks the playlist row, and PlayNext, PlayPrevious and playPressed
 * choose which 1-based row to pass it. Three string tags carry shared state: the wave output's tag
 * ("ignore", "stop" or empty) tells outputStopped why output stopped; the window's "wait" tag
 * blocks nested PlayNext calls and pauses the 500 ms position tick; and the seek timer's tag holds
 * the seek direction and starting position. In shuffle mode shuffleOrder_ lists the playback order
 * of rows from slot 1, with slot 0 unused.
 */
#include "player/playback/sound/playback.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "controls/include/hlvcontrols/slider.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "player/core/lists.h"
#include "player/core/player_state.h"
#include "player/core/settings.h"
#include "player/playback/kit/helper.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"
#include "player/playback/sound/sound_kit.h"
#include "player/playback/sound/volume.h"

namespace lumetra {
namespace {

// With scan (preview) on, a track is cut off once the position reaches this many milliseconds.
constexpr int kPreviewMs = 5251;
// Minimum time between two slider seeks, checked by seekGapPassed.
constexpr int kSeekGapMs = 250;
// A failed slider seek is retried up to this many times, each 100 ms further on.
constexpr int kSeekRetries = 10;
const QColor kPlayingText(0, 192, 0);
const QColor kPlainText(Qt::white);

// Selected by the stored "Buffers" index; buffersFor(6), for example, gives 30 buffers of 4096.
constexpr BufferSetting kBuffers[] = {{2048, 10}, {2048, 15}, {2048, 20}, {2048, 30},
                                      {2048, 40}, {2048, 50}, {4096, 30}, {4096, 40},
                                      {4096, 50}, {8192, 30}, {8192, 40}};

// Ties a toggle button to the bool member it flips and the picture shown while the flag is on.
struct Flag {
    const char* button;
    bool Playback::*member;
    int litPicture;
};

void info(const QString& text, const QString& title) {
    vexa::ui::messageBox(text.toStdString(), title.toStdString(), vexa::ui::kMbIconInformation);
}

// A path that cannot be turned into a host path counts as missing, and the error_code overload
// keeps filesystem errors from throwing.
bool fileExists(const QString& path) {
    const auto host = vexa::fs::toHost(path.toStdString());
    std::error_code error;
    return host && std::filesystem::exists(*host, error);
}

// The hourglass while an action runs.
struct WaitCursor {
    // Set and restored as a pair, so every return path from a scope holding one drops the cursor.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Indexes past the table's eleven entries give nullopt, so the output keeps its current buffers.
std::optional<BufferSetting> buffersFor(uint32_t stored) {
    if (stored >= std::size(kBuffers)) return std::nullopt;
    return kBuffers[stored];
}

// Text wider than 66% of the label, for example 198 pixels of a 300-pixel label, is cut with an
// ellipsis and shown whole in the tooltip; text that fits clears any earlier tooltip.
void FitCaption(QLabel* label, const QString& text) {
    const QFontMetrics metrics(label->window()->font());
    const int room = int(label->width() * 0.66);
    const bool fits = metrics.horizontalAdvance(text) <= room;
    label->setText(fits ? text : metrics.elidedText(text, Qt::ElideRight, room));
    label->setToolTip(fits ? QString() : text);
}

// The dialog counts down a second at a time and removes the file on its own when time runs out;
// Remove also removes, Cancel keeps.
IncompatibleFileDialog::IncompatibleFileDialog(const QString& path, QWidget* parent)
    : QDialog(parent), removeButton_(new QPushButton(this)) {
    setObjectName("frmIncompFile");
    setWindowTitle("Incompatible File");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The file:", this));
    layout->addWidget(new QLabel(path, this));
    layout->addWidget(
        new QLabel("cannot be played by this application. Do you want to remove it "
                   "from the playlist?\"",
                   this));
    auto* cancel = new QPushButton("Cancel", this);
    removeButton_->setDefault(true);
    layout->addWidget(removeButton_);
    layout->addWidget(cancel);
    connect(removeButton_, &QPushButton::clicked, this, [this] {
        remove_ = true;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &IncompatibleFileDialog::tick);
    countdown_.start();
    // Calling tick at once takes the first second off and puts the countdown text on the Remove
    // button before the first timeout.
    tick();
}

void IncompatibleFileDialog::tick() {
    leftMs_ -= 1000;
    // When the countdown reaches zero the dialog answers as if Remove had been pressed.
    if (leftMs_ <= 0) {
        remove_ = true;
        countdown_.stop();
        accept();
        return;
    }
    removeButton_->setText(QStringLiteral("Remove (%1 sec. to accept)").arg(leftMs_ / 1000));
}

Playback::Playback(MainWindow& window, PlayerLists& lists, SoundKit& kit, Volume& volume,
                   const PlayerState& state)
    : window_(window), lists_(lists), kit_(kit), volume_(volume), state_(state) {
    // The default asks with the modal countdown dialog; PlayFile only sees the yes/no answer, so
    // the hook can be replaced.
    askRemove = [this](const QString& path) {
        IncompatibleFileDialog dialog(path, &window_);
        dialog.exec();
        return dialog.removeChosen();
    };
    timer_.setInterval(500);
    tmrSeek_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &Playback::tick);
    connect(&tmrSeek_, &QTimer::timeout, this, &Playback::seekTick);
    connect(&kit_.WaveOut, &kit::WaveOut::stopped, this, &Playback::outputStopped);
    connect(window_.control<PushButton>("imgPlay"), &PushButton::activated, this,
            &Playback::playPressed);
    connect(window_.control<PushButton>("imgPause"), &PushButton::activated, this,
            &Playback::pausePressed);
    connect(window_.control<PushButton>("imgStop"), &PushButton::activated, this,
            &Playback::stopPressed);
    connect(window_.control<PushButton>("imgEject"), &PushButton::activated, this,
            &Playback::ejectPressed);
    connect(window_.control<PushButton>("imgPrev"), &ImageArea::released, this,
            [this](Qt::MouseButton, bool inside) { previousReleased(inside); });
    connect(window_.control<PushButton>("imgNext"), &ImageArea::released, this,
            [this](Qt::MouseButton, bool inside) { nextReleased(inside); });
    for (const char* name : {"imgScan", "imgRpt", "imgRnd"}) {
        // A toggle flips only when the button is released over itself.
        connect(area(name), &ImageArea::released, this, [this, name](Qt::MouseButton, bool inside) {
            if (inside) toggleFlag(name);
        });
    }
    connect(area("imgSeekUp"), &ImageArea::pressed, this, [this] { seekPressed(true); });
    connect(area("imgSeekDown"), &ImageArea::pressed, this, [this] { seekPressed(false); });
    connect(area("imgSeekUp"), &ImageArea::released, this, &Playback::seekReleased);
    connect(area("imgSeekDown"), &ImageArea::released, this, &Playback::seekReleased);
    // A drag only moves the slider and the time text; seeking waits for MouseUp, and dragging_
    // keeps tick from moving the slider back meanwhile.
    connect(slider(), &HlvSlider::Scroll, this, [this] {
        dragging_ = true;
        showTime(slider()->Value(), slider()->Max());
    });
    connect(slider(), &HlvSlider::MouseUp, this, &Playback::sliderReleased);
    if (auto* time = window_.control<QLabel>("lblTime")) time->installEventFilter(this);
    // The playlist code reaches playback only through these hooks.
    lists_.playFile = [this](const QString& key) { PlayFile(key); };
    lists_.stopPlayback = [this] { StopPlayback(); };
    lists_.playingKey = [this] { return keyAt(playingIndex()); };
}

void Playback::loadSettings() {
    const auto stored = settings::readDword("Buffers");
    // A missing value or an out-of-range index leaves the output's buffers as they are.
    if (!stored) return;
    if (const auto buffers = buffersFor(*stored))
        kit_.WaveOut.setBuffers(buffers->size, buffers->count);
}

HlvSlider* Playback::slider() const {
    return window_.control<HlvSlider>("Slider");
}

ImageArea* Playback::area(const char* name) const {
    return window_.control<ImageArea>(name);
}

QTreeWidget* Playback::playList() const {
    return lists_.playList();
}

// Returns the 1-based row whose small-icon role holds 1, the mark set by markPlaying, or 0 when no
// row is marked.
int Playback::playingIndex() const {
    for (int i = 0; i < playList()->topLevelItemCount(); ++i) {
        if (playList()->topLevelItem(i)->data(0, kSmallIconRole).toInt() == 1) return i + 1;
    }
    return 0;
}

QString Playback::keyAt(int index) const {
    // Rows are 1-based; 0 or a row past the end gives an empty key.
    QTreeWidgetItem* item = index >= 1 ? playList()->topLevelItem(index - 1) : nullptr;
    return item ? item->data(0, kKeyRole).toString() : QString();
}

bool Playback::outputBits(uint32_t bits) const {
    return (kit_.WaveOut.state() & bits) != 0;
}

void Playback::setStatusPicture(int number) {
    area("imgPlayStatus")->setPicture(number);
}

void Playback::markPlaying(int index) {
    // The index is 1-based, and a row past the end is ignored.
    QTreeWidgetItem* item = playList()->topLevelItem(index - 1);
    if (!item) return;
    item->setData(0, kSmallIconRole, 1);
    item->setIcon(0, QIcon(Skin::picture(SkinPicture::ListIconPlaying)));
    item->setForeground(0, kPlayingText);
    item->setForeground(1, kPlayingText);
    playList()->scrollToItem(item);
}

// The file's name, rate, sample width and channels on the display.
void Playback::showFormat() {
    const kit::AudioFormat format = kit_.AudioFile.format();
    const QString path = QString::fromStdString(kit_.AudioFile.fileName());
    auto* playing = window_.control<QLabel>("lblPlaying");
    FitCaption(playing, QString::fromStdString(kit::fileName(path.toStdString())));
    playing->setToolTip(path);
    window_.control<QLabel>("lblFrequency")
        ->setText(QString::number(format.sampleRate / 1000.0) + " KHz");
    window_.control<QLabel>("lblBitRate")->setText(QString::number(format.bitsPerSample) + " bit");
    auto* left = area("imgSpkLeft");
    auto* right = area("imgSpkRight");
    left->setNamedPicture(SkinPicture::LeftChannelOn);
    right->setNamedPicture(SkinPicture::RightChannelOn);
    // Channel counts other than 1 or 2 hide both speaker pictures.
    const char* tip = format.channels == 1 ? "Mono" : "Stereo";
    left->setToolTip(tip);
    right->setToolTip(tip);
    left->setVisible(format.channels == 1 || format.channels == 2);
    right->setVisible(format.channels == 2);
}

// Returns the 1-based row that started playing, or 0. The key doubles as the file path, and when
// the key is not in the list the row starts one past the end.
int Playback::PlayFile(const QString& key) {
    if (!volume_.mixerOpen()) {
        info(
            "Unable to play audio files because this system\ndoes not have any mixer output device "
            "drivers installed.",
            "Cannot Play Audio File");
        return 0;
    }
    int i = playList()->topLevelItemCount() + 1;
    for (int k = 1; k <= playList()->topLevelItemCount(); ++k) {
        // With duplicate keys the last matching row wins.
        if (keyAt(k) == key) i = k;
    }
    QString path = key;
    // A second damaged file in one call ends the attempt, so a run of damaged files cannot loop
    // through the whole list.
    bool damagedOnce = false;
    // Used for every error that should end playback rather than move to another file.
    const auto giveUp = [this] {
        kit_.AudioFile.close();
        StopPlayback();
        return 0;
    };
    for (;;) {
        // A missing file ends the call at once, with no offer to remove it from the list.
        if (!fileExists(path)) {
            info(QStringLiteral(
                     "%1 cannot play the audio file:\n%2\n\nIt has been either moved or deleted.")
                     .arg(kApplicationTitle, path),
                 kApplicationTitle);
            return 0;
        }
        const kit::KitError opened = kit_.AudioFile.setFileName(path.trimmed().toStdString());
        // A file the reader refuses, or whose output does not open or start, falls through to
        // the question below.
        if (opened.number != kit::kCannotPlay && kit_.AudioFile.playLength() != 0) {
            slider()->setMax(int(kit_.AudioFile.playLength()));
            kit_.AudioFile.setPosition(0);
            area("imgPause")->show();
            slider()->setEnabledState(true);
            setStatusPicture(kStatusPlaying);
            markPlaying(i);
            lists_.UpdateListState(1);
            showFormat();
            kit_.WaveOut.open();
            // If the output never reports open, or after starting never reports playing, control
            // falls through to the removal question.
            if (waitForState(kit_.WaveOut, [](uint32_t s) { return s & kit::WaveOut::kOpen; })) {
                const kit::KitError error = kit_.WaveOut.start();
                const QString name = QString::fromStdString(kit::fileName(path.toStdString()));
                if (error.number == kit::kFileNotFound) {
                    info(
                        "This file cannot be found. It is possible that it has been moved\nsince "
                        "it was "
                        "added to the playlist.",
                        "Cannot find " + name);
                    return giveUp();
                }
                if (error.number == kit::kCannotPlay) {
                    info("This file appears to be damaged and cannot be played.",
                         "Error reading " + name);
                    StopPlayback();
                    if (damagedOnce) return giveUp();
                    damagedOnce = true;
                    // A damaged file moves on to the next row without asking to remove it.
                    ++i;
                    if (i > playList()->topLevelItemCount()) return giveUp();
                    path = keyAt(i);
                    continue;
                }
                if (error) {
                    info(QStringLiteral(
                             "An error occurred while trying to play the selected file.\nError: "
                             "%1 - %2")
                             .arg(error.number)
                             .arg(QString::fromStdString(error.description)),
                         kApplicationTitle);
                    return giveUp();
                }
                if (waitForState(kit_.WaveOut,
                                 [](uint32_t s) { return s & kit::WaveOut::kPlaying; })) {
                    timer_.start();
                    return i;
                }
                StopPlayback();
            }
        }
        // The file cannot be played: the user may drop it from the list.
        const bool removed = askRemove(path);
        // After a removal row i already holds the next file, so i only advances when the file
        // stays.
        if (removed) {
            delete playList()->takeTopLevelItem(i - 1);
            lists_.UpdateListState(1);
        } else {
            ++i;
        }
        // Runs with i still naming the removed row. Example: order {0, 3, 1, 2} with row 1 removed
        // becomes {0, 2, 1}.
        if (removed && shuffle_) repairShuffleOrder(i);
        if (i > playList()->topLevelItemCount()) {
            StopPlayback();
            return 0;
        }
        path = keyAt(i);
    }
}

// The removed item's slot goes and every later index moves one down.
void Playback::repairShuffleOrder(int removed) {
    // The search starts at slot 1 because slot 0 is unused and holds 0.
    auto slot = std::find(shuffleOrder_.begin() + 1, shuffleOrder_.end(), int16_t(removed));
    if (slot != shuffleOrder_.end()) shuffleOrder_.erase(slot);
    // Sizing to the new row count plus one keeps slot 0 as well.
    shuffleOrder_.resize(size_t(playList()->topLevelItemCount()) + 1);
    for (size_t k = 1; k < shuffleOrder_.size(); ++k) {
        if (shuffleOrder_[k] >= removed) --shuffleOrder_[k];
    }
}

void Playback::StopPlayback() {
    timer_.stop();
    if (outputBits(kit::WaveOut::kPlaying | kit::WaveOut::kPaused)) {
        // The "ignore" tag keeps outputStopped from treating this stop as the end of a track.
        kit_.WaveOut.setTag("ignore");
        kit_.WaveOut.stop();
        waitForState(kit_.WaveOut, [](uint32_t s) { return !(s & kit::WaveOut::kPlaying); });
    }
    auto* playing = window_.control<QLabel>("lblPlaying");
    playing->clear();
    playing->setToolTip(QString());
    window_.control<QLabel>("lblBitRate")->clear();
    window_.control<QLabel>("lblFrequency")->clear();
    area("imgSpkLeft")->hide();
    area("imgSpkRight")->hide();
    area("imgPlay")->show();
    area("imgPause")->hide();
    window_.control<QLabel>("lblTime")->setText("0:00");
    lists_.ResetPlayList();
    setStatusPicture(kStatusStopped);
    slider()->setValue(0);
    slider()->setEnabledState(false);
    kit_.WaveOut.close();
    kit_.WaveOut.release();
    kit_.Spectrum->reset();
    kit_.Scope->reset();
    kit_.EQ.reset();
    // Playback state is only torn down after the output reports closed, so the file is closed
    // last.
    waitForState(kit_.WaveOut, [](uint32_t s) { return s & kit::WaveOut::kClosed; });
    GoEvents(250);
    kit_.AudioFile.close();
}

int Playback::PlayNext() {
    // The window's "wait" tag makes nested calls, such as one from an output stop during a switch,
    // return 0 at once.
    if (tagOf(&window_) == "wait") return 0;
    setTagOf(&window_, "wait");
    WaitCursor hourglass;
    struct Clear {
        MainWindow& window;
        ~Clear() { setTagOf(&window, QString()); }
    } clear{window_};
    const int c = playingIndex();
    if (c == 0) return 0;
    const int count = playList()->topLevelItemCount();
    if (shuffle_) {
        // The order is rebuilt when its slots no longer match the row count, for example after
        // rows were added.
        if (int(shuffleOrder_.size()) - 1 != count) buildShuffleOrder();
        const auto slot = std::find(shuffleOrder_.begin(), shuffleOrder_.end(), int16_t(c));
        // p is the current row's slot. With 3 rows and order {0, 2, 3, 1}, row 3 sits in slot 2
        // and row 1 plays next; row 1 sits in slot 3, the last slot. A row not in the order gives
        // p = 4, also treated as the end.
        const int p = int(slot - shuffleOrder_.begin());
        if (p >= count) {
            StopPlayback();
            if (!repeat_) return 0;
            buildShuffleOrder();
            return PlayFile(keyAt(1));
        }
        StopPlayback();
        GoEvents(100);
        // The next row is the one in the slot after the current one.
        return PlayFile(keyAt(shuffleOrder_[size_t(p) + 1]));
    }
    StopPlayback();
    if (c < count) return PlayFile(keyAt(c + 1));
    return repeat_ ? PlayFile(keyAt(1)) : 0;
}

int Playback::PlayPrevious() {
    const int c = playingIndex();
    // Going back is not offered in shuffle mode, and returns 0 when nothing is playing.
    if (c == 0 || shuffle_) return 0;
    if (c > 1) {
        StopPlayback();
        return PlayFile(keyAt(c - 1)) ? c - 1 : 0;
    }
    // From the first row, only repeat wraps to the last row.
    if (!repeat_) return 0;
    StopPlayback();
    const int last = playList()->topLevelItemCount();
    PlayFile(keyAt(last));
    return last;
}

void Playback::buildShuffleOrder() {
    const int n = playList()->topLevelItemCount();
    // Slot 0 stays 0; slots 1..n receive a permutation of 1..n.
    shuffleOrder_.assign(size_t(n) + 1, 0);
    shuffleSlots(1, n);
}

// Each slot draws from 0..last until it finds a value in first..last not drawn yet.
void Playback::shuffleSlots(int first, int last) {
    // The generator is seeded from the current time in milliseconds.
    QRandomGenerator random(uint32_t(QDateTime::currentMSecsSinceEpoch()));
    // The order grows to hold slot last, and the reset below leaves slots before first as they
    // were.
    if (shuffleOrder_.size() < size_t(last) + 1) shuffleOrder_.resize(size_t(last) + 1, 0);
    for (int k = first; k <= last; ++k) shuffleOrder_[size_t(k)] = 0;
    for (int k = first; k <= last; ++k) {
        int16_t r;
        do {
            r = int16_t(random.bounded(last + 1));
        } while (r < first || std::find(shuffleOrder_.begin() + first, shuffleOrder_.begin() + k,
                                        r) != shuffleOrder_.begin() + k);
        shuffleOrder_[size_t(k)] = r;
    }
}

void Playback::playPressed() {
    if (window_.cdMode()) {
        if (cd_) cd_->play();
        return;
    }
    if (playList()->topLevelItemCount() == 0) {
        lists_.AddFilesToPlayList();
        return;
    }
    bool started = false;
    // A paused output resumes instead of starting a file again.
    if (outputBits(kit::WaveOut::kPaused)) {
        kit_.WaveOut.restart();
        waitForState(kit_.WaveOut, [](uint32_t s) { return !(s & kit::WaveOut::kPaused); });
        setStatusPicture(kStatusPlaying);
        started = true;
    } else if (shuffle_) {
        buildShuffleOrder();
        // Shuffle play begins at slot 1 of a fresh order.
        started = PlayFile(keyAt(shuffleOrder_[1])) != 0;
    } else {
        started = PlayFile(keyAt(1)) != 0;
        lists_.UpdateListState(1);
        playList()->setFocus();
    }
    if (started) area("imgPause")->show();
}

void Playback::pausePressed() {
    if (window_.cdMode()) {
        if (cd_) cd_->pause();
        return;
    }
    // Pause toggles: pressing it while paused resumes.
    if (outputBits(kit::WaveOut::kPaused)) {
        kit_.WaveOut.restart();
        waitForState(kit_.WaveOut, [](uint32_t s) { return !(s & kit::WaveOut::kPaused); });
        setStatusPicture(kStatusPlaying);
    } else {
        kit_.WaveOut.pause();
        waitForState(kit_.WaveOut, [](uint32_t s) { return s & kit::WaveOut::kPaused; });
        setStatusPicture(kStatusPaused);
    }
    // The pause picture is hidden in both cases.
    area("imgPause")->hide();
}

void Playback::stopPressed() {
    if (window_.cdMode()) {
        if (cd_) cd_->stop();
        return;
    }
    if (area("imgPlayStatus")->tag() == "record") return;  // the recording asks to be aborted
    StopPlayback();
    lists_.UpdateListState(1);
}

void Playback::ejectPressed() {
    if (window_.cdMode()) {
        if (cd_) cd_->eject();
        return;
    }
    lists_.AddFilesToPlayList();
    lists_.UpdateListState(1);
    playList()->setFocus();
}

void Playback::previousReleased(bool inside) {
    auto* button = window_.control<PushButton>("imgPrev");
    // Disabling the button until the switch finishes keeps a second release from starting another
    // switch.
    button->setEnabled(false);
    {
        WaitCursor hourglass;
        if (window_.cdMode()) {
            if (cd_ && !shuffle_) cd_->previous();
        } else {
            PlayPrevious();
        }
    }
    ClearButtonMarks(&window_);
    // The normal face is shown again only if the pointer was released over the button.
    if (inside) button->setPicture(button->faces().normal);
    button->setEnabled(true);
}

void Playback::nextReleased(bool inside) {
    auto* button = window_.control<PushButton>("imgNext");
    button->setEnabled(false);
    {
        WaitCursor hourglass;
        if (window_.cdMode()) {
            if (cd_) cd_->next();
        } else {
            GoEvents(100);
            PlayNext();
        }
    }
    ClearButtonMarks(&window_);
    if (inside) button->setPicture(button->faces().normal);
    button->setEnabled(true);
}

void Playback::toggleFlag(const char* button) {
    // The numbers are the pictures shown while each flag is on.
    static constexpr Flag kFlags[] = {{"imgScan", &Playback::preview_, 71},
                                      {"imgRpt", &Playback::repeat_, 73},
                                      {"imgRnd", &Playback::shuffle_, 75}};
    for (const Flag& flag : kFlags) {
        if (qstrcmp(flag.button, button) != 0) continue;
        bool& on = this->*flag.member;
        on = !on;
        area(button)->setPicture(on ? flag.litPicture : 0);
        // In CD mode the player is told when shuffle turns on.
        if (flag.member == &Playback::shuffle_ && on && window_.cdMode() && cd_)
            cd_->shuffleTurnedOn();
    }
}

bool Playback::remainingMode() const {
    return tagOf(window_.control("lblTime")) == "remaining";
}

bool Playback::eventFilter(QObject* watched, QEvent* event) {
    // Returning false below leaves the release to the label as well.
    if (event->type() == QEvent::MouseButtonRelease && watched == window_.control("lblTime")) {
        timeLabelClicked();
    }
    return false;
}

void Playback::timeLabelClicked() {
    auto* time = window_.control<QLabel>("lblTime");
    const bool remaining = !remainingMode();
    // An empty tag means elapsed time; "remaining" switches to a countdown.
    setTagOf(time, remaining ? "remaining" : "");
    area("imgRemaining")->setVisible(remaining);
    time->setToolTip(remaining ? "Time remaining" : "Elapsed time");
}

void Playback::showTime(int64_t value, int64_t max) {
    const auto text = [](int64_t ms) {
        // Everything from the first dot of the kit's time text is dropped.
        return QString::fromStdString(kit::timeText(ms)).section('.', 0, 0);
    };
    // In remaining mode the text is the time left with a leading minus; for example, value 50000
    // of max 200000 shows the text for 150000 ms.
    window_.control<QLabel>("lblTime")->setText(remainingMode() ? "-" + text(max - value)
                                                                : text(value));
}

void Playback::tick() {
    // Skipped during a track switch or a slider drag, so neither the slider nor the preview cut
    // fights those actions.
    if (tagOf(&window_) == "wait" || dragging_) return;
    const int64_t position = kit_.AudioFile.position();
    // With scan on, the next track starts once 5251 ms have played.
    if (position >= kPreviewMs && preview_) {
        PlayNext();
        return;
    }
    slider()->setValue(int(position));
    showTime(slider()->Value(), slider()->Max());
}

bool Playback::seekGapPassed() const {
    return QDateTime::currentMSecsSinceEpoch() >= nextSeekTime_;
}

void Playback::startSeekGap() {
    nextSeekTime_ = QDateTime::currentMSecsSinceEpoch() + kSeekGapMs;
}

void Playback::sliderReleased() {
    // A release within 250 ms of the last seek ends the drag without seeking.
    if (!seekGapPassed()) {
        dragging_ = false;
        return;
    }
    slider()->setEnabledState(false);
    // The "stop" tag makes an output stop during the seek end playback instead of moving to the
    // next track.
    kit_.WaveOut.setTag("stop");
    if (window_.cdMode()) {
        if (cd_) cd_->sliderReleased();
    } else {
        kit_.WaveOut.pause();
        waitForState(kit_.WaveOut, [](uint32_t s) { return s & kit::WaveOut::kPaused; });
        kit::KitError error = kit_.AudioFile.setPosition(slider()->Value());
        // Each retry moves 100 ms on, while still 100 ms before the end. Example: a failed seek to
        // 60000 tries 60100, 60200 and so on up to 61000.
        for (int retry = 0;
             error && retry < kSeekRetries && slider()->Value() + 100 < kit_.AudioFile.duration();
             ++retry) {
            GoEvents(50);
            slider()->setValue(slider()->Value() + 100);
            error = kit_.AudioFile.setPosition(slider()->Value());
        }
        if (error) {
            info(QStringLiteral("An error occurred while seeking. \n\nError number: (%1) hex")
                     .arg(QString::number(uint32_t(error.number), 16).toUpper()),
                 kApplicationTitle);
            StopPlayback();
        }
        kit_.WaveOut.restart();
        waitForState(kit_.WaveOut, [](uint32_t s) { return !(s & kit::WaveOut::kPaused); });
    }
    dragging_ = false;
    kit_.WaveOut.setTag(QString());
    slider()->setEnabledState(true);
    startSeekGap();
}

void Playback::seekPressed(bool forward) {
    // The pressed face for each direction.
    area(forward ? "imgSeekUp" : "imgSeekDown")->setPicture(forward ? 31 : 36);
    if (window_.cdMode()) {
        if (cd_) cd_->seekPressed(forward);
        return;
    }
    if (!outputBits(kit::WaveOut::kPlaying)) return;
    timer_.stop();
    kit_.WaveOut.pause();
    waitForState(kit_.WaveOut, [](uint32_t s) { return s & kit::WaveOut::kPaused; });
    // The tag holds direction and start, for example "+42000" for a forward seek from 42 s.
    setTagOf(&tmrSeek_, (forward ? "+" : "-") + QString::number(kit_.AudioFile.position()));
    tmrSeek_.start();
}

void Playback::seekTick() {
    if (window_.cdMode()) {
        if (cd_) cd_->seekTick();
        return;
    }
    const QString tag = tagOf(&tmrSeek_);
    if (tag.isEmpty()) return;
    const int64_t s = tag.mid(1).toLongLong();
    int64_t v = slider()->Value();
    if (tag.startsWith('+')) {
        // From a start of 42000 the slider moves 500 ms a tick until it reaches 72000, 30 s away,
        // then 2000 ms a tick.
        v += v >= s + 30000 ? 2000 : 500;
    } else {
        v = v <= s - 30000 ? v - 2000 : v - 500;
        // A backward seek stops at 0.
        if (v < 0) v = 0;
    }
    slider()->setValue(int(v));
    showTime(v, slider()->Max());
}

void Playback::seekReleased() {
    area("imgSeekUp")->setPicture(0);
    area("imgSeekDown")->setPicture(0);
    // Clearing the tag makes a seek tick that is already queued do nothing.
    setTagOf(&tmrSeek_, QString());
    tmrSeek_.stop();
    if (window_.cdMode()) {
        if (cd_) cd_->seekReleased();
    } else if (outputBits(kit::WaveOut::kPlaying)) {
        // The position only changes when the button is released, and only while the output reports
        // playing.
        kit_.AudioFile.setPosition(slider()->Value());
        kit_.WaveOut.restart();
        waitForState(kit_.WaveOut, [](uint32_t s) { return !(s & kit::WaveOut::kPaused); });
        timer_.start();
    }
    dragging_ = false;
}

void Playback::outputStopped() {
    const QString tag = kit_.WaveOut.tag();
    // The tag is cleared before acting on it, so it applies to this one stop only.
    kit_.WaveOut.setTag(QString());
    if (tag == "ignore") return;
    if (tag == "stop") {
        StopPlayback();
        return;
    }
    // Any untagged stop is taken as the end of a track: the next file plays, and playback stops if
    // none starts.
    if (!PlayNext()) StopPlayback();
}

}  // namespace lumetra
