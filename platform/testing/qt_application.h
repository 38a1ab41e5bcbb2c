// The one QApplication of a widget test program, made at its first use (offscreen, as the test
// environment sets it).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace vexa::testing {

// The application ends when the tests are over, before the program's statics: destroyed among
// them, after Qt's own, it crashes the program at exit.
inline QApplication& qtApplication() {
    struct Ending : ::testing::Environment {
        std::unique_ptr<QApplication> application;
        void TearDown() override { application.reset(); }
    };
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static Ending* const ending = [] {
        auto* e = new Ending;
        ::testing::AddGlobalTestEnvironment(e);
        return e;
    }();
    if (!ending->application) ending->application = std::make_unique<QApplication>(argc, argv);
    return *ending->application;
}

}  // namespace vexa::testing
