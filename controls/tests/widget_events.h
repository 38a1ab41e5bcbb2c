// Test support for the controls: mouse events sent straight to a widget with exactly the buttons
// given. (The application the widgets need is made by qt_environment.cpp before the first test.)
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace hlv::testing {

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, QPointF position) {
    sendMouse(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton);
}
inline void dragTo(QWidget* widget, QPointF position) {
    sendMouse(widget, QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton);
}
inline void release(QWidget* widget, QPointF position) {
    sendMouse(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton);
}

}  // namespace hlv::testing
