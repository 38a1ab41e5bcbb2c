/*
 * Burns the record list to a blank disc through the engine. Record gets Rwpak out of the way,
 * claims the unit on the helper, opens a session, disables the window's controls and sets the
 * status tag to "record". run then finds a blank disc, scans the files into paths, track kinds and
 * cumulative track ends, checks capacity, and writes one or two passes. cleanup undoes all of this
 * after every attempt. Stop sets abortRequested_, which the polling steps read while events are
 * processed.
 */
#include "player/core/recording.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeWidget>
#include <cmath>

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "platform/winmsg/winmsg.h"
#include "player/core/decoder_link.h"
#include "player/core/engine_texts.h"
#include "player/core/lists.h"
#include "player/core/settings.h"
#include "player/core/write_menus.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/shell/main_window.h"
#include "player/playback/sound/cd_player.h"
#include "player/playback/sound/playback.h"
#include "player/playback/sound/sound_kit.h"

namespace lumetra {
namespace {

constexpr int32_t kReady = 17;
constexpr int32_t kRunning = 80;
constexpr int32_t kDiscUnusable = 0;
constexpr int32_t kDiscBlank = 187;
constexpr int32_t kMediaCdr = 5;
constexpr int32_t kMediaErasable = 6;
constexpr int32_t kMediaFastErasable = 27;
constexpr int32_t kFlagsRecord = XV_FLAG_DAO | XV_FLAG_CLOSE_DISC;
// These sectors go before each track after the first; at the 75 sectors a second that FramesToTime
// counts, they are two seconds.
constexpr int32_t kPregap = 150;
constexpr int32_t kBufferNodes = 128;
constexpr int kReadyTimeoutMs = 10000;
constexpr int kMonitorMs = 500;
// The bar's full width: 3120 twips at 15 to the pixel, which is 208 pixels.
constexpr int kFullBarPixels = 3120 / 15;
constexpr int kStatusRecording = 53;
constexpr int kStillDisc = 10;
constexpr int kFirstDiscFrame = 11;
constexpr int kDiscFrames = 3;
constexpr int kDiscFrameMs = 750;
constexpr int kFlashMs = 1000;
// Until more than this many sectors are written, showProgress shows no remaining-time estimate.
constexpr int32_t kEarlyProgress = 1700;
// Added to the sectors still to write when the time remaining is estimated.
constexpr int64_t kLeadOutSectors = 7950;
// The finishing time at 1x, divided by the write speed: 26500 ms at 4x.
constexpr int64_t kFinishingMs = 106000;
constexpr char kProgressColour[] = "#41d3e6";
constexpr char kRwpakKey[] = "Software\\Vexa\\Rwpak";
constexpr char kRwpakDefaultClass[] = "RwpakMainWClass";
constexpr char kStartErrorTitle[] = "Error Starting Recording...";

using vexa::ui::kIdOk;
using vexa::ui::kIdYes;
using vexa::ui::kMbIconError;
using vexa::ui::kMbIconInformation;
using vexa::ui::kMbIconQuestion;
using vexa::ui::kMbOkCancel;
using vexa::ui::kMbYesNo;

// Track flags of XvAddTrack by the decoder's file kind.
int32_t trackKindOf(int32_t fileKind) {
    switch (fileKind) {
        case 3:
            return XV_TRACK_MP3;
        case 4:
            return XV_TRACK_WAVE;
        case 5:
            return XV_TRACK_WMA;
        default:
            return XV_TRACK_UNKNOWN_KIND;
    }
}

// A control disabled during a recording: its pictures (0: none changes) and whether its
// state lives in its tag ("disabled" / empty) rather than in its enabled flag.
struct HeldControl {
    const char* name;
    int disabledPicture;
    int normalPicture;
    bool byTag;
};
// Pictures are swapped only for entries with a disabled picture. Names such as "imgVolUp(0)" are
// looked up as written, and a name the window lacks is skipped.
constexpr HeldControl kHeldControls[] = {
    {"imgPrev", 152, 150, false},   {"imgPlay", 103, 101, false},
    {"imgPause", 0, 0, false},      {"imgNext", 162, 160, false},
    {"imgEject", 142, 140, false},  {"imgAddFile", 302, 300, false},
    {"imgDelete", 312, 310, true},  {"imgListMove", 322, 320, false},
    {"imgPromote", 332, 330, true}, {"imgDemote", 342, 340, true},
    {"imgPopUpMenu", 0, 0, false},  {"imgSeekUp", 0, 0, false},
    {"imgSeekDown", 0, 0, false},   {"imgClose", 0, 0, false},
    {"imgVolUp(0)", 0, 0, false},   {"imgVolDown(0)", 0, 0, false},
    {"imgScan", 0, 0, false},       {"imgRpt", 0, 0, false},
    {"imgRnd", 0, 0, false},        {"lvPlayList", 0, 0, false},
    {"lvRecordList", 0, 0, false},
};
constexpr int kEqualizerBands = 11;

// The window of the packet-writing application, found by the class its setting names.
vexa::winmsg::WindowId rwpakWindow() {
    // The class comes from the local-machine setting; a failed read or an empty class falls back
    // to the default. When no such window runs, the id is null.
    std::string windowClass;
    if (vexa::reg::readString(vexa::reg::kLocalMachine, kRwpakKey, "WindowClass", &windowClass) !=
            vexa::reg::kSuccess ||
        windowClass.empty()) {
        windowClass = kRwpakDefaultClass;
    }
    return vexa::winmsg::findWindow(windowClass.c_str(), nullptr);
}

std::optional<int32_t> tellRwpak(vexa::winmsg::WindowId window, RwpakCommand command) {
    // Only a successful send gives a result; otherwise none, which switchOffRwpak treats like any
    // state other than 1 or 2.
    const auto answer = vexa::winmsg::sendMessage(window, {vexa::winmsg::kWmUser, command, 0});
    if (answer.error != vexa::winmsg::kErrorSuccess) return std::nullopt;
    return answer.result;
}

}  // namespace

QString FramesToTime(int64_t sectors) {
    // 75 sectors make a second: 4500 sectors give "1:00" and 975 give "0:13".
    const int64_t seconds = sectors / 75;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

std::vector<int64_t> TrackEnds(const std::vector<int32_t>& sectors) {
    std::vector<int64_t> ends;
    for (int32_t length : sectors) {
        // These are cumulative end sectors, with the pregap added before every track but the
        // first. Lengths {1000, 2000} give {1000, 3150}, and the last end is what the whole disc
        // needs.
        ends.push_back(ends.empty() ? length : ends.back() + length + kPregap);
    }
    return ends;
}

std::string capacityMessage(int64_t excess) {
    return "The length of your desired audio CD exceeds\nthe capacity of this disc by " +
           FramesToTime(excess).toStdString() +
           ".\nEither insert a larger blank disc or\nremove some tracks from the record list.";
}

Recording::Recording(MainWindow& window, const PlayerState& state, PlayerLists& lists,
                     WriteMenus& menus)
    : QObject(&window), window_(window), state_(state), lists_(lists), menus_(menus) {
    // ask goes through messageBox, which starts as the platform's message box and can be replaced.
    messageBox = vexa::ui::messageBox;
    flashMode_.setObjectName("tmrFlashMode");
    flashMode_.setInterval(kFlashMs);
    // Flashes lblMode once a second while a pass is written.
    connect(&flashMode_, &QTimer::timeout, this,
            [this] { label("lblMode")->setVisible(!label("lblMode")->isVisible()); });
    discAnimation_.setInterval(kDiscFrameMs);
    connect(&discAnimation_, &QTimer::timeout, this, [this] {
        // Frames 0, 1 and 2 show pictures 11, 12 and 13 in turn.
        discFrame_ = (discFrame_ + 1) % kDiscFrames;
        window_.control<ImageArea>("imgCDPlay")->setPicture(kFirstDiscFrame + discFrame_);
    });
    connect(window_.control<PushButton>("imgRecord"), &PushButton::activated, this,
            &Recording::Record);
    connect(window_.control<PushButton>("imgStop"), &PushButton::activated, this, [this] {
        // Stop aborts only a running recording, and only outside CD mode.
        if (recording() && !window_.cdMode()) stop();
    });
    // A click on the time label switches between elapsed and remaining time.
    label("lblRecordTime")->installEventFilter(this);
    // The progress bar is a filled shape in the skin's accent colour.
    QWidget* bar = window_.control("shpProgress");
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(kProgressColour));
    bar->setPalette(palette);
    bar->setAutoFillBackground(true);
}

QLabel* Recording::label(const char* name) const {
    return window_.control<QLabel>(name);
}

bool Recording::recording() const {
    // The status tag is the recording flag: Record sets "record" and cleanup clears it.
    return window_.control<ImageArea>("imgPlayStatus")->tag() == QLatin1String("record");
}

int32_t Recording::ask(const std::string& text, uint32_t type, const std::string& title) {
    return messageBox(text, title.empty() ? kApplicationTitle : title, type);
}

uint32_t Recording::storedMode() const {
    return settings::readDword("Mode").value_or(kModeTestThenRecord);
}

bool Recording::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched == label("lblRecordTime")) {
        toggleTimeMode();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void Recording::toggleTimeMode() {
    QLabel* time = label("lblRecordTime");
    // An empty tag means elapsed time is shown. A click switches to remaining time and shows the
    // remaining-time image, and the next click switches back.
    const bool remaining = tagOf(time).isEmpty();
    setTagOf(time, remaining ? "remaining" : "");
    window_.control("imgRemaining")->setVisible(remaining);
    time->setToolTip(remaining ? "Time remaining" : "Elapsed time");
}

void Recording::Record() {
    // A second press while a recording runs, for instance during processEvents, is ignored.
    if (recording()) return;
    // Cleared first, so cleanup switches Rwpak back on only when this attempt switched it off.
    packetWritingDisabled_ = false;
    if (!switchOffRwpak()) {
        cleanup();
        return;
    }
    const int32_t unit = state_.currentRecorder;
    // Only the helper transport claims the unit; cleanup releases the claim either way.
    if (state_.usesHelper) engine<XvClaimUnitProc>(XV_ORD_CLAIM_UNIT, unit, 1);
    firstPass_ = true;
    session_ = engine<XvNewSessionProc>(XV_ORD_NEW_SESSION);
    if (session_ < 0) {
        ask(startFailureMessage(StartStep::Session, session_), kMbIconError);
        cleanup();
        return;
    }
    auto* record = window_.control<PushButton>("imgRecord");
    record->setPicture(record->faces().disabled);
    record->setEnabled(false);
    // Controls are disabled before the status tag is set, and events run once so the window shows
    // the change before the long run starts.
    setControlsEnabled(false);
    lists_.stopPlayback();
    auto* status = window_.control<ImageArea>("imgPlayStatus");
    status->setPicture(kStatusRecording);
    status->setTag("record");
    QCoreApplication::processEvents();
    // cleanup follows run however it ended.
    run();
    cleanup();
}

bool Recording::switchOffRwpak() {
    const vexa::winmsg::WindowId window = rwpakWindow();
    // With no Rwpak window, recording goes ahead with nothing changed.
    if (!window) return true;
    const auto state = tellRwpak(window, kRwpakState);
    // State 2 blocks the recording, and state 1 asks Rwpak to switch off. Any other answer,
    // including none, goes ahead.
    if (state == 2) {
        ask("An Rwpak disc is currently mounted or being formatted. Recording cannot begin "
            "until the disc is removed from the drive.",
            kMbIconError, kStartErrorTitle);
        return false;
    }
    if (state != 1) return true;
    if (tellRwpak(window, kRwpakOff) != 1) {
        ask("Could not disable Rwpak. Please disable manually before trying to record a CD.",
            kMbIconError, kStartErrorTitle);
        return false;
    }
    // Remembered so switchOnRwpak restores Rwpak after the recording.
    packetWritingDisabled_ = true;
    return true;
}

void Recording::switchOnRwpak() {
    if (!packetWritingDisabled_) return;
    packetWritingDisabled_ = false;
    if (const vexa::winmsg::WindowId window = rwpakWindow()) tellRwpak(window, kRwpakOn);
}

void Recording::run() {
    for (;;) {
        Disc disc;
        // Each turn starts with a new disc. A Retry from the capacity check (a larger disc) or
        // from the passes (a lower speed) starts over, and every other outcome ends the run.
        if (findBlankDisc(disc) == Next::Cleanup) return;
        engine<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM, session_, state_.currentRecorder, 1);
        if (scanFiles() == Next::Cleanup) return;
        GoEvents(500);
        setProgressWidth(0);
        const Next capacity = checkCapacity(disc);
        if (capacity == Next::Retry) continue;
        if (capacity == Next::Cleanup) return;
        if (writePasses() != Next::Retry) return;
    }
}

