// Test support: every test runs against a temporary system root, never the user's own.
#pragma once

#include <filesystem>
#include <string>

namespace vexa::testing {

// Creates a fresh temporary folder, points $VEXA_ROOT at it for the life of the object, and
// removes it afterwards. The root is empty unless kInitialised asks for the complete default
// root of `vexa init` (folders and registry values). The registry database of the root is
// closed on destruction, so the next root gets its own.
class TempRoot {
  public:
    enum Contents { kEmpty, kInitialised };
    explicit TempRoot(Contents contents = kEmpty);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Folder of the built programs (build/bin), from $VEXA_BIN set by the test runner.
std::filesystem::path binDir();

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

}  // namespace vexa::testing
