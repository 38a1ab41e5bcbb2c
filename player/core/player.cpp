/*
 * Runs the program from start to end. start shows the splash, starts the engine, finds and chooses
 * a recorder and its device node, and builds the write menus, recording and preferences.
 * loadMainWindow then applies stored settings, loads the automatic play list, carries out the
 * command line and installs the window procedure for hand-overs, which execute also serves.
 * ExitApplication and unload tear this down; unloaded_ lets unload run only once.
 */
#include "player/core/player.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <filesystem>

#include "platform/fs/fs.h"
#include "platform/mci/mci.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/ui/ui.h"
#include "player/core/command_line.h"
#include "player/core/decoder_link.h"
#include "player/core/engine_link.h"
#include "player/core/recording.h"
#include "player/core/settings.h"
#include "player/core/write_menus.h"
#include "player/playback/preferences/preferences.h"
#include "player/playback/shell/image_button.h"
#include "player/playback/sound/sound.h"

namespace lumetra {
namespace {

// Window positions are stored in twips: a stored WinLeft of 1500 moves the window to x 100, and x
// 100 is saved back as 1500.
constexpr int kTwipsPerPixel = 15;
constexpr int kHandOverChars = 256;
constexpr char kDeviceNodes[] = "Config Manager\\Enum";

void goEvents(int milliseconds) {
    // Runs pending events for at most the given time; goEvents(0) lets the splash paint before the
    // slow start-up steps.
    QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
}

std::string text(const QString& s) { return s.toStdString(); }

// A registry text read into a buffer of the given size and cut at its first NUL.
std::optional<std::string> readRegistryText(vexa::reg::Key root, const std::string& path,
                                            const std::string& name, uint32_t bufferSize) {
    vexa::reg::Key key = 0;
    if (vexa::reg::openKey(root, path, &key) != vexa::reg::kSuccess) return std::nullopt;
    std::string buffer(bufferSize, '\0');
    uint32_t size = bufferSize;
    const bool ok = vexa::reg::queryValue(key, name, nullptr, buffer.data(), &size) ==
                    vexa::reg::kSuccess;
    vexa::reg::closeKey(key);
    if (!ok) return std::nullopt;
    // queryValue reports in size how many bytes it wrote; a two-byte buffer holding a letter and a
    // NUL then gives just that letter.
    buffer.resize(size);
    return buffer.substr(0, buffer.find('\0'));
}

}  // namespace

bool handOverToRunningCopy(const QString& commandLine) {
    using namespace vexa::winmsg;
    const WindowId running = findWindow(nullptr, MainWindow::kCaption);
    if (!running) return false;
    const auto info = windowInfo(running);
    if (info && info->state.placement == Placement::Minimized) showWindow(running, kSwRestore);
    if (!commandLine.isEmpty()) {
        sendMessage(running, {kWmUser, kHandOverParam, text(commandLine)});
    }
    setForegroundWindow(running);
    return true;
}

int32_t powerBroadcastAnswer(int32_t event, const QString& statusTag) {
    // Events 0 and 1 are the suspend and standby queries; every other event, and every query
    // outside a recording, answers 1.
    const bool suspendQuery = event == 0 || event == 1;
    return suspendQuery && statusTag == QLatin1String("record") ? kBroadcastQueryDeny : 1;
}

Player::Player(QString commandLine, ListDialogs dialogs)
    : commandLine_(std::move(commandLine)), window_(std::make_unique<MainWindow>()) {
    // A caller that gives no openAudioFiles gets Qt's file dialogs for all three entries.
    if (!dialogs.openAudioFiles) dialogs = desktopDialogs(window_.get());
    lists_ = new PlayerLists(*window_, state_, std::move(dialogs));
    sound_ = std::make_unique<Sound>(*window_, *lists_, state_);
    connect(window_.get(), &MainWindow::exitRequested, this, &Player::ExitApplication);
    // Recording sets the status tag to "record" and clears it when done; the inhibitor is held
    // while the tag is "record" and released on any other tag.
    connect(window_->control<ImageArea>("imgPlayStatus"), &ImageArea::tagChanged, this,
            [this](const QString& tag) { inhibitor_.hold(tag == QLatin1String("record")); });
}

Player::~Player() {
    unload();
    delete splash_;
}

QString Player::programDirectory() {
    return QString::fromStdString(vexa::fs::programFilesFolder()) + "\\Vexa\\Lumetra\\";
}

void Player::appendTransportLabel(const char* label) {
    if (splash_) splash_->transportLabel()->setText(splash_->transportLabel()->text() + label);
}

void Player::start() {
    splash_ = new Splash;
    splash_->versionLabel()->setText(QStringLiteral("Version ") + QCoreApplication::applicationVersion());
    connect(splash_, &Splash::clicked, this, [this] { state_.startupDone = true; });
    splash_->show();
    goEvents(0);
    state_.isNT = vexa::system::isNT();
    // The working directory becomes the program's directory when that has a host form; a failure
    // to change it is ignored.
    if (auto host = vexa::fs::toHost(text(programDirectory()))) {
        std::error_code ignored;
        std::filesystem::current_path(*host, ignored);
    }
    startEngine();
    if (state_.engineReady) findRecorders();
    // findRecorders can clear engineReady, so it is checked again; chooseRecorder needs at least
    // one unit, which a still-set engineReady guarantees here.
    if (state_.engineReady) {
        chooseRecorder();
        lookUpDeviceNode();
    }
    setUpRecording();
    if (!state_.engineReady) {
        window_->menus().submenu("Mode")->menuAction()->setEnabled(false);
        window_->menus().submenu("Speed")->menuAction()->setEnabled(false);
    }
    lists_->setRecordButtonRule();
    loadMainWindow();
    window_->show();
    splash_->deleteLater();
    state_.startupDone = true;
}

// The write menus set up for the chosen recorder, the Record and Stop buttons' recording, and
// the Preferences entry; all of them belong to the main window.
void Player::setUpRecording() {
    auto* writeMenus = new WriteMenus(*window_, state_);
    writeMenus->setUp();
    new Recording(*window_, state_, *lists_, *writeMenus);
    new Preferences(*window_, state_, *writeMenus, cdPlayerLink(*window_, sound_->cd));
}

void Player::startEngine() {
    state_.engineReady = true;
    // Holding Caps Lock at start-up asks for the ASPI layer first; otherwise the helper is tried
    // first.
    int32_t transport = vexa::ui::keyDown(vexa::ui::Key::CapsLock) ? XV_TRANSPORT_ASPI
                                                                   : XV_TRANSPORT_HELPER;
    for (;;) {
        const int32_t answer = callEngine<XvInitProc>(XV_ORD_INIT, transport);
        // The engine answers with the transport it started on; any other answer is a failure.
        if (answer == XV_TRANSPORT_ASPI || answer == XV_TRANSPORT_HELPER) {
            state_.usesHelper = answer == XV_TRANSPORT_HELPER;
            appendTransportLabel(state_.usesHelper ? "Using XvHelper " : "Using WinASPI ");
            goEvents(250);
            return;
        }
        // ASPI is the last try. With Caps Lock up, a failing helper leads to one ASPI attempt, and
        // an ASPI failure, first or second, clears engineReady.
        if (transport == XV_TRANSPORT_ASPI) break;
        transport = XV_TRANSPORT_ASPI;
    }
    state_.engineReady = false;
}

void Player::findRecorders() {
    const int32_t count = callEngine<XvScanUnitsProc>(XV_ORD_SCAN_UNITS);
    for (int32_t index = 0; index < count; ++index) {
        const int32_t unit = callEngine<XvGetUnitProc>(XV_ORD_GET_UNIT, index);
        const int32_t type = callEngine<XvGetUnitTypeProc>(XV_ORD_GET_UNIT_TYPE, unit);
        if (type != XV_TYPE_CDR_RECORDER && type != XV_TYPE_CDRW_RECORDER) continue;
        state_.recorderUnits.push_back(unit);
        const int32_t address = callEngine<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS, unit);
        // The drive letter is the low byte of the unit's address; letters are pushed in step with
        // units, so both vectors share one index.
        state_.recorderLetters.push_back(static_cast<char>(address & 0xFF));
    }
    if (count < 0 || state_.recorderUnits.empty()) state_.engineReady = false;
}