std::optional<bool> Recording::waitReady() {
    QElapsedTimer clock;
    clock.start();
    // Polls without pause for up to ten seconds. It answers true once the unit reports ready,
    // false on timeout, and none when a stop was asked.
    while (clock.elapsed() < kReadyTimeoutMs) {
        if (abortRequested_) return std::nullopt;
        if (engine<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY, session_, state_.currentRecorder) ==
            kReady) {
            return true;
        }
    }
    return false;
}

Recording::Next Recording::findBlankDisc(Disc& disc) {
    const int32_t unit = state_.currentRecorder;
    for (;;) {
        label("lblPlaying")->setText("Looking for a blank disc...");
        QCoreApplication::processEvents();
        loadDisc();
        const std::optional<bool> ready = waitReady();
        if (!ready) return Next::Cleanup;
        // If no unit is ready within the timeout, the disc is ejected and the user may insert
        // another or give up.
        if (!*ready) {
            engine<XvLoadEjectProc>(XV_ORD_LOAD_EJECT, session_, unit, uint32_t{XV_ACTION_EJECT});
            if (ask("Unable to detect a valid disc in the drive.\nPlease insert a valid blank "
                    "disc.",
                    kMbIconInformation | kMbOkCancel) == kIdOk) {
                continue;
            }
            return Next::Cleanup;
        }
        int32_t trackCount = 0, endBlock = 0, carried1 = 0, carried2 = 0, leadIn = 0;
        // Reset so nothing of a previous disc survives. Only kind, media type and free blocks are
        // kept; the other layout values are read and dropped.
        disc = {};
        engine<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT, session_, unit, 0, &disc.kind,
                                     &disc.mediaType, &trackCount, &endBlock, &disc.freeBlocks,
                                     &carried1, &carried2, &leadIn);
        // An unusable disc is ejected at once, and the search repeats without asking.
        if (disc.kind == kDiscUnusable) {
            engine<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM, session_, unit, 0);
            engine<XvLoadEjectProc>(XV_ORD_LOAD_EJECT, session_, unit,
                                    XV_ACTION_EJECT | XV_ACTION_IMMEDIATE);
            continue;
        }
        showDisplayedSpeed(disc);
        if (disc.kind == kDiscBlank) return Next::Go;
        engine<XvLoadEjectProc>(XV_ORD_LOAD_EJECT, session_, unit, uint32_t{XV_ACTION_EJECT});
        if (ask("This disc does not appear to be blank or is unreadable.\nPlease insert a blank "
                "disc.",
                kMbOkCancel) != kIdOk) {
            return Next::Cleanup;
        }
    }
}

