// Reading source files named by Windows paths.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "mastering/src/descriptor.h"

namespace vexa::xvmas {

// Opens source files for reading. Files of one folder usually follow each other, so the last
// folder is kept open and a name is first tried there as it is written; anything else goes
// through the full path conversion.
class SourceOpener {
  public:
    // The open file; none when the path has no host form or the file cannot be opened.
    Descriptor open(std::string_view windowsPath);

  private:
    std::string windowsFolder_;  // with its trailing backslash
    Descriptor hostFolder_;      // names in it are opened relative to it
};

// Reads until `bytes` are in or the file ends or fails; answers how many were read.
size_t readUpTo(int fd, void* buffer, size_t bytes);
// Writes all `bytes`; false when the file cannot take them.
bool writeAll(int fd, const void* data, size_t bytes);

}  // namespace vexa::xvmas