void Player::chooseRecorder() {
    state_.currentRecorder = state_.recorderUnits.front();
    const auto useDefault = settings::readText("RecorderDefault", 2);
    // A stored Recorder letter is used only when RecorderDefault is present and not empty;
    // otherwise the first recorder stays chosen.
    if (!useDefault || useDefault->empty()) return;
    const auto letter = settings::readDword("Recorder");
    if (!letter) return;
    for (size_t i = 0; i < state_.recorderUnits.size(); ++i) {
        // Compared as an unsigned byte with the stored number; no match keeps the first recorder.
        if (static_cast<uint8_t>(state_.recorderLetters[i]) == *letter) {
            state_.currentRecorder = state_.recorderUnits[i];
            return;
        }
    }
}

std::string recorderDeviceKey(char letter) {
    std::vector<std::string> scsiKeys;
    vexa::reg::Key nodes = 0;
    if (vexa::reg::openKey(vexa::reg::kDynData, kDeviceNodes, &nodes) == vexa::reg::kSuccess) {
        std::string name;
        for (uint32_t i = 0; vexa::reg::enumKey(nodes, i, &name) == vexa::reg::kSuccess; ++i) {
            name = name.substr(0, 64).substr(0, name.find('\0'));
            const auto hardware = readRegistryText(vexa::reg::kDynData,
                                                   std::string(kDeviceNodes) + "\\" + name,
                                                   "HardWareKey", 128);
            if (hardware && hardware->find("SCSI\\") != std::string::npos) {
                scsiKeys.push_back(*hardware);
            }
        }
        vexa::reg::closeKey(nodes);
    }
    std::string key;
    for (const std::string& hardware : scsiKeys) {
        key = "Enum\\" + hardware;
        // A two-byte buffer leaves room for one drive letter and its NUL.
        const auto assigned = readRegistryText(vexa::reg::kLocalMachine, key,
                                               "CurrentDriveLetterAssignment", 2);
        // The loop stops on a match; otherwise key is left at the last SCSI node tried, and it is
        // empty when there was none.
        if (assigned && !assigned->empty() && assigned->front() == letter) break;
    }
    return key;
}

