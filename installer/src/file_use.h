// Whether a file is in use, the test the installer and uninstaller make before replacing or
// deleting a file ("can it be opened for exclusive writing").
//
// On this platform a file counts as in use when another process holds it open for writing
// (a descriptor in /proc/PID/fd whose /proc/PID/fdinfo flags carry O_WRONLY or O_RDWR) or has
// it mapped (a line of /proc/PID/maps naming it). Processes whose /proc entries cannot be read
// (other users') are not seen.
#pragma once

#include <filesystem>

namespace vexa::installer {

bool fileInUse(const std::filesystem::path& hostFile);

}  // namespace vexa::installer
