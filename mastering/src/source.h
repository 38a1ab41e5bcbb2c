// Reading source files named by Windows paths.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexa::xvmas {

// Opens a source file for reading; -1 when it has no host form or cannot be opened.
int openSource(std::string_view windowsPath);
// Reads until `bytes` are in or the file ends or fails; answers how many were read.
size_t readUpTo(int fd, void* buffer, size_t bytes);

}  // namespace vexa::xvmas
