// The CD player: in CD mode the window plays the audio tracks of the disc in one drive through
// the MCI "cdaudio" device (alias "cd", milliseconds from the start of the disc), finds the
// disc and its kind with a polling timer, keeps a table of track positions, shows up to 16
// track buttons, and reuses the play, pause, stop, previous, next, seek, shuffle, repeat and
// preview controls of file playback.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>

#include "player/playback/sound/playback.h"

class QLabel;

namespace lumetra {

class MainWindow;
class PlayerLists;
class Volume;

// Milliseconds as "m:ss", the seconds rounded half to even, "-" before negative values.
QString FormatTime(int64_t milliseconds);

class CdPlayer : public QObject, public CdButtons {
    Q_OBJECT
  public:
    static constexpr int kTrackButtons = 16;

    CdPlayer(MainWindow& window, Playback& playback, Volume& volume, PlayerLists& lists);
    ~CdPlayer() override;

    // Drive code 0: the stored default drive; 1: the system's default device; 2 or more: the
    // character code of a drive letter.
    void EnterCDMode(int driveCode);
    void EnterFileMode();
    // After the drive was chosen in Preferences (first character: the letter).
    void OpenCDDevice();
    void setDriveChanged(const QString& drive);

    void CDPlay();
    void CDStop();
    void CDNext();
    void CDPrevious();
    void ShuffleCDTracks();
    void playTrackAlone(int track);

    bool discPresent() const { return present_; }
    int firstAudioTrack() const { return firstAudio_; }
    int trackCount() const { return trackCount_; }
    int64_t discLength() const { return discLength_; }
    int currentTrack() const { return current_; }
    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    QTimer& tmrCDPresent() { return tmrCDPresent_; }
    QTimer& tmrCDStatus() { return tmrCDStatus_; }
    QTimer& tmrCDPlay() { return tmrCDPlay_; }
    void presentTick();
    void statusTick();

    // The buttons in CD mode.
    void play() override;
    void pause() override;
    void stop() override;
    void eject() override;
    void previous() override;
    void next() override;
    void seekPressed(bool forward) override;
    void seekTick() override;
    void seekReleased() override;
    void sliderReleased() override;
    void shuffleTurnedOn() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Range {
        int32_t start = 0;
        int32_t end = 0;
    };
    uint32_t send(const QString& command, QString* answer = nullptr, int bufferSize = 128);
    int64_t ask(const QString& command, int bufferSize = 128);
    uint32_t openDevice(QString letter, bool inUseIsAnError);
    void showNoDisc();
    void hideTrackButtons();
    QLabel* trackButton(int track) const;
    void makeCurrent(int track);
    void playRange(int first, int last);
    void animate();
    bool shuffle() const { return playback_.shuffle(); }
    bool repeat() const { return playback_.repeat(); }
    bool preview() const { return playback_.preview(); }

    MainWindow& window_;
    Playback& playback_;
    Volume& volume_;
    PlayerLists& lists_;
    QTimer tmrCDPresent_;
    QTimer tmrCDStatus_;
    QTimer tmrCDPlay_;
    bool present_ = false;
    int firstAudio_ = 0;
    int trackCount_ = 0;
    int64_t discLength_ = 0;
    std::map<int, Range> trackTable_;
    int current_ = 0;
    Range currentRange_;
    bool playing_ = false;
    bool paused_ = false;
    int32_t seekStart_ = 0;
    int32_t seekTarget_ = 0;
    bool seeking_ = false;
    bool driveChanged_ = false;
    QString chosenDrive_;
};

}  // namespace lumetra
