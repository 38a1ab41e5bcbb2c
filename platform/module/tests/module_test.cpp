/*
 * Tests the name mapping, ordinal lookup in a test library whose OrdinalTable holds ordinals 7 and
 * 1000, and that library's list of exports. The library name has no '/' and is not in the map, so
 * load finds it through its folder search or the library path.
 */
#include "platform/module/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/process/process.h"

namespace vexa::module {
namespace {

constexpr const char* kTestLibrary = "libmodule_testlib.so";

// Cases cover case folding, a stripped Windows folder, a near miss with an extra suffix and a host
// name passing through unchanged.
TEST(Module, WindowsNamesMapToOurSharedObjects) {
    struct Case {
        const char* windowsName;
        const char* sharedObject;
    } cases[] = {
        {"XV.DLL", "libxv.so"},
        {"xv.dll", "libxv.so"},
        {"XVWAVE.DLL", "libxvwave.so"},
        {"HlvAcc.dll", "libhlvacc.so"},
        {"WNASPI32.DLL", "libwnaspi32.so"},
        {"WMAUDSDK.DLL", "libwmaudsdk.so"},
        {"C:\\Program Files\\Vexa\\XV.DLL", "libxv.so"},
        {"XV.DLL.OLD", "XV.DLL.OLD"},
        {"libother.so", "libother.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(sharedObjectName(c.windowsName), c.sharedObject);
}

TEST(Module, ResolvesByOrdinalThroughTheTable) {
    Handle h = load(kTestLibrary);
    ASSERT_NE(h, nullptr) << dlerror();
    using Fn = int32_t (*)();
    struct Case {
        int32_t ordinal;
        int32_t expected;  // 0: not exported
    } cases[] = {{7, 7}, {1000, 1000}, {8, 0}, {-1, 0}, {0, 0}};
    for (const auto& c : cases) {
        auto fn = reinterpret_cast<Fn>(byOrdinal(h, c.ordinal));
        if (c.expected == 0) {
            EXPECT_EQ(fn, nullptr) << c.ordinal;
        } else {
            ASSERT_NE(fn, nullptr) << c.ordinal;
            EXPECT_EQ(fn(), c.expected);
        }
    }
    EXPECT_NE(byName(h, "OrdinalTable"), nullptr);
    // The function exists in the library but is not exported, so dlsym cannot see it.
    EXPECT_EQ(byName(h, "hiddenByName"), nullptr);
    unload(h);
}

TEST(Module, MissingLibraryGivesNoHandle) {
    EXPECT_EQ(load("NOSUCH.DLL"), nullptr);
    EXPECT_EQ(byOrdinal(nullptr, 7), nullptr);
    EXPECT_EQ(byName(nullptr, "OrdinalTable"), nullptr);
}

// An ordinal library shows a host nothing but its table.
TEST(Module, OrdinalLibraryExportsOnlyTheTable) {
    Handle h = load(kTestLibrary);
    ASSERT_NE(h, nullptr);
    Dl_info info{};
    // dladdr on the table's address gives the path of the file that was actually loaded, for nm to
    // read.
    ASSERT_NE(dladdr(byName(h, "OrdinalTable"), &info), 0);
    process::Options capture;
    capture.out = process::Output::kCapture;
    process::Result nm = process::run({"nm", "-D", "--defined-only", info.dli_fname}, capture);
    // kCouldNotStart means nm could not be run at all; any other exit code lets the parsing go on.
    ASSERT_NE(nm.exitCode, process::kCouldNotStart);
    std::string symbols;
    std::istringstream lines(nm.out);
    for (std::string text; std::getline(lines, text);) {
        // nm prints "address type name"; version nodes have type A and are not symbols.
        if (text.find(" A ") == std::string::npos)
            symbols += text.substr(text.rfind(' ') + 1) + "\n";
    }
    // Only the table may be left once the version entries are dropped.
    EXPECT_EQ(symbols, "OrdinalTable\n");
    unload(h);
}

}  // namespace
}  // namespace vexa::module
