// The installer's window icon, drawn in code in the suite's colours: a disc on dark graphite
// with an arrow into it, in the accent colour.
#pragma once

#include <QColor>
#include <QIcon>

namespace vexa::installer {

inline const QColor kIconGraphite{0x26, 0x29, 0x2d};
inline const QColor kIconAccent{0x41, 0xd3, 0xe6};

QIcon installerIcon();

}  // namespace vexa::installer
