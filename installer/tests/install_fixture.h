// Installs through the built programs in a temporary system root: setup files made with
// mksetup from scripts written at test time, run with "/h", message boxes answered from a
// script and logged.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/src/script.h"
#include "installer/src/uninstall.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/testing/testing.h"

namespace vexa::installer::testing {

namespace stdfs = std::filesystem;

// Runs the built installer programs inside a fresh temporary root. Tests write a script, build a
// setup file from it with mksetup, and run programs whose message boxes are answered from a file
// and logged to another. The box log is read back afterwards. uninstall() follows an entry's
// UninstallString, as written by writeUninstaller, back to the uninstaller and its log argument.
// Each run() rewrites the answers file, so answers apply only to that run.
class InstallFixture : public ::testing::Test {
  protected:
    vexa::testing::TempRoot root_{vexa::testing::TempRoot::kInitialised};
    stdfs::path work_ = root_.path() / "work";
    stdfs::path boxLog_ = root_.path() / "boxes.log";
    stdfs::path answers_ = root_.path() / "answers.txt";

    // The work folder holds the script and the built setup files.
    void SetUp() override { stdfs::create_directories(work_); }

    static std::string crlf(const std::string& text) {
        // Example: "a\nb" becomes "a\r\nb".
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }
    void write(const stdfs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }

    // Builds a setup file from the script text (lines joined with CR LF) with mksetup.
    stdfs::path buildSetup(const std::string& script, const std::string& name = "setup.exe") {
        write(work_ / "script.ini", crlf(script));
        auto result = process::run({(vexa::testing::binDir() / "mksetup").string(),
                                    (work_ / "script.ini").string(), "-o", (work_ / name).string()},
                                   quiet());
        // EXPECT rather than ASSERT: a failed build is reported, and the path is still returned.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return work_ / name;
    }

    static process::Options quiet() {
        process::Options o;
        o.out = o.err = process::Output::kCapture;
        return o;
    }
    process::Options environment(const std::string& keys = "") {
        process::Options o = quiet();
        // These variables route the boxes to the logs and answers and set the held keys, such as
        // Shift and Ctrl for full removal.
        o.environment = {"QT_QPA_PLATFORM=offscreen", "VEXA_MSGBOX_LOG=" + boxLog_.string(),
                         "VEXA_MSGBOX_SCRIPT=" + answers_.string(), "VEXA_KEYS=" + keys};
        return o;
    }
    // Runs a program with the answers given for its boxes.
    process::Result run(const std::vector<std::string>& argv,
                        const std::vector<std::string>& answers = {},
                        const std::string& keys = "") {
        std::string lines;
        // One answer per line, in the order the boxes appear.
        for (const auto& a : answers) lines += a + "\n";
        write(answers_, lines);
        return process::run(argv, environment(keys));
    }
    // Runs the UninstallString of an entry.
    process::Result uninstall(const std::string& entry, const std::vector<std::string>& answers,
                              const std::string& keys = "") {
        std::string command;
        reg::readString(reg::kLocalMachine, std::string(kUninstallKey) + "\\" + entry,
                        "UninstallString", &command);
        // The split keeps "/U:<log>" as one argument and maps the program part to a host path.
        size_t split = command.find(" /U:");
        EXPECT_NE(split, std::string::npos) << command;
        auto program = fs::toHost(command.substr(0, split));
        return run({program->string(), command.substr(split + 1)}, answers, keys);
    }

    std::string boxes() { return vexa::testing::readFile(boxLog_); }

    static stdfs::path hostOf(const std::string& windowsPath) {
        auto h = fs::toHost(windowsPath);
        // An unmappable path gives an empty path, so existsAt reports false.
        return h ? *h : stdfs::path();
    }
    static bool existsAt(const std::string& windowsPath) {
        return stdfs::exists(hostOf(windowsPath));
    }
};

}  // namespace vexa::installer::testing
