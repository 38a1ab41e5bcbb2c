// Reading a disc's layout into the session: the disc-information method of recorders and the
// table-of-contents method of readers and of the families that need it, then classification
// and, on request, the pregaps of audio tracks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/src/bytes.h"
#include "engine/src/session.h"
#include "engine/src/unit_io.h"

namespace vexa::xv {

// XvReadDiscLayout flag: measure the pregaps of audio tracks.
constexpr int32_t kMeasurePregaps = 0x02;

// The 24 bytes of READ DISC INFORMATION.
struct DiscInformation {
    Bytes bytes;
    uint8_t status() const { return byteAt(bytes, 2) & 0x03; }
    bool erasable() const { return (byteAt(bytes, 2) & 0x10) != 0; }
    uint8_t firstTrack() const { return byteAt(bytes, 3); }
    uint8_t lastSessionFirstTrack() const { return byteAt(bytes, 5); }
    uint8_t lastSessionLastTrack() const { return byteAt(bytes, 6); }
    // Lead-in start of a blank disc: minute << 16 | second << 8 | frame.
    int32_t leadInStart() const {
        return byteAt(bytes, 17) << 16 | byteAt(bytes, 18) << 8 | byteAt(bytes, 19);
    }
};

// One track of a table of contents.
struct TocEntry {
    uint8_t number = 0;
    uint8_t session = 1;
    uint8_t control = 0;
    int32_t start = 0;
};

// What a table of contents gives, before it becomes track records.
struct TableOfContents {
    std::vector<TocEntry> tracks;         // in track-number order
    std::vector<int32_t> leadOuts;        // per session (index session - 1)
    std::vector<uint8_t> discTypes;       // per session; 0x20 CD-ROM XA
    bool anotherSessionPossible = false;  // point 0xB0
};

// READ TOC format 0 in logical block addresses: the tracks and the lead-out (point 0xAA).
std::optional<TableOfContents> parseBasicToc(Bytes answer);
// READ TOC format 2 in MSF. Times are taken as BCD when the lead-out read so matches
// `leadOutHint` (from format 0; -1 unknown), or, without a match, when no time field holds a
// nibble above 9.
std::optional<TableOfContents> parseFullToc(Bytes answer, int32_t leadOutHint);

// Fills track records, counts and the pregap table from a table of contents; false when its
// lengths do not make sense.
bool applyToc(const TableOfContents& toc, bool full, Session& session);

// The next writable address as a recorder that keeps it in its table of contents gives it:
// -150 on a blank disc (READ TOC refused with 8/0x8F/0), else the next program area of
// point 0xB0. XV_OK or the failing command's result; -13 without such a point.
int32_t readNextWritableByToc(UnitIo& io, int32_t* address);

// XvReadDiscLayout without the argument checks. `leadInStart` receives the lead-in start of
// a blank disc.
int32_t readDiscLayout(UnitIo& io, Session& session, int32_t flags, int32_t* leadInStart);

}  // namespace vexa::xv
