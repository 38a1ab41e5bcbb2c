// In: the one-file installer, and, started with "/u:" and a log path, the uninstaller.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include "installer/app/background.h"
#include "installer/app/icon.h"
#include "installer/app/wizard.h"
#include "installer/src/setup.h"
#include "installer/src/uninstall.h"
#include "platform/ui/ui.h"
#include "platform/winmsg/winmsg.h"

namespace {

using namespace vexa;
using namespace vexa::installer;

// The checking notice stays up at least this long, even when loading finishes sooner.
constexpr int kNoticeMinimumMs = 1500;

// A default `RunMode` is interactive and visible; only "/a" and "/h" change it.
struct CommandLine {
    RunMode mode;
    bool uninstall = false;
    std::string logFile;
};

// Only the first argument counts; a log path may hold blanks, so "/u:" takes the rest of the
// line as the shell split it.
CommandLine parse(int argc, char** argv) {
    CommandLine c;
    std::string line;
    // Arguments are joined with single spaces, so "/u:/tmp/my" "log.txt" becomes "/u:/tmp/my
    // log.txt". Only the first three characters are lowercased, so "/U:" also selects the
    // uninstaller.
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    std::string head = line.substr(0, 3);
    for (char& ch : head) ch = char(std::tolower(uint8_t(ch)));
    if (head == "/u:") {
        c.uninstall = true;
        c.logFile = line.substr(3);
    } else if (head.starts_with("/h")) {
        c.mode = {true, true};
    } else if (head.starts_with("/a")) {
        c.mode = {true, false};
    }
    return c;
}

// The small window shown while the setup file is checked.
class Notice {
  public:
    void show(const Script& script) {
        widget_ = std::make_unique<QWidget>();
        widget_->setWindowTitle(QString::fromStdString(script.value("Banner")));
        auto* layout = new QVBoxLayout(widget_.get());
        auto* text = new QLabel(QString::fromStdString(script.value("MsgInit")));
        text->setWordWrap(true);
        layout->addWidget(text);
        widget_->resize(360, 100);
        widget_->show();
        QApplication::processEvents();
        shown_.start();
    }
    void close() {
        if (!widget_) return;
        // Pumps events until the minimum time since `show` has passed. If the notice was never
        // shown, it returns at once.
        while (shown_.elapsed() < kNoticeMinimumMs) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        widget_.reset();
    }

  private:
    std::unique_ptr<QWidget> widget_;
    QElapsedTimer shown_;
};

void place(QWidget& wizard, const QWidget* background, RunMode mode) {
    if (mode.hidden) {
        // A hidden run moves the wizard far off-screen instead of leaving it unshown, so its pages
        // still run.
        wizard.setGeometry(25000, 25000, 100, 100);
        return;
    }
    wizard.adjustSize();
    // Centres on the background window when it is visible, otherwise on the primary screen.
    QRect area = background && background->isVisible() ? background->geometry()
                                                       : QApplication::primaryScreen()->geometry();
    wizard.move(area.center() - wizard.rect().center());
}

int install(int argc, char** argv, RunMode mode, Folders& folders) {
    QApplication app(argc, argv);
    app.setWindowIcon(installerIcon());
    Notice notice;
    // This caption is used for the error box when loading fails before the script's Banner has
    // been read.
    std::string banner = "<Banner>";
    LoadHooks hooks;
    hooks.scriptRead = [&](const Script& script) {
        banner = script.value("Banner");
        if (!mode.hidden) notice.show(script);
    };
    hooks.pump = [] { QApplication::processEvents(); };
    std::string error;
    // The setup is read from this program's own file. `scriptRead` fires once the script is
    // parsed, and `pump` keeps the notice responsive during the load.
    auto setup = loadSetup(std::filesystem::canonical("/proc/self/exe"), &error, hooks);
    // The notice must be gone before either the error box or the wizard appears.
    notice.close();
    if (!setup) {
        ui::messageBox(error, banner, ui::kMbOk | ui::kMbIconError);
        return 1;
    }
    const Settings& s = setup->settings;
    BackgroundWindow background(s.banner, s.bannerFontFace, s.backColor);
    SetupWizard wizard(*setup, folders, mode);
    // A hidden run has no background window for a second start to find.
    if (!mode.hidden) background.registerClass();
    // The handler raises the background first and then the wizard, so the wizard ends up on top.
    background.setActivate([&] {
        background.raise();
        wizard.raise();
        wizard.activateWindow();
    });
    // Colour letter 'N' runs without a visible background. `place` then centres the wizard on the
    // screen.
    if (!mode.hidden && s.backColor != 'N') background.showMaximized();
    place(wizard, &background, mode);
    wizard.exec();
    // Only a run that ended in cancel rolls back.
    if (wizard.cancelRequested()) wizard.installation().rollbackIfNeeded();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine command = parse(argc, argv);
    if (!command.mode.hidden) {
        // A non-hidden start, including an uninstall, brings the running installer forward and
        // exits instead of starting a second copy.
        if (winmsg::WindowId running = winmsg::findWindow(kWindowClass, nullptr)) {
            winmsg::setForegroundWindow(running);
            return 0;
        }
    }
    Folders folders = resolveFolders();
    // The uninstaller runs before any `QApplication` is created here.
    if (command.uninstall) return runUninstaller(command.logFile, folders);
    return install(argc, argv, command.mode, folders);
}
