/*
 * Draws every picture the demo uses with QPainter at run time, so the demo needs no image files.
 * Track, thumb, tile, icon and window face each paint onto a fresh pixmap; the thumbs share a
 * glossy knob that knobPicture() draws before handing the painter to a callback for its marks.
 * Lines of odd width sit on half-pixel coordinates so they stay sharp with antialiasing.
 */
#include "controls/demo/skin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace demo::skin {
namespace {

// A new pixmap's pixels are undefined until filled; clearing them lets the area outside rounded
// shapes show whatever lies behind.
QPixmap transparent(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The gradient runs in the painter's own coordinates, so top and bottom must be those of the shape
// being filled.
QLinearGradient vertical(double top, double bottom, const QColor& from, const QColor& to) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QLinearGradient horizontal(double left, double right, const QColor& from, const QColor& to) {
    QLinearGradient gradient(left, 0, right, 0);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A glossy metal knob filling the rectangle.
void knob(QPainter& painter, const QRectF& rect, double radius) {
    painter.setPen(QPen(QColor(12, 15, 22), 1));
    painter.setBrush(
        vertical(rect.top(), rect.bottom(), QColor(246, 249, 255), QColor(138, 154, 184)));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1, radius - 1);
}

// A knob picture of this size with its marks drawn over it.
QPixmap knobPicture(QSize size, double radius, const std::function<void(QPainter&)>& marks) {
    QPixmap pixmap = transparent(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    knob(painter, QRectF(QPointF(0, 0), size), radius);
    // The marks are drawn after the knob so they lie over its gradient.
    marks(painter);
    return pixmap;
}

}  // namespace

QPixmap positionTrack() {
    QPixmap pixmap = transparent(QSize(300, 12));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The channel fills y = 2.5 to 9.5, centred in the 12-pixel height, with a 2-pixel lighter
    // groove inside it.
    const QRectF channel(0.5, 2.5, 299, 7);
    painter.setPen(QPen(QColor(58, 66, 87), 1));
    painter.setBrush(
        vertical(channel.top(), channel.bottom(), QColor(6, 8, 12), QColor(30, 36, 50)));
    painter.drawRoundedRect(channel, 3.5, 3.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(horizontal(4, 296, QColor(44, 52, 70), QColor(70, 82, 108)));
    painter.drawRoundedRect(QRectF(4, 5, 292, 2), 1, 1);
    return pixmap;
}

QPixmap positionThumb() {
    return knobPicture(QSize(20, 12), 5, [](QPainter& painter) {
        painter.setPen(QPen(QColor(60, 72, 96), 1));
        for (double x : {7.5, 10.5, 13.5}) painter.drawLine(QPointF(x, 3.5), QPointF(x, 8.5));
    });
}

QPixmap bandTrack(int height) {
    QPixmap pixmap = transparent(QSize(14, height));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(58, 66, 87), 1));
    painter.setBrush(horizontal(4, 10, QColor(6, 8, 12), QColor(30, 36, 50)));
    // A 5-wide channel centred in the 14-pixel width, with tick marks on both sides at top, middle
    // and bottom; for a height of 96 they fall at y = 4.5, 48 and 91.5.
    painter.drawRoundedRect(QRectF(4.5, 2.5, 5, height - 5), 2.5, 2.5);
    painter.setPen(QPen(kDimText, 1));
    for (double y : {4.5, height / 2.0, height - 4.5}) {
        painter.drawLine(QPointF(0, y), QPointF(2.5, y));
        painter.drawLine(QPointF(11.5, y), QPointF(14, y));
    }
    return pixmap;
}

QPixmap bandThumb() {
    return knobPicture(QSize(14, 9), 3, [](QPainter& painter) {
        painter.setPen(QPen(kAccent, 1.5));
        // A short accent bar across the middle of the 9-pixel knob.
        painter.drawLine(QPointF(3, 4.5), QPointF(11, 4.5));
    });
}

QPixmap listTile() {
    // Opaque, unlike the other pictures, as it is the list's background.
    QPixmap pixmap(24, 24);
    pixmap.fill(kListBack);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(27, 33, 48), 1));
    // The three lines are x + y = 0, 24 and 48; the two corner pieces continue the diagonals
    // across tile edges, so tiles laid side by side join into unbroken stripes.
    painter.drawLine(QPointF(0, 24), QPointF(24, 0));
    painter.drawLine(QPointF(-12, 12), QPointF(12, -12));
    painter.drawLine(QPointF(12, 36), QPointF(36, 12));
    return pixmap;
}

QPixmap noteIcon() {
    QPixmap pixmap = transparent(QSize(32, 32));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 16 x 16 grid at double scale, so the icon stays sharp when the list draws it
    // smaller.
    painter.scale(2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.save();
    painter.translate(6, 12);
    painter.rotate(-20);
    painter.drawEllipse(QRectF(-3.5, -2.5, 7, 5));
    painter.restore();
    // The stem rises from the right side of the tilted head; the flag starts at its right edge, x
    // = 9.8.
    painter.drawRect(QRectF(8.4, 2.5, 1.4, 9.5));
    QPainterPath flag;
    flag.moveTo(9.8, 2.5);
    flag.cubicTo(12.5, 4, 13.5, 5.5, 12.5, 8.5);
    flag.cubicTo(12.5, 6.5, 11.5, 5.5, 9.8, 5.2);
    flag.closeSubpath();
    painter.drawPath(flag);
    return pixmap;
}

QPixmap windowFace(QSize size) {
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.fillRect(pixmap.rect(),
                     vertical(0, size.height(), QColor(36, 42, 58), QColor(14, 17, 25)));
    painter.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // Faint horizontal lines every third pixel over the dark gradient give the face its texture.
    for (int y = 1; y < size.height(); y += 3) painter.drawLine(0, y, size.width(), y);
    return pixmap;
}

}  // namespace demo::skin