void Recording::showDisplayedSpeed(const Disc& disc) {
    uint32_t speed = settings::readDword("Speed").value_or(kSpeedHighest);
    const bool highest = speed == 0 || speed == kSpeedHighest;
    // A highest or 0 setting shows the recorder's top write speed on CD-R and its top rewrite
    // speed on fast-erasable media. Erasable media show at most 2x, so a stored 4 on such a disc
    // shows "2x". The tag keeps the number for MonitorWrite's estimate.
    if (disc.mediaType == kMediaCdr && highest) speed = menus_.highestWriteSpeed();
    if (disc.mediaType == kMediaFastErasable && highest) speed = menus_.highestRewriteSpeed();
    if (disc.mediaType == kMediaErasable && (highest || speed > 2)) speed = 2;
    QLabel* shown = label("lblWriteSpeed");
    shown->setText(QString::number(speed) + "x");
    setTagOf(shown, QString::number(speed));
    shown->show();
}

Recording::Next Recording::scanFiles() {
    label("lblPlaying")->setText("Scanning files...");
    window_.control("shpProgress")->show();
    window_.control("Spectrum")->hide();
    window_.control("Scope")->hide();
    QCoreApplication::processEvents();
    QTreeWidget* list = lists_.recordList();
    const int count = list->topLevelItemCount();
    trackKinds_.assign(count, 0);
    paths_.assign(count, {});
    std::vector<int32_t> sectors(count, 0);
    for (int i = 0; i < count; ++i) {
        if (abortRequested_) return Next::Cleanup;
        const QString key = list->topLevelItem(i)->data(0, kKeyRole).toString();
        // The key, trimmed of blanks, is the path handed to the engine.
        paths_[i] = key.trimmed().toStdString();
        const AudioFileInfo info = XvWaveGetFileInfo(paths_[i]);
        if (!info.usable) {
            ask("Unable to record because " + key.toStdString() + " is not a valid file.",
                kMbIconError);
            return Next::Cleanup;
        }
        trackKinds_[i] = trackKindOf(info.kind);
        sectors[i] = info.sectors;
        // The bar grows with each scanned file: with 4 items, the first brings it to 208 * 1 / 4 =
        // 52 pixels. An empty list runs no loop.
        setProgressWidth(kFullBarPixels * (i + 1) / count);
        QCoreApplication::processEvents();
    }
    trackEnds_ = TrackEnds(sectors);
    return Next::Go;
}

