// Lumetra: the play-and-record program.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <unistd.h>

#include "player/core/command_line.h"
#include "player/core/player.h"

namespace {

int terminationPipe[2] = {-1, -1};

void onTermination(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program the way the system ends it: the main window
// unloads and saves everything.
void closeOnTermination(QApplication& app) {
    if (::pipe(terminationPipe) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QApplication::quit);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, onTermination);
}

// VEXA_SCREENSHOT=FILE saves a picture of the main window once it is shown, for headless
// machines and scripted runs, and ends the program.
void scheduleScreenshot(lumetra::MainWindow& window) {
    const QString file = qEnvironmentVariable("VEXA_SCREENSHOT");
    if (file.isEmpty()) return;
    QTimer::singleShot(1500, &window, [&window, file] {
        window.grab().save(file);
        QApplication::quit();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    QApplication::setApplicationVersion(QStringLiteral(VEXA_VERSION));
    const QString commandLine = lumetra::commandLineOf(argc, argv);
    if (lumetra::handOverToRunningCopy(commandLine)) return 0;

    lumetra::Player player(commandLine);
    QObject::connect(&player, &lumetra::Player::finished, &app, &QApplication::quit);
    QObject::connect(&app, &QApplication::aboutToQuit, &player, &lumetra::Player::unload);
    closeOnTermination(app);
    player.start();
    scheduleScreenshot(player.window());
    return app.exec();
}