void Player::lookUpDeviceNode() {
    state_.recorderDeviceKey = recorderDeviceKey(state_.currentRecorderLetter());
}

void Player::loadMainWindow() {
    // Settings come first, so the window has its stored position and modes before the list loads.
    applyWindowSettings();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (splash_) {
        splash_->loadStatusLabel()->show();
        splash_->repaint();
    }
    // The automatic play list loads before the command line runs, so a file added by the command
    // line goes after its items.
    lists_->LoadPlayList(programDirectory() + "playlist.m3u");
    if (splash_) splash_->loadStatusLabel()->hide();
    if (!commandLine_.isEmpty()) execute(commandLine_, true);
    QApplication::restoreOverrideCursor();
    lists_->playList()->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    lists_->UpdateListState(1);
    // Installed last, so other copies find and reach this window only once it is fully loaded.
    installWindowProc();
}

void Player::applyWindowSettings() {
    const auto top = settings::readDword("WinTop");
    const auto left = settings::readDword("WinLeft");
    // The window moves only when at least one coordinate is stored; a missing one keeps the
    // window's current coordinate.
    if (top || left) {
        window_->move(left ? static_cast<int>(*left) / kTwipsPerPixel : window_->x(),
                      top ? static_cast<int>(*top) / kTwipsPerPixel : window_->y());
    }
    if (const auto mode = settings::readDword("WinMode")) {
        window_->SetWindowMode(static_cast<int>(*mode));
    }
    window_->setSpectrumStyle(spectrumFromStored(settings::readDword("SpectrumMode")));
    const auto scope = settings::readText("Scope", 2);
    // Scope stays on when nothing is stored. It goes off only when the stored value is empty or
    // begins with a NUL byte, which is the byte saveWindowSettings writes for off.
    window_->setScopeEnabled(!(scope && (scope->empty() || scope->front() == '\0')));
    sound_->load();
}

void Player::saveWindowSettings() {
    settings::writeDword("WinTop", static_cast<uint32_t>(window_->y() * kTwipsPerPixel));
    settings::writeDword("WinLeft", static_cast<uint32_t>(window_->x() * kTwipsPerPixel));
    const SpectrumStyle spectrum = window_->spectrumStyle();
    settings::writeDword("SpectrumMode", static_cast<uint32_t>(spectrum.style));
    settings::writeBytes("Scope", vexa::reg::kRegBinary,
                         std::string(1, window_->scopeEnabled() ? '\1' : '\0'));
}

bool Player::execute(const QString& commandLine, bool atStartup) {
    const Command command = parseCommand(commandLine);
    switch (command.kind) {
    case Command::Play:
    case Command::Add:
        // A switch without a file does nothing and still counts as carried out; only
        // addFileFromCommand can answer false.
        if (command.argument.isEmpty()) return true;
        return addFileFromCommand(command.argument, command.kind == Command::Play, atStartup);
    case Command::Open:
        if (!command.argument.isEmpty()) lists_->LoadPlayList(command.argument);
        return true;
    case Command::CdPlay:
        playCdFromCommand(command.driveLetter, atStartup);
        return true;
    case Command::None:
        return true;
    }
    return true;
}