Recording::Next Recording::checkCapacity(const Disc& disc) {
    // The last track end is the number of sectors needed; an empty list needs 0.
    const int64_t needed = trackEnds_.empty() ? 0 : trackEnds_.back();
    if (disc.freeBlocks >= needed) return Next::Go;
    lockAndEject();
    // The disc is released before asking; OK retries with a new disc.
    return ask(capacityMessage(needed - disc.freeBlocks), kMbIconInformation | kMbOkCancel) == kIdOk
               ? Next::Retry
               : Next::Cleanup;
}

void Recording::loadDisc() {
    // A unit whose medium was changed answers its next command with a check condition (unit
    // attention) and does not act on it: the load is then asked once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (engine<XvLoadEjectProc>(XV_ORD_LOAD_EJECT, session_, state_.currentRecorder,
                                    uint32_t{XV_ACTION_LOAD}) != XV_ERR_COMMAND) {
            return;
        }
    }
}

void Recording::lockAndEject() {
    engine<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM, session_, state_.currentRecorder, 0);
    engine<XvLoadEjectProc>(XV_ORD_LOAD_EJECT, session_, state_.currentRecorder,
                            uint32_t{XV_ACTION_EJECT});
}

Recording::Next Recording::writePasses() {
    for (;;) {
        const uint32_t mode = storedMode();
        // Mode is read again before each pass. In test-then-record the first pass tests and the
        // second records; test mode only tests; any other stored mode records once.
        const bool testPass = mode == kModeTest || (mode == kModeTestThenRecord && firstPass_);
        const Next next = writePass(testPass);
        // Retry (a lower speed) and Cleanup go straight back to run.
        if (next != Next::Go) return next;
        if (mode == kModeTestThenRecord && firstPass_) {
            firstPass_ = false;
            continue;
        }
        lockAndEject();
        // After the last pass the disc is ejected and the outcome reported: an abort, a passed
        // test or a ready disc.
        if (abortRequested_) {
            ask("Operation aborted by user request.", kMbIconInformation, "Recording Aborted");
        } else {
            ask(mode == kModeTest ? "The test was successful." : "Your disc is ready.",
                kMbIconInformation);
        }
        return Next::Cleanup;
    }
}

