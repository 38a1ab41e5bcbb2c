// Reading the file-system tree of an earlier session back into a mastering handle: every
// folder of the session's ISO 9660 (or Joliet) tree, and every file at its old block address,
// so that a new session lists the old files without reading them again.
//
// The disc's structures are outside input: a path table or directory record that runs past
// its block or table, a parent that does not come before its child, a name of zero length or
// a path or directory beyond sane sizes ends the import with XV_ERR_SOURCE (-20); nothing is
// read outside what was read from the disc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vexa::xv {

constexpr int32_t kImportFlagJoliet = 0x04;

// Reads `count` blocks from block address `block` into `out` (count × 2048 user data bytes):
// 1 or a read error.
using UserDataReader = std::function<int32_t(int32_t block, int32_t count, uint8_t* out)>;

// Where the tree goes: the mastering library's calls (answers XVMAS_OK or its error code).
struct ImportSink {
    std::function<int(const std::string& path, uint64_t fileTime)> folder;
    std::function<int(const std::string& path, int32_t block, uint32_t size, bool hidden,
                      uint64_t fileTime)>
        file;
};

// Imports the tree of the session whose data track starts at `trackStart`: 1001 (XV_IMPORTED);
// -1009 no volume descriptor of the kind asked; -1007 a path table beyond memory; -20 a
// structure that lies; a read error; or the sink's error.
int32_t importTree(const UserDataReader& read, int32_t trackStart, bool joliet,
                   const ImportSink& sink);

// The export's body after its argument checks: reads through the unit's track reads into the
// XvMas handle.
int32_t importSessionExport(int32_t session, void* mastering, int32_t unit, int32_t flags,
                            int32_t track);

}  // namespace vexa::xv
