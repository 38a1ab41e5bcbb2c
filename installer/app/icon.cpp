#include "installer/app/icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vexa::installer {
namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128};

// One size of the icon, drawn on a 64-unit grid scaled to `size` pixels.
QPixmap iconAt(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kIconGraphite);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // The disc: an accent ring with the graphite hole.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kIconAccent, 5));
    painter.drawEllipse(QPointF(32, 39), 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kIconAccent);
    painter.drawEllipse(QPointF(32, 39), 5, 5);
    // The arrow pointing down onto the disc.
    QPainterPath arrow;
    arrow.moveTo(29, 5);
    arrow.lineTo(35, 5);
    arrow.lineTo(35, 11);
    arrow.lineTo(41, 11);
    arrow.lineTo(32, 19);
    arrow.lineTo(23, 11);
    arrow.lineTo(29, 11);
    arrow.closeSubpath();
    painter.drawPath(arrow);
    return pixmap;
}

}  // namespace

QIcon installerIcon() {
    static const QIcon icon = [] {
        QIcon made;
        for (int size : kSizes) made.addPixmap(iconAt(size));
        return made;
    }();
    return icon;
}

}  // namespace vexa::installer