Recording::Next Recording::writePass(bool testPass) {
    const int32_t unit = state_.currentRecorder;
    // Every pass after the first ejects, reloads and waits for the disc again before relocking it.
    if (!firstPass_) {
        engine<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM, session_, unit, 0);
        engine<XvLoadEjectProc>(XV_ORD_LOAD_EJECT, session_, unit,
                                XV_ACTION_EJECT | XV_ACTION_IMMEDIATE);
        loadDisc();
        const std::optional<bool> ready = waitReady();
        if (!ready) return Next::Cleanup;
        if (!*ready) {
            engine<XvLoadEjectProc>(XV_ORD_LOAD_EJECT, session_, unit,
                                    XV_ACTION_EJECT | XV_ACTION_IMMEDIATE);
            ask("An error has occurred while preparing to write your disc.\nThe recording "
                "process failed to start.",
                kMbIconError);
            return Next::Cleanup;
        }
        engine<XvLockMediumProc>(XV_ORD_LOCK_MEDIUM, session_, unit, 1);
    }
    const uint32_t mode = storedMode();
    label("lblPlaying")->setText("Preparing to write disc...");
    QCoreApplication::processEvents();
    QLabel* modeLabel = label("lblMode");
    modeLabel->setText(testPass ? "Testing" : "Recording");
    modeLabel->setStyleSheet(testPass ? "color: #00ff00" : "color: #ff0000");
    modeLabel->adjustSize();
    uint32_t speed = settings::readDword("Speed").value_or(kSpeedHighest);
    // 0, as stored by "&Max", is sent as the highest speed.
    if (speed == 0) speed = kSpeedHighest;
    // Every pass writes disc-at-once and closes the disc; a test pass adds the test flag.
    const int32_t flags = kFlagsRecord | (testPass ? XV_FLAG_TEST : 0);
    const int32_t units[1] = {unit};
    const int32_t begun = engine<XvBeginTrackListProc>(XV_ORD_BEGIN_TRACK_LIST, session_, 1, units,
                                                       int32_t(speed), flags);
    if (begun < 0) {
        ask(startFailureMessage(StartStep::OpenWrite, begun), kMbIconError);
        return Next::Cleanup;
    }
    // Tracks go in record-list order, each with the pregap and an empty text.
    for (size_t i = 0; i < paths_.size(); ++i) {
        engine<XvAddTrackProc>(XV_ORD_ADD_TRACK, session_, paths_[i].c_str(), trackKinds_[i],
                               kPregap, "");
    }
    const int32_t written =
        engine<XvWriteTrackListProc>(XV_ORD_WRITE_TRACK_LIST, session_, kBufferNodes);
    if (written < 0) {
        ask(startFailureMessage(StartStep::CloseWrite, written), kMbIconError);
        return Next::Cleanup;
    }
    const int32_t result = MonitorWrite();
    // A non-negative unit result counts as a finished pass; a negative one is a write error.
    if (result >= 0) return Next::Go;
    return writeFailed(result, mode);
}

