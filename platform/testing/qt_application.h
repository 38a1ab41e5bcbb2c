// The one QApplication of a widget test program, made at its first use (offscreen, as the test
// environment sets it).
#pragma once

#include <QApplication>

namespace vexa::testing {

// Never destroyed: at exit Qt's own global statics (the input devices among them) may already
// be gone, and an application torn down after them crashes the test program.
inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace vexa::testing
