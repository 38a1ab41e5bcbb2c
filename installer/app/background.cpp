/*
 * Draws a full-window backdrop whose colour fades from the edges to black at the middle, with the
 * banner on top, and puts the window on the winmsg bus so a later start can find it. The
 * constructor turns the banner, face and colour letter into Qt values once; `paintEvent` reads
 * them on every repaint. `registerClass` installs a handler that forwards activate and show-window
 * messages to `activate_` on the widget's own thread. The bus entry in `window_` lives until the
 * destructor removes it.
 */
#include "installer/app/background.h"

#include "installer/app/icon.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>

namespace vexa::installer {

// Letters are case-sensitive, so 'm' gives black like any unknown letter. The wizard's side
// picture treats black as the sign of such a letter.
QColor backColor(char letter) {
    switch (letter) {
        case 'M':
            return QColor(255, 0, 255);
        case 'R':
            return QColor(255, 0, 0);
        case 'Y':
            return QColor(255, 255, 0);
        case 'C':
            return QColor(0, 255, 255);
        case 'G':
            return QColor(0, 255, 0);
        case 'B':
            return QColor(0, 0, 255);
        default:
            return QColor(0, 0, 0);
    }
}

namespace {

QFont bannerFont(const QString& face, int pixels) {
    QFont font(face);
    font.setBold(true);
    font.setItalic(true);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

int bannerHeight(const QString& banner, const QString& face, int width) {
    // The banner's advance must fit in `width` less 110 pixels. For example, with width 800 the
    // limit is 690, and sizes are tried from 72 down in steps of 2 until one fits.
    for (int pixels = 72; pixels >= 26; pixels -= 2) {
        if (QFontMetrics(bannerFont(face, pixels)).horizontalAdvance(banner) <= width - 110) {
            return pixels;
        }
    }
    // Returned even when 26 still does not fit, so a long banner can run past the right edge.
    return 26;
}

BackgroundWindow::BackgroundWindow(const std::string& banner, const std::string& fontFace,
                                   char color)
    : banner_(QString::fromStdString(banner)),
      face_(QString::fromStdString(fontFace)),
      color_(backColor(color)) {
    setWindowTitle(banner_);
    setWindowIcon(installerIcon());
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

BackgroundWindow::~BackgroundWindow() {
    if (window_) winmsg::destroyWindow(window_);
}

bool BackgroundWindow::registerClass() {
    // Dispatch is asked for on its own thread, so the handler uses `invokeMethod` with `this` as
    // context to run `activate_` on the widget's thread. An empty `activate_` does nothing.
    window_ = winmsg::registerWindow(
        kWindowClass, banner_.toStdString(),
        [this](winmsg::WindowId, const winmsg::Message& m) {
            if (m.msg == winmsg::kWmActivate || m.msg == winmsg::kWmShowWindow) {
                QMetaObject::invokeMethod(this, [this] {
                    if (activate_) activate_();
                });
            }
            return 0;
        },
        winmsg::Dispatch::OwnThread);
    // A zero id means failure; the destructor only destroys a nonzero one.
    return window_ != 0;
}

void BackgroundWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int h = height(), middle = h / 2;
    for (int y = 0; y < h; ++y) {
        // Intensity is |y − middle| / middle. For h = 600: row 0 gives 1.0, row 300 gives 0
        // (black), and row 450 gives 0.5. A one-pixel-high window has middle 0 and is painted at
        // full colour instead of dividing by zero.
        double intensity = middle ? std::abs(y - middle) / double(middle) : 1.0;
        painter.setPen(QColor(int(color_.red() * intensity), int(color_.green() * intensity),
                              int(color_.blue() * intensity)));
        painter.drawLine(0, y, width(), y);
    }
    painter.setFont(bannerFont(face_, bannerHeight(banner_, face_, width())));
    painter.setPen(QColor(127, 127, 127));
    // The grey copy, 4 pixels lower and to the right, is drawn first so the white text covers it
    // and leaves a shadow.
    painter.drawText(QRect(14, 14, width(), height()), Qt::AlignLeft | Qt::AlignTop, banner_);
    painter.setPen(Qt::white);
    painter.drawText(QRect(10, 10, width(), height()), Qt::AlignLeft | Qt::AlignTop, banner_);
}

}  // namespace vexa::installer