int32_t Recording::MonitorWrite() {
    // The speed comes from showDisplayedSpeed's tag and is at least 1, so an empty tag never makes
    // the estimates divide by 0.
    const int32_t speed = std::max(1, tagOf(label("lblWriteSpeed")).toInt());
    QElapsedTimer clock;
    clock.start();
    window_.control("lblTime")->hide();
    QLabel* time = label("lblRecordTime");
    setTagOf(time, "remaining");
    time->setToolTip("Estimated time remaining");
    window_.control("imgRemaining")->show();
    time->show();
    window_.control("Spectrum")->hide();
    QCoreApplication::processEvents();
    label("lblMode")->show();
    flashMode_.start();
    window_.control("imgCDPlay")->show();
    discAnimation_.start();
    std::optional<qint64> finishingDeadline;
    int32_t result = 0;
    int32_t state = kRunning;
    do {
        // Events run for up to 500 ms each turn, which is when a Stop click can set
        // abortRequested_.
        GoEvents(kMonitorMs);
        int32_t done = 0, total = 0;
        // The abort flag is passed on each poll. Once it is set, the unit's progress is no longer
        // read, and the loop only waits for the engine to leave the running state.
        state = engine<XvGetProgressProc>(XV_ORD_GET_PROGRESS, session_, abortRequested_ ? 1 : 0,
                                          &done, &total);
        if (abortRequested_) {
            label("lblPlaying")->setText("Stopping...");
            stopAnimation();
            continue;
        }
        result = engine<XvGetUnitProgressProc>(XV_ORD_GET_UNIT_PROGRESS, session_,
                                               state_.currentRecorder, &done, &total);
        showProgress(done, total, speed, clock, finishingDeadline);
    } while (state == kRunning);
    stopAnimation();
    // This is the last unit result read, or 0 when a stop came before any was read.
    return result;
}

