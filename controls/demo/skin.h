// The demo's skin: every picture drawn in code, in one palette.
#pragma once

#include <QColor>
#include <QPixmap>

namespace demo::skin {

inline const QColor kText(224, 224, 224);
inline const QColor kDimText(132, 142, 160);
inline const QColor kAccent(74, 163, 255);
inline const QColor kListBack(20, 25, 37);
inline const QColor kHighlight(38, 76, 128);

QPixmap positionTrack();        // 300 x 12
QPixmap positionThumb();        // 20 x 12
QPixmap bandTrack(int height);  // 14 wide
QPixmap bandThumb();            // 14 x 9
QPixmap listTile();             // 24 x 24, tiled under the list
QPixmap noteIcon();             // 32 x 32, drawn smaller in the list
QPixmap windowFace(QSize size);

}  // namespace demo::skin
