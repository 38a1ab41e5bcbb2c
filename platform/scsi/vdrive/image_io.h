// Discs to and from image files. Pressing turns a BIN/CUE image (FILE ... BINARY; TRACK
// AUDIO, MODE1/2352, MODE2/2352 or MODE1/2048; INDEX 00 and 01; PREGAP; REM SESSION;
// CATALOG; ISRC; FLAGS; CDTEXTFILE) or an ISO image (one mode 1 track) into a closed disc.
// Export writes the program area as one BIN of raw blocks with a CUE sheet and the CD-TEXT
// packs as a .cdt file, or the user data of the data tracks as one file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/scsi/vdrive/disc.h"
#include "platform/scsi/vdrive/sector_store.h"

namespace vexa::vdrive {

// Writes the disc's blocks into `store` (already open, empty) and describes them in *disc.
// False with *error on an image it cannot use; the store may then hold partial blocks.
bool pressImage(const std::filesystem::path& image, SectorStore& store, Disc* disc,
                std::string* error);

// Writes OUT.bin beside the cue sheet, the cue sheet, and OUT.cdt when the disc has CD-TEXT
// (the bare packs, as other programs read a CDTEXTFILE). A block's position in OUT.bin is its
// block address (from the first track's exported start): between sessions the BIN holds zero
// blocks in place of the lead-out and lead-in, announced by "REM SESSION-GAP mm:ss:ff" after
// the session's last track; pressing reads that line back.
bool exportImage(const Disc& disc, SectorStore& store, const std::filesystem::path& cue,
                 std::string* error);

// Writes the user data (2048 bytes a block) of the disc's data tracks into one file, each block
// at its block address × 2048, so that a file system of any session reads as on the disc; the
// space between data tracks reads as zeros.
bool exportUserData(const Disc& disc, SectorStore& store, const std::filesystem::path& iso,
                    std::string* error);

}  // namespace vexa::vdrive