void Recording::showProgress(int32_t done, int32_t total, int32_t speed, const QElapsedTimer& clock,
                             std::optional<qint64>& finishingDeadline) {
    QLabel* time = label("lblRecordTime");
    const bool remaining = !tagOf(time).isEmpty();
    const QString elapsed = FormatTime(clock.elapsed());
    // With all sectors written, the bar is full. In remaining mode the time counts down to a
    // deadline kFinishingMs / speed after the first such call, then stays at "0:00".
    if (done == total) {
        label("lblPlaying")->setText("Finishing disc...");
        setProgressWidth(kFullBarPixels);
        window_.repaint();
        if (!remaining) {
            time->setText(elapsed);
            return;
        }
        if (!finishingDeadline) finishingDeadline = clock.elapsed() + kFinishingMs / speed;
        const qint64 left = *finishingDeadline - clock.elapsed();
        time->setText(left > 0 ? "-" + FormatTime(left) : QStringLiteral("0:00"));
        return;
    }
    // Too little is written for an estimate, so remaining mode shows "-:--".
    if (done <= kEarlyProgress) {
        time->setText(remaining ? QStringLiteral("-:--") : elapsed);
        return;
    }
    // The bar width is in proportion: 150000 done of 300000 gives 104 pixels.
    setProgressWidth(int(int64_t{kFullBarPixels} * done / total));
    // The sectors left at 1x are divided by the speed. Total 300000, done 150000 and speed 4 give
    // (150000 + 7950) / 4, rounded to 39488, shown as "-8:46".
    const int64_t left = std::llround(double(total - done + kLeadOutSectors) / speed);
    time->setText(remaining ? "-" + FramesToTime(left) : elapsed);
    // The caption names the first track whose end is at or past done, which is the track being
    // written.
    for (size_t k = 0; k < trackEnds_.size(); ++k) {
        if (trackEnds_[k] >= done) {
            FitCaption(label("lblPlaying"), lists_.recordList()->topLevelItem(int(k))->text(0));
            break;
        }
    }
}

Recording::Next Recording::writeFailed(int32_t code, uint32_t mode) {
    const bool underrun = code == XV_ERR_UNDERRUN || code == XV_ERR_UNIT_DROPPED;
    // An underrun or a dropped unit offers a lower speed and a retry only in test mode;
    // test-then-record and record mode just report it.
    if (underrun && mode == kModeTest) {
        if (ask("This system's resources cannot accommodate the\nspeed at which you are trying to "
                "record. Would you\nlike to reduce speed and try again?",
                kMbIconQuestion | kMbYesNo) != kIdYes) {
            return Next::Cleanup;
        }
        reduceSpeed();
        return Next::Retry;
    }
    if (underrun) {
        ask("This system's resources cannot accommodate the\nspeed at which you are trying to "
            "record. Reduce\nthe record speed before trying to record again.",
            kMbIconError);
    } else {
        ask(writeFailureMessage(mode == kModeTest, code), kMbIconError);
    }
    return Next::Cleanup;
}

