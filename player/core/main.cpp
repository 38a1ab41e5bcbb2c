// Lumetra: the play-and-record program.
#include <QApplication>
#include <QTimer>

#include "player/playback/shell/main_window.h"

namespace {

// VEXA_SCREENSHOT=FILE saves a picture of the window once it is shown, for headless machines
// and scripted runs, and ends the program.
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
    lumetra::MainWindow window;
    QObject::connect(&window, &lumetra::MainWindow::exitRequested, &app, &QApplication::quit);
    window.show();
    scheduleScreenshot(window);
    return app.exec();
}
