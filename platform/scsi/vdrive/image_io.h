// Discs to and from image files. Pressing turns a BIN/CUE image (FILE ... BINARY; TRACK
// AUDIO, MODE1/2352, MODE2/2352 or MODE1/2048; INDEX 00 and 01; PREGAP; REM SESSION;
// CATALOG; ISRC; FLAGS; CDTEXTFILE) or an ISO image (one mode 1 track) into a closed disc.
// Export writes the program area as one BIN of raw blocks with a CUE sheet, and the CD-TEXT
// packs as a .cdt file in the form READ TOC format 5 returns them.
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

// Writes OUT.bin beside the cue sheet, the cue sheet, and OUT.cdt when the disc has CD-TEXT.
bool exportImage(const Disc& disc, SectorStore& store, const std::filesystem::path& cue,
                 std::string* error);

}  // namespace vexa::vdrive
