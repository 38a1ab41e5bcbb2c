// The caller's widgets behind window handles, checked before use.
#pragma once

#include "services/include/hlvacc/hlvacc.h"

class QWidget;
class QAbstractItemView;

namespace vexa::hlvacc {

// Whether a QApplication runs and this is its thread: widgets may be used here.
bool onUserInterfaceThread();
// The widget a handle names, when it is a live widget of this process; else null.
QWidget* ownWidget(HlvWindow window);
QAbstractItemView* itemView(HlvWindow window);

}  // namespace vexa::hlvacc
