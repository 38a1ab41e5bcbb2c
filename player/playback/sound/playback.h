// Audio file playback: the play list's files through the kit (play, pause, stop, previous and
// next, the seek buttons, the position slider, the time display, repeat, shuffle and preview,
// the automatic advance and the incompatible-file dialog). In CD mode the same buttons go to
// the CD player's handlers.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class HlvSlider;
class QTreeWidget;

namespace lumetra {

class MainWindow;
class PlayerLists;
struct PlayerState;
struct SoundKit;
class Volume;
class ImageArea;

// The buttons' CD-mode behaviour, provided by the CD player.
class CdButtons {
  public:
    virtual ~CdButtons() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void eject() = 0;
    virtual void previous() = 0;
    virtual void next() = 0;
    virtual void seekPressed(bool forward) = 0;
    virtual void seekTick() = 0;
    virtual void seekReleased() = 0;
    virtual void sliderReleased() = 0;
    virtual void shuffleTurnedOn() = 0;
};

// frmIncompFile: offers to remove a file that cannot be played; the default answer comes by
// itself after ten seconds.
class IncompatibleFileDialog : public QDialog {
    Q_OBJECT
  public:
    IncompatibleFileDialog(const QString& path, QWidget* parent);
    bool removeChosen() const { return remove_; }
    // One tick of the countdown (run once on opening, then every second).
    void tick();
    QPushButton* removeButton() const { return removeButton_; }

  private:
    QPushButton* removeButton_;
    QTimer countdown_;
    int leftMs_ = 11000;
    bool remove_ = false;
};

// The Buffers table: buffer size and count for a stored value; nothing for other values.
struct BufferSetting {
    uint32_t size;
    uint32_t count;
};
std::optional<BufferSetting> buffersFor(uint32_t stored);

// Cuts text that does not fit 66% of the label's width with an ellipsis; the tooltip shows
// the full text when it was cut.
void FitCaption(QLabel* label, const QString& text);

class Playback : public QObject {
    Q_OBJECT
  public:
    Playback(MainWindow& window, PlayerLists& lists, SoundKit& kit, Volume& volume,
             const PlayerState& state);

    // Start-up: "Buffers" sizes the wave output.
    void loadSettings();

    int PlayFile(const QString& key);
    void StopPlayback();
    int PlayNext();
    int PlayPrevious();

    bool shuffle() const { return shuffle_; }
    bool repeat() const { return repeat_; }
    bool preview() const { return preview_; }
    bool remainingMode() const;
    // Slots 0..N; shared with the CD player.
    std::vector<int16_t>& ShuffleOrder() { return shuffleOrder_; }
    void buildShuffleOrder();
    // Draws slots first..last of ShuffleOrder as a permutation of first..last.
    void shuffleSlots(int first, int last);
    void setCdButtons(CdButtons* cd) { cd_ = cd; }

    // Whether the user removes the file; the dialog by default.
    std::function<bool(const QString& path)> askRemove;

    QTimer& Timer() { return timer_; }
    QTimer& tmrSeek() { return tmrSeek_; }
    bool dragging() const { return dragging_; }
    void setDragging(bool on) { dragging_ = on; }
    // The 250 ms gap between slider seeks: a release before it only ends the drag.
    bool seekGapPassed() const;
    void startSeekGap();

    // The button handlers, also reached by the window's keys.
    void playPressed();
    void pausePressed();
    void stopPressed();
    void ejectPressed();
    void previousReleased(bool inside);
    void nextReleased(bool inside);
    void toggleFlag(const char* button);
    void timeLabelClicked();
    void showTime(int64_t value, int64_t max);
    // One tick of tmrSeek.
    void seekTick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HlvSlider* slider() const;
    ImageArea* area(const char* name) const;
    QTreeWidget* playList() const;
    int playingIndex() const;
    QString keyAt(int index) const;
    void markPlaying(int index);
    void showFormat();
    void tick();
    void sliderReleased();
    void seekPressed(bool forward);
    void seekReleased();
    void outputStopped();
    void repairShuffleOrder(int removed);
    void setStatusPicture(int number);
    bool outputBits(uint32_t bits) const;

    MainWindow& window_;
    PlayerLists& lists_;
    SoundKit& kit_;
    Volume& volume_;
    const PlayerState& state_;
    CdButtons* cd_ = nullptr;
    QTimer timer_;
    QTimer tmrSeek_;
    bool shuffle_ = false;
    bool repeat_ = false;
    bool preview_ = false;
    bool dragging_ = false;
    int64_t nextSeekTime_ = 0;
    std::vector<int16_t> shuffleOrder_{0};
};

}  // namespace lumetra