void Recording::reduceSpeed() {
    const uint32_t speed = settings::readDword("Speed").value_or(kSpeedHighest);
    // "&Max" writes 0, which means the highest speed: it is reduced like the highest speed.
    const uint32_t reduced = speed == 2 || speed == 1 ? 1 : speed == 4 ? 2 : 4;
    // Each reduction steps down: 8 gives 4, then 2, then 1, and 1 stays 1; 0, highest and any
    // other setting give 4.
    settings::writeDword("Speed", reduced);
    // The speed menu is marked to match. The shown speed is cleared, and showDisplayedSpeed sets
    // it again on the next disc.
    menus_.markSpeed(reduced);
    setProgressWidth(0);
    QLabel* shown = label("lblWriteSpeed");
    shown->clear();
    setTagOf(shown, {});
    label("lblRecordTime")->setText("0:00");
    stopAnimation();
}

void Recording::stopAnimation() {
    flashMode_.stop();
    discAnimation_.stop();
    auto* disc = window_.control<ImageArea>("imgCDPlay");
    disc->setPicture(kStillDisc);
    disc->hide();
    label("lblMode")->hide();
}

void Recording::stop() {
    // Only a recording pass asks first, since stopping it leaves an unreadable disc; a test pass
    // stops at once. waitReady, scanFiles, MonitorWrite and writePasses read abortRequested_.
    if (label("lblMode")->text() == QLatin1String("Recording") &&
        ask("Stopping now will result in an unreadable disc.\nAre you sure you want to do this?",
            kMbIconQuestion | kMbYesNo, "Abort?") != kIdYes) {
        return;
    }
    abortRequested_ = true;
}

void Recording::cleanup() {
    // Runs after every attempt, including one that never opened a session. Rwpak is restored first
    // and the unit claim released; the disc is ejected only when a session is open.
    switchOnRwpak();
    const int32_t unit = state_.currentRecorder;
    engine<XvClaimUnitProc>(XV_ORD_CLAIM_UNIT, unit, 0);
    if (session_ >= 0) lockAndEject();
    abortRequested_ = false;
    stopAnimation();
    auto* status = window_.control<ImageArea>("imgPlayStatus");
    status->setTag({});
    QLabel* speed = label("lblWriteSpeed");
    speed->clear();
    speed->hide();
    setTagOf(speed, {});
    setProgressWidth(0);
    window_.control("shpProgress")->hide();
    window_.control("Scope")->show();
    window_.control("Spectrum")->show();
    QLabel* time = label("lblRecordTime");
    time->setText("0:00");
    time->hide();
    setTagOf(time, {});
    time->setToolTip("Elapsed time");
    window_.control("imgRemaining")->hide();
    window_.control("lblTime")->show();
    label("lblPlaying")->clear();
    status->setPicture(kStatusStopped);
    setControlsEnabled(true);
    window_.control("imgRecord")->setEnabled(true);
    // The session is freed last and session_ set to -1, which later cleanups check before ejecting
    // or freeing.
    if (session_ >= 0) engine<XvFreeSessionProc>(XV_ORD_FREE_SESSION, session_);
    session_ = -1;
    // Focus returns to the record list, and its button rule and list state are brought up to date.
    lists_.recordList()->setFocus();
    lists_.setRecordButtonRule();
    lists_.UpdateListState(2);
}

void Recording::setControlsEnabled(bool enabled) {
    for (const HeldControl& held : kHeldControls) {
        QWidget* control = window_.control(held.name);
        if (!control) continue;
        if (auto* area = qobject_cast<ImageArea*>(control)) {
            if (held.disabledPicture)
                area->setPicture(enabled ? held.normalPicture : held.disabledPicture);
            // Tag-held controls keep their enabled flag; only their tag says "disabled".
            if (held.byTag) {
                area->setTag(enabled ? QString() : QStringLiteral("disabled"));
                continue;
            }
        }
        control->setEnabled(enabled);
    }
    for (int band = 0; band < kEqualizerBands; ++band) {
        if (QWidget* slider = window_.control(QStringLiteral("EQSlider(%1)").arg(band))) {
            slider->setEnabled(enabled);
        }
    }
}

void Recording::setProgressWidth(int width) {
    QWidget* bar = window_.control("shpProgress");
    bar->resize(width, bar->height());
}

}  // namespace lumetra
