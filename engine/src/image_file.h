// The engine's image file: a whole disc (layout, pregaps, CD-TEXT and every track's blocks) in
// one file. All numbers little-endian, 32 bits.
//
//   file header (20 bytes): magic 0xFEFEDADA, 0, 0x300, total file size low, high
//   blocks, each a 12-byte block header (kind, payload size low, high) and its payload:
//     disc      0x11111111  78 bytes in all (fields below)
//     pregaps   0x33333333  412: the 100-int pregap table
//     CD-TEXT   0x77777777  16 + n: n, then the session's n-byte CD-TEXT block
//     track     0x22222222  54 + data: a 42-byte track header, then length × block bytes
//   order: disc, pregaps (left out when the table is 150 followed by zeros), CD-TEXT (only
//   when there is some), one track block per track record.
//
// Disc block fields (offsets from the block start): 12 disc kind, 16 media type, 20 disc
// status, 24 erasable, 28 written track at once, 32 end block, 36 sum of track lengths,
// 40 free blocks, 44 next writable address, 48 track count, 52 highest session, 56 and 60 the
// carried values, 64 the 14-byte catalogue number.
// Track header fields: 12 track number (from 1), 16 session, 20 start, 24 length, 28 mode,
// 32 copy permitted, 36 pre-emphasis, then zeros up to the data at 54.
//
// The reader trusts nothing: a known block must have its size, a block may not run past the
// end of the file, unknown kinds are skipped by their payload size, and nothing is allocated
// by a size the file gives.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/src/session.h"

namespace vexa::xv::image {

constexpr uint32_t kMagic = 0xFEFEDADA;
constexpr uint32_t kVersion = 0x300;
constexpr size_t kFileHeaderBytes = 20;
constexpr size_t kBlockHeaderBytes = 12;

enum Kind : uint32_t {
    kDisc = 0x11111111,
    kTrack = 0x22222222,
    kPregaps = 0x33333333,
    kCdText = 0x77777777,
};

constexpr size_t kDiscBlockBytes = 78;
constexpr size_t kPregapBlockBytes = 412;
constexpr size_t kTrackHeaderBytes = 54;
constexpr size_t kCdTextHeaderBytes = 16;
// The largest CD-TEXT block a session holds (READ TOC format 5's allocation).
constexpr size_t kMaxCdTextBytes = 7000;

// Bytes of one block of a track of `mode` in the file: 2352, 2048, 2336, none for mode 69;
// nothing for a mode the file cannot hold.
std::optional<uint32_t> blockBytes(int32_t mode);

// The pieces a writer puts into the file, in order.
std::array<uint8_t, kFileHeaderBytes> fileHeader(uint64_t totalSize);
std::array<uint8_t, kDiscBlockBytes> discBlock(const Session& session);
bool pregapsAreStandard(const Session& session);
std::array<uint8_t, kPregapBlockBytes> pregapBlock(const Session& session);
std::vector<uint8_t> cdTextBlock(const std::vector<uint8_t>& cdText);
// Track record `index` (number index + 1); the track's data follows it.
std::array<uint8_t, kTrackHeaderBytes> trackHeader(const Session& session, int32_t index);

// Where a track's data lies in a file.
struct TrackData {
    uint64_t offset = 0;
    uint64_t bytes = 0;
};

// Reads the layout an image file holds into `session` (layout, track records, pregaps,
// CD-TEXT): 1; -15 the file cannot be opened; -20 not an image file, a lying block or a read
// error; -21 a block missing. On failure the session is left as it was. `tracks`, when given,
// receives where each track's data lies.
int32_t readLayout(const std::filesystem::path& file, Session& session,
                   std::vector<TrackData>* tracks = nullptr);

}  // namespace vexa::xv::image
