// Recording an audio CD from the record list on the current recorder: the Record button's
// sequence of engine calls, the disc checks, the file scan and the capacity check, the test
// and record passes, the progress display, the user's abort, the speed reduction after a
// buffer underrun, every message on these paths, and the window during and after a recording.
// Everything runs on the user-interface thread; the engine writes on its own threads and is
// polled.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "player/core/engine_link.h"
#include "player/core/player_state.h"

class QLabel;

namespace lumetra {

class MainWindow;
class PlayerLists;
class WriteMenus;

// A count of CD sectors as whole seconds (rounded down) in "m:ss".
QString FramesToTime(int64_t sectors);

// Cumulative end positions of the tracks in CD sectors, with the pregaps between them.
std::vector<int64_t> TrackEnds(const std::vector<int32_t>& sectors);
// The question asked when the tracks exceed the disc by `excess` sectors.
std::string capacityMessage(int64_t excess);

// Answers of the Rwpak packet-writing application's window to WM_USER messages.
enum RwpakCommand : int32_t { kRwpakOff = 0, kRwpakOn = 1, kRwpakState = 2 };

class Recording : public QObject {
    Q_OBJECT
  public:
    Recording(MainWindow& window, const PlayerState& state, PlayerLists& lists, WriteMenus& menus);

    // The Record button released inside its bounds.
    void Record();
    // The Stop button released while the status tag is "record" (not in CD mode).
    void stop();
    bool recording() const;
    bool abortRequested() const { return abortRequested_; }

    // The message box; the platform's by default (tests answer through it).
    std::function<int32_t(const std::string& text, const std::string& title, uint32_t type)>
        messageBox;
    // Sees every engine call: its ordinal, its integer arguments and its result, and answers
    // the result the recording goes on with (tests observe calls and inject results).
    std::function<int32_t(int32_t ordinal, const std::vector<int64_t>& arguments, int32_t result)>
        engineFilter;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Next { Go, Retry, Cleanup };
    struct Disc {
        int32_t kind = 0;
        int32_t mediaType = 0;
        int32_t freeBlocks = 0;
    };

    template <class Proc, class... Args>
    int32_t engine(int32_t ordinal, Args... args);
    int32_t ask(const std::string& text, uint32_t type, const std::string& title = {});

    bool switchOffRwpak();
    void switchOnRwpak();
    void run();
    Next findBlankDisc(Disc& disc);
    // Polls the recorder until it is ready or 10 s have passed; nothing when aborted.
    std::optional<bool> waitReady();
    void showDisplayedSpeed(const Disc& disc);
    Next scanFiles();
    Next checkCapacity(const Disc& disc);
    Next writePasses();
    Next writePass(bool testPass);
    int32_t MonitorWrite();
    void showProgress(int32_t done, int32_t total, int32_t speed, const QElapsedTimer& clock,
                      std::optional<qint64>& finishingDeadline);
    Next writeFailed(int32_t code, uint32_t mode);
    void reduceSpeed();
    void stopAnimation();
    void cleanup();
    void setControlsEnabled(bool enabled);
    void setProgressWidth(int width);
    void toggleTimeMode();
    void loadDisc();
    void lockAndEject();
    uint32_t storedMode() const;
    QLabel* label(const char* name) const;

    MainWindow& window_;
    const PlayerState& state_;
    PlayerLists& lists_;
    WriteMenus& menus_;
    QTimer flashMode_;
    QTimer discAnimation_;
    int discFrame_ = 0;

    int32_t session_ = -1;
    bool abortRequested_ = false;
    bool packetWritingDisabled_ = false;
    bool firstPass_ = true;
    std::vector<int32_t> trackKinds_;
    std::vector<int64_t> trackEnds_;
    std::vector<std::string> paths_;
};

template <class Proc, class... Args>
int32_t Recording::engine(int32_t ordinal, Args... args) {
    int32_t result = callEngine<Proc>(ordinal, args...);
    if (!engineFilter) return result;
    std::vector<int64_t> integers;
    (
        [&] {
            if constexpr (std::is_integral_v<Args>) integers.push_back(int64_t(args));
        }(),
        ...);
    return engineFilter(ordinal, integers, result);
}

}  // namespace lumetra
