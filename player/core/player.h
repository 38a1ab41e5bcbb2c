// The player from process start to its end: the single instance and the hand-over of a second
// start's command line, the splash, the engine and the recorder choice, the main window's load
// with its settings, the command-line switches, the main window's messages, and closing with
// everything saved.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/power/power.h"
#include "platform/winmsg/winmsg.h"
#include "player/core/lists.h"
#include "player/core/player_state.h"
#include "player/playback/shell/main_window.h"

class QSocketNotifier;

namespace lumetra {

class Sound;

// The message of the hand-over: WM_USER with wParam 1 and the command line as the atom.
inline constexpr int32_t kHandOverParam = 1;
inline constexpr uint32_t kWmPowerBroadcast = 0x0218;
inline constexpr int32_t kBroadcastQueryDeny = 0x424D5144;

// A second copy hands its command line to the running copy's window (found by its caption),
// restoring and raising it. Answers true when a running copy was found: this copy then ends.
bool handOverToRunningCopy(const QString& commandLine);

// The answer of the main window to a power broadcast: suspend and standby queries are refused
// while the status image's tag is "record".
int32_t powerBroadcastAnswer(int32_t event, const QString& statusTag);

// The Windows 95/98 device node of the recorder on this drive letter, "Enum\" followed by its
// hardware key: the first SCSI node whose drive letter matches, else the last SCSI node; empty
// when there is none (as on NT).
std::string recorderDeviceKey(char letter);

class Player : public QObject {
    Q_OBJECT
  public:
    explicit Player(QString commandLine, ListDialogs dialogs = {});
    ~Player() override;

    // The start-up routine from the splash to the shown main window.
    void start();
    // Closing by the menu, the close image and the exit keys.
    void ExitApplication();
    // Unloading the main window: saves the play list and the window's settings, ends the engine.
    void unload();

    MainWindow& window() { return *window_; }
    PlayerLists& lists() { return *lists_; }
    PlayerState& state() { return state_; }
    Sound& sound() { return *sound_; }
    // The program's directory (a Windows path ending with "\").
    static QString programDirectory();

    // Carries out a command line; atStartup chooses the start-up variant of the switches.
    // Answers false when a "-p " or "-a " file is not usable.
    bool execute(const QString& commandLine, bool atStartup);

  signals:
    void finished();

  private:
    void setUpRecording();
    void startEngine();
    void findRecorders();
    void chooseRecorder();
    void lookUpDeviceNode();
    void loadMainWindow();
    void applyWindowSettings();
    void saveWindowSettings();
    bool addFileFromCommand(const QString& path, bool play, bool atStartup);
    void playCdFromCommand(QChar driveLetter, bool atStartup);
    void installWindowProc();
    void removeWindowProc();
    int32_t windowProc(const vexa::winmsg::Message& message);
    void appendTransportLabel(const char* text);

    QString commandLine_;
    PlayerState state_;
    std::unique_ptr<MainWindow> window_;
    PlayerLists* lists_ = nullptr;
    std::unique_ptr<Sound> sound_;
    QPointer<Splash> splash_;
    vexa::winmsg::WindowId windowProcId_ = 0;
    std::unique_ptr<QSocketNotifier> messages_;
    vexa::power::SleepInhibitor inhibitor_;
    bool unloaded_ = false;
};

}  // namespace lumetra
