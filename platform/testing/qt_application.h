// The one QApplication of a widget test program, made at its first use (offscreen, as the test
// environment sets it).
#pragma once

#include <QApplication>

namespace vexa::testing {

inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

}  // namespace vexa::testing
