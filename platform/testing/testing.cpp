#include "platform/testing/testing.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/registry/registry.h"
#include "platform/system/root_setup.h"

namespace vexa::testing {
namespace {

// Every test program gets the environment of a test run, whether ctest passes it or the
// program is started by hand: no sound card, no display, none of the host's CD drives, and the
// built programs and libraries beside the test folder (build/tests -> build/bin, build/lib).
struct TestEnvironment {
    TestEnvironment() {
        setenv("VEXA_AUDIO_DEVICE", "null", 0);
        setenv("VEXA_REAL_DRIVES", "0", 0);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        std::error_code ec;
        std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return;
        build = build.parent_path().parent_path();
        setenv("VEXA_BIN", (build / "bin").c_str(), 0);
        setenv("VEXA_LIB", (build / "lib").c_str(), 0);
    }
};
const TestEnvironment environment;

}  // namespace

TempRoot::TempRoot(Contents contents) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexa-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary root");
    path_ = tmpl;
    if (const char* prev = std::getenv("VEXA_ROOT")) {
        previous_ = prev;
        hadPrevious_ = true;
    }
    setenv("VEXA_ROOT", path_.c_str(), 1);
    // The registry of a previous root may still be open in this process.
    reg::closeDatabase();
    if (contents == kInitialised && system::initialiseRoot() != 0) {
        throw std::runtime_error("cannot initialise the temporary root");
    }
}

TempRoot::~TempRoot() {
    reg::closeDatabase();
    if (hadPrevious_) {
        setenv("VEXA_ROOT", previous_.c_str(), 1);
    } else {
        unsetenv("VEXA_ROOT");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path binDir() {
    const char* dir = std::getenv("VEXA_BIN");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path() / ".." / "bin";
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vexa::testing
