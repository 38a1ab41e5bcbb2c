/*
 * Wires the kit's objects on the main window and supplies small helpers the sound code shares: a
 * timed nested event loop, a bounded poll of the wave output's state, and a string tag kept as a
 * QObject property. Each display is a child of its area, sized to it and passing mouse input
 * through.
 */
#include "player/playback/sound/sound_kit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>

#include "player/playback/shell/main_window.h"

namespace lumetra {
namespace {

// A display placed over its area of the window; clicks go through to the area.
template <class Display>
Display* placeDisplay(MainWindow& window, const char* area) {
    QWidget* host = window.control(area);
    auto* display = new Display(host);
    display->setGeometry(host->rect());
    display->setAttribute(Qt::WA_TransparentForMouseEvents);
    return display;
}

}  // namespace

SoundKit::SoundKit(MainWindow& window)
    : Spectrum(placeDisplay<kit::Spectrum>(window, "Spectrum")),
      Scope(placeDisplay<kit::Scope>(window, "Scope")) {
    WaveOut.connectSource(&AudioFile);
    WaveOut.connectEqualizer(&EQ);
    WaveOut.addAnalyser(Spectrum);
    WaveOut.addAnalyser(Scope);
    const auto followStyle = [this](SpectrumStyle style) {
        Spectrum->setStyle(style.style, style.secondNumber, style.flag);
        Spectrum->setEnabledDisplay(style.enabled);
    };
    // Applied once now, so both displays match the window before any change signal arrives.
    followStyle(window.spectrumStyle());
    Scope->setEnabledDisplay(window.scopeEnabled());
    // Spectrum is the connection's context, so the connection ends when that display is destroyed.
    QObject::connect(&window, &MainWindow::spectrumStyleChanged, Spectrum, followStyle);
    QObject::connect(&window, &MainWindow::scopeEnabledChanged, Scope,
                     [this](bool on) { Scope->setEnabledDisplay(on); });
}

void GoEvents(int milliseconds) {
    QEventLoop loop;
    // The loop is the timer's context, so quit ends this loop; other events run meanwhile, and
    // callers can be re-entered.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitForState(const kit::WaveOut& out, const std::function<bool(uint32_t)>& done) {
    QElapsedTimer clock;
    clock.start();
    // done is checked before any wait, so a state already reached returns true at once; otherwise
    // about ten 50 ms rounds run before the 500 ms limit.
    while (!done(out.state())) {
        if (clock.elapsed() >= 500) return false;
        GoEvents(50);
    }
    return true;
}

QString tagOf(const QObject* object) {
    return object->property("tag").toString();
}

void setTagOf(QObject* object, const QString& tag) {
    object->setProperty("tag", tag);
}

}  // namespace lumetra