bool Player::addFileFromCommand(const QString& path, bool play, bool atStartup) {
    // An unusable file is refused before it reaches the play list, and execute answers false.
    if (!XvWaveGetFileInfo(text(path)).usable) return false;
    // The item's name is the text after the last backslash; addToPlayList answers null when the
    // item's key is already taken.
    if (QTreeWidgetItem* item = lists_->addToPlayList(path, path.mid(path.lastIndexOf('\\') + 1))) {
        lists_->measure(item, path);
        lists_->UpdateListState(1);
    } else if (!play) {
        return true;
    }
    if (play) {
        if (!atStartup) lists_->stopPlayback();
        lists_->playFile(path);
    }
    return true;
}

// Nothing happens while a CD plays or is paused, nor in the running copy while a file does.
void Player::playCdFromCommand(QChar driveLetter, bool atStartup) {
    std::string mode;
    vexa::mci::sendString("status cd mode", &mode);
    // rfind with position 0 tests for a prefix: a mode beginning with "playing" or "paused" leaves
    // the CD alone.
    if (mode.rfind("playing", 0) == 0 || mode.rfind("paused", 0) == 0) return;
    const uint32_t output = sound_->kit.WaveOut.state();
    if (!atStartup && !window_->cdMode() && (output == 6 || output == 14)) return;
    sound_->playCd(driveLetter.unicode());
}

void Player::installWindowProc() {
    using namespace vexa::winmsg;
    // The registered caption is what handOverToRunningCopy searches for, so a later copy finds
    // this one only after this call.
    windowProcId_ = registerWindow("LumetraMDIForm", MainWindow::kCaption,
                                   [this](WindowId, const Message& message) {
                                       return windowProc(message);
                                   });
    if (!windowProcId_) return;
    messages_ = std::make_unique<QSocketNotifier>(pendingFd(), QSocketNotifier::Read);
    connect(messages_.get(), &QSocketNotifier::activated, this, [] { processPending(); });
}

void Player::removeWindowProc() {
    messages_.reset();
    if (windowProcId_) vexa::winmsg::destroyWindow(windowProcId_);
    windowProcId_ = 0;
}

int32_t Player::windowProc(const vexa::winmsg::Message& message) {
    using namespace vexa::winmsg;
    switch (message.msg) {
    case kWmPowerBroadcast:
        return powerBroadcastAnswer(message.wParam,
                                    window_->control<ImageArea>("imgPlayStatus")->tag());
    case kWmShowWindow:
        if (message.wParam == kSwRestore || message.wParam == kSwShowNormal) window_->showNormal();
        if (message.wParam == kSwMinimize || message.wParam == kSwShowMinimized) {
            window_->showMinimized();
        }
        return 0;
    case kWmActivate:
        window_->raise();
        window_->activateWindow();
        return 0;
    case kWmUser: {
        const auto* atom = std::get_if<std::string>(&message.lParam);
        if (message.wParam != kHandOverParam || !atom) return 0;
        // The text is cut to kHandOverChars characters and at its first NUL. The sender gets 1
        // when execute carried it out and 0 when a file was unusable.
        const std::string line = atom->substr(0, kHandOverChars).substr(0, atom->find('\0'));
        return execute(QString::fromStdString(line), false) ? 1 : 0;
    }
    default:
        return 0;
    }
}

void Player::ExitApplication() {
    // The window procedure goes first, so no hand-over runs while the program closes.
    removeWindowProc();
    lists_->stopPlayback();
    if (splash_) splash_->close();
    window_->closeAbout();
    unload();
    // main connects finished to quit; aboutToQuit then calls unload again, and that call returns
    // at once.
    emit finished();
}

void Player::unload() {
    // Runs once, from whichever comes first: the destructor, aboutToQuit or ExitApplication.
    if (unloaded_) return;
    unloaded_ = true;
    removeWindowProc();
    sound_->unload();
    vexa::mci::sendString("close cd");
    if (state_.engineReady) callEngine<XvExitProc>(XV_ORD_EXIT);
    // An empty path with force writes the automatic play list without asking.
    lists_->SavePlayList({}, true);
    saveWindowSettings();
    inhibitor_.hold(false);
}

}  // namespace lumetra
