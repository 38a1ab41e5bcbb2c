/*
 * Builds the about display from two frameless widgets: a splash that paints the skin's splash
 * picture under three light-grey labels, and a credits strip that scrolls a fixed text upward. The
 * credits text is rendered once, at construction, into a pixmap as tall as the wrapped text. After
 * that, a 50 ms timer calls scrollStep, which schedules a repaint and lowers the offset.
 * paintEvent then copies the pixmap at that offset. Both widgets emit clicked on mouse release so
 * their owner can close them, and placeBelow needs the splash already at its final position.
 */
#include "player/playback/shell/about.h"

#include <QFontMetrics>
#include <QPainter>

#include "player/skin/skin.h"

namespace lumetra {
namespace {

// The credits strip starts its offset at its own height of 83, so the text first enters from the
// bottom edge.
constexpr QSize kSplashSize{506, 306};
constexpr QSize kCreditsSize{500, 83};
// Milliseconds between scroll steps, one pixel each, so the text moves 20 pixels a second.
constexpr int kScrollInterval = 50;

QFont arialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// The label is a child of parent, so Qt deletes it with the splash. Its transparent background
// lets the splash picture show behind the text.
QLabel* splashLabel(QWidget* parent, const char* name, QRect place, double points) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setFont(arialBold(points));
    label->setStyleSheet(QStringLiteral("color: rgb(224,224,224); background: transparent;"));
    return label;
}

}  // namespace

Splash::Splash(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::SplashScreen) {
    setObjectName("frmSplash");
    setFixedSize(kSplashSize);
    // Version and transport text are not set here; callers fill them through the header's
    // accessors.
    version_ = splashLabel(this, "lblVersion", {376, 84, 120, 16}, 8.25);
    transport_ = splashLabel(this, "lblXv", {0, 0, 300, 16}, 8.25);
    loadStatus_ = splashLabel(this, "lblLoadStatus", {252, 200, 200, 16}, 8.25);
    loadStatus_->setText(QStringLiteral("Loading PlayList..."));
    // The load status carries its text from the start but stays hidden until a caller shows it.
    loadStatus_->hide();
}

void Splash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture is asked for at the widget's device pixel ratio and fetched on every repaint.
    painter.drawPixmap(0, 0, Skin::picture(SkinPicture::Splash, devicePixelRatioF()));
}

void Splash::mouseReleaseEvent(QMouseEvent*) { emit clicked(); }

QString Credits::creditsText() {
    return QStringLiteral(
        "VEXA LUMETRA PLAY & RECORD\n\n"
        "Engineering\n"
        "The Vexa recording team\n\n"
        "Recording engine, decoder and mastering\n"
        "Player, skin and controls\n"
        "Installer and services\n\n"
        "Thanks\n"
        "Everyone who tested discs on real and virtual recorders,\n"
        "and the authors of the open libraries this program stands on:\n"
        "Qt, libmpg123, libsndfile, FFTW, FFmpeg, SQLite and ALSA.\n\n"
        "Licence\n"
        "This program is licensed to its user under the terms that came with it.\n\n"
        "Trademarks\n"
        "Vexa and Lumetra are trademarks of their owner.\n"
        "All other names are the property of their respective owners.\n\n"
        "Copyright (c) Vexa. All rights reserved.");
}

// With offset_ equal to the window height, the first paint puts the text's top on the bottom edge,
// still out of sight.
Credits::Credits(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool), offset_(kCreditsSize.height()) {
    setObjectName("frmCredits");
    setFixedSize(kCreditsSize);
    // The text is printed once into a picture as tall as the text; the window only copies it.
    const QFont font = arialBold(8.25);
    const QFontMetrics metrics(font);
    // The 100000-pixel height only bounds the measuring rectangle so the wrapped text is not cut
    // off; only the measured height is kept.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, kCreditsSize.width(), 100000),
                                              Qt::AlignHCenter | Qt::TextWordWrap, creditsText());
    const qreal density = devicePixelRatioF();
    // The pixmap is sized in device pixels and then tagged with the density, so it draws at its
    // logical size; textHeight divides back. For example, density 2 and a 400-pixel text give a
    // 1000 by 800 pixmap that draws as 500 by 400.
    text_ = QPixmap(QSize(kCreditsSize.width(), bounds.height()) * density);
    text_.setDevicePixelRatio(density);
    // The black fill matches paintEvent's fill, so the pixmap's edges do not show.
    text_.fill(Qt::black);
    QPainter painter(&text_);
    painter.setFont(font);
    painter.setPen(QColor(192, 192, 192));
    painter.drawText(QRect(0, 0, kCreditsSize.width(), bounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, creditsText());
    // Ending the painter completes the drawing before any paintEvent copies the pixmap.
    painter.end();
    connect(&timer_, &QTimer::timeout, this, &Credits::scrollStep);
    // Scrolling runs from construction, whether or not the window is shown yet.
    timer_.start(kScrollInterval);
}

// This is a one-time move based on the splash's current pos(); the credits do not follow the
// splash afterwards.
void Credits::placeBelow(const QWidget* splash) { move(splash->pos() + QPoint(3, 218)); }

// update only schedules a repaint, so the paint that follows already sees the decremented offset.
void Credits::scrollStep() {
    update();
    --offset_;
    // The reset happens once the last line has left the top. For a 400-pixel text, the offset runs
    // 83, 82, … down to −401 and then returns to 83: 484 steps, about 24 seconds a pass.
    if (offset_ < -textHeight()) offset_ = height();
}

void Credits::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole window is filled first because the pixmap covers only part of it while the text
    // enters or leaves.
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(0, offset_, text_);
}

void Credits::mouseReleaseEvent(QMouseEvent*) { emit clicked(); }

}  // namespace lumetra
