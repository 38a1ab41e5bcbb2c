/*
 * Imports the file tree of an ISO 9660 data track, either the primary tree or the Joliet tree,
 * into a mastering handle. importSessionExport checks the session and track, opens the track for
 * reading, and hands TreeReader two things: a reader yielding 2048-byte user-data blocks, and a
 * sink forwarding folders and files to the mastering calls. TreeReader finds the volume descriptor
 * in the 16 blocks that start 16 blocks into the track, then reads the path table. For each path
 * table record in order, it reads that folder's directory and reports the folder's files. The
 * track read is closed after the import, whatever its result.
 */
#include "engine/src/import_session.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/commands.h"
#include "engine/src/engine.h"
#include "engine/src/track_read.h"
#include "mastering/include/xvmas/xvmas.h"
#include "platform/bytes/byte_order.h"
#include "platform/codepage/codepage.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

using bytes::le16;
using bytes::le32;

// Returned when none of the 16 descriptor blocks has the wanted type and identifier.
constexpr int32_t kNoVolumeDescriptor = -1009;
constexpr int32_t kLies = XV_ERR_SOURCE;
constexpr size_t kBlock = 2048;
constexpr int32_t kDescriptorArea = 16;
constexpr uint8_t kPrimary = 1, kSupplementary = 2;
// An ISO 9660 tree has at most 65535 folders, each path table record at most 8 + 255 bytes.
constexpr uint32_t kLargestPathTable = 65535u * 264u;
constexpr size_t kLongestPath = 4096;
// Longer directory lengths are refused, which bounds the buffer importFolder allocates.
constexpr uint32_t kLargestDirectory = 16u << 20;
constexpr size_t kRecordHeader = 33;
constexpr uint8_t kHiddenFlag = 0x01, kDirectoryFlag = 0x02, kAssociatedFlag = 0x04;
constexpr int32_t kHiddenAttribute = 2;
constexpr size_t kMostFolders = 65535;
// Reads go in chunks of this many blocks, so trackReader's raw buffer has a fixed size whatever
// count is asked.
constexpr int32_t kBlocksPerRead = 16;

// Rounds up to whole blocks: 1 and 2048 bytes give 1 block, 2049 gives 2.
size_t blocksFor(uint64_t bytes) {
    return size_t((bytes + kBlock - 1) / kBlock);
}

// A name of the tree in the code page of paths: Joliet's big-endian UCS-2, or ISO bytes.
std::string nameOf(const uint8_t* at, size_t length, bool joliet) {
    // Each Joliet character is a big-endian byte pair; a trailing odd byte is dropped.
    if (!joliet) return std::string(reinterpret_cast<const char*>(at), length);
    std::u16string wide;
    for (size_t i = 0; i + 1 < length; i += 2) wide += char16_t(at[i] << 8 | at[i + 1]);
    return codepage::wideToAnsi(wide);
}

// A recording time (years since 1900, month, day, hour, minute, second, offset in 15-minute
// units) as a Windows file time.
uint64_t fileTimeOf(const uint8_t* t) {
    // A zero month or day is raised to 1 so the date stays valid. timegm reads the fields as UTC,
    // and subtracting the signed offset turns local recording time into UTC: an offset byte of 8
    // subtracts 7200 seconds.
    std::tm tm{};
    tm.tm_year = t[0];
    tm.tm_mon = std::max(t[1], uint8_t(1)) - 1;
    tm.tm_mday = std::max(t[2], uint8_t(1));
    tm.tm_hour = t[3];
    tm.tm_min = t[4];
    tm.tm_sec = t[5];
    const int64_t offset = int8_t(t[6]) * 15 * 60;
    return fs::unixToFileTime(int64_t(timegm(&tm)) - offset);
}

class TreeReader {
  public:
    TreeReader(const UserDataReader& read, bool joliet, const ImportSink& sink)
        : read_(read), joliet_(joliet), sink_(sink) {}

    // The steps depend on each other in order: the descriptor gives the path table's place, and
    // the path table gives each folder's directory. descriptor points into the local vector, which
    // stays alive through readPathTable.
    int32_t run(int32_t trackStart) {
        std::vector<uint8_t> descriptors(kDescriptorArea * kBlock);
        if (int32_t r = read_(trackStart + kDescriptorArea, kDescriptorArea, descriptors.data());
            r != XV_OK)
            return r;
        const uint8_t* descriptor = findDescriptor(descriptors);
        if (!descriptor) return kNoVolumeDescriptor;
        std::vector<uint8_t> table;
        if (int32_t r = readPathTable(descriptor, table); r != XV_OK) return r;
        return importFolders(table);
    }

  private:
    // The first 2048-byte block with the wanted type byte (1 primary, 2 supplementary for Joliet)
    // and the identifier is used.
    const uint8_t* findDescriptor(const std::vector<uint8_t>& area) const {
        const uint8_t type = joliet_ ? kSupplementary : kPrimary;
        for (size_t at = 0; at < area.size(); at += kBlock) {
            const uint8_t* d = area.data() + at;
            if (d[0] == type &&
                std::string_view(reinterpret_cast<const char*>(d + 1), 5) == "CD001")
                return d;
        }
        return nullptr;
    }

    // The size is at 132 and the location at 140. The buffer is rounded up to whole blocks for the
    // read, then cut to size: 3000 bytes reads 2 blocks (4096 bytes) and keeps 3000. The read's
    // result is returned as it is.
    int32_t readPathTable(const uint8_t* descriptor, std::vector<uint8_t>& table) {
        const uint32_t size = le32(descriptor + 132);
        if (size == 0) return kLies;
        if (size > kLargestPathTable) return XVMAS_ERR_MEMORY;
        table.resize(blocksFor(size) * kBlock);
        const int32_t r =
            read_(int32_t(le32(descriptor + 140)), int32_t(blocksFor(size)), table.data());
        table.resize(size);
        return r;
    }

    // The path table's records in order: each folder's path from its parent's.
    int32_t importFolders(const std::vector<uint8_t>& table) {
        // paths[i] holds the path of path-table record i + 1, since records name their parent by
        // 1-based record number. A parent must therefore come earlier in the table.
        std::vector<std::string> paths;
        for (size_t at = 0; at < table.size();) {
            const size_t nameLength = table[at];
            // The 8-byte fixed part and the name must both lie within the table.
            if (at + 8 + nameLength > table.size()) return kLies;
            const uint32_t extent = le32(&table[at + 2]);
            const size_t parent = le16(&table[at + 6]);
            if (paths.size() == kMostFolders) return kLies;
            std::string path;
            // The first record is the root. Every later record needs a name and an already seen
            // parent, and its path ends in a backslash.
            if (paths.empty()) {
                path = "\\";
            } else {
                if (nameLength == 0 || parent < 1 || parent > paths.size()) return kLies;
                path = paths[parent - 1] + nameOf(&table[at + 8], nameLength, joliet_) + "\\";
                if (path.size() > kLongestPath) return kLies;
            }
            // Records are padded to even length: a 5-byte name takes 8 + 5 + 1 = 14 bytes.
            at += 8 + nameLength + (nameLength & 1);
            if (int32_t r = importFolder(path, extent, paths.empty()); r != XV_OK) return r;
            paths.push_back(std::move(path));
        }
        // An empty table is refused. Success answers XV_IMPORTED, not XV_OK.
        return paths.empty() ? kLies : XV_IMPORTED;
    }

    // The first record of the first block is ".", whose data length at 10 gives the directory's
    // size and whose time at 18 becomes the folder's time. The root is not reported as a folder. A
    // 5000-byte directory reads 2 more blocks from extent + 1, then is cut to 5000 bytes.
    int32_t importFolder(const std::string& path, uint32_t extent, bool root) {
        std::vector<uint8_t> dir(kBlock);
        if (int32_t r = read_(int32_t(extent), 1, dir.data()); r != XV_OK) return r;
        if (dir[0] < kRecordHeader + 1) return kLies;  // the "." record
        const uint32_t length = le32(&dir[10]);
        if (length < dir[0] || length > kLargestDirectory) return kLies;
        if (!root) {
            if (int r = sink_.folder(path, fileTimeOf(&dir[18])); r != XVMAS_OK) return r;
        }
        if (blocksFor(length) > 1) {
            dir.resize(blocksFor(length) * kBlock);
            const int32_t more = int32_t(blocksFor(length) - 1);
            if (int32_t r = read_(int32_t(extent + 1), more, dir.data() + kBlock); r != XV_OK)
                return r;
        }
        dir.resize(length);
        return importFiles(path, dir);
    }

    // A zero length byte means the rest of the block is padding: at 1900, the walk jumps to 2048.
    // Records with the directory or associated flag, "." and ".." among them, are skipped. A name
    // is cut at ';', and a name that is empty after the cut is refused.
    int32_t importFiles(const std::string& folder, const std::vector<uint8_t>& dir) {
        for (size_t at = 0; at < dir.size();) {
            const size_t length = dir[at];
            if (length == 0) {  // the rest of this block is unused
                at = (at / kBlock + 1) * kBlock;
                continue;
            }
            if (length < kRecordHeader || at + length > dir.size()) return kLies;
            const uint8_t* record = &dir[at];
            const size_t nameLength = record[32];
            if (nameLength == 0 || kRecordHeader + nameLength > length) return kLies;
            at += length;
            if (record[25] & (kDirectoryFlag | kAssociatedFlag)) continue;
            std::string name = nameOf(record + kRecordHeader, nameLength, joliet_);
            name = name.substr(0, name.find(';'));
            if (name.empty()) return kLies;
            // The sink gets the file's extent from offset 2, its size from offset 10, the hidden
            // flag and its recording time.
            const int r = sink_.file(folder + name, int32_t(le32(record + 2)), le32(record + 10),
                                     record[25] & kHiddenFlag, fileTimeOf(record + 18));
            if (r != XVMAS_OK) return r;
        }
        return XV_OK;
    }

    const UserDataReader& read_;
    const bool joliet_;
    const ImportSink& sink_;
};

// The user data of blocks of a data track, through the unit's track reads.
UserDataReader trackReader(UnitIo& io, const Track& track) {
    // io and track are captured by reference, so the reader must not outlive them;
    // importSessionExport keeps both alive across importTree. From each raw block of
    // trackBlockBytes bytes, 2048 bytes are copied, starting past the 8-byte subheader for mode 2
    // or at the block start otherwise.
    return [&io, &track](int32_t block, int32_t count, uint8_t* out) -> int32_t {
        const uint32_t bytes = trackBlockBytes(track);
        const size_t skip = track.mode == 2 ? 8 : 0;  // the subheader of a mode 2 block
        std::vector<uint8_t> raw(size_t(kBlocksPerRead) * bytes);
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(count - done, kBlocksPerRead);
            if (int32_t r = readTrackBlocks(io, track, block + done, n, raw.data()); r != XV_OK)
                return r;
            for (int32_t i = 0; i < n; ++i) {
                std::copy_n(raw.data() + size_t(i) * bytes + skip, kBlock,
                            out + size_t(done + i) * kBlock);
            }
            done += n;
        }
        return XV_OK;
    };
}

// The 64-bit file time is passed as low and high halves. A file's source is its starting block
// written as a decimal string and marked XVMAS_ON_DISC, and hidden files add attribute 2.
ImportSink masteringSink(int handle) {
    const auto halves = [](uint64_t time) {
        return std::pair{int(uint32_t(time)), int(uint32_t(time >> 32))};
    };
    return {
        [handle, halves](const std::string& path, uint64_t time) {
            const auto [low, high] = halves(time);
            return XvMas_Folder(handle, path.c_str(), 16, low, high);
        },
        [handle, halves](const std::string& path, int32_t block, uint32_t size, bool hidden,
                         uint64_t time) {
            const auto [low, high] = halves(time);
            const std::string source = std::to_string(block);
            return XvMas_File(handle, path.c_str(), source.c_str(),
                              XVMAS_ON_DISC | (hidden ? kHiddenAttribute : 0), int(size), low,
                              high);
        },
    };
}

}  // namespace

int32_t importTree(const UserDataReader& read, int32_t trackStart, bool joliet,
                   const ImportSink& sink) {
    return TreeReader(read, joliet, sink).run(trackStart);
}

// The call is refused while the session holds an operation, and for a track that is unreadable or
// of mode 0. The mastering pointer carries an int handle. The track is opened at the highest speed
// and closed after the import, whether or not the import succeeded.
int32_t importSessionExport(int32_t session, void* mastering, int32_t unit, int32_t flags,
                            int32_t track) {
    Engine& e = Engine::instance();
    if (int32_t r = e.checkSessionUnit(session, unit)) return r;
    Session& s = *e.session(session);
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    const Track* t = readableTrack(s, track);
    if (!t || t->mode == 0) return XV_ERR_BAD_TRACK;
    UnitIo io{*e.transport(), e.unit(unit), s.units[size_t(unit)]};
    if (int32_t r = openTrackRead(io, *t, kSpeedHighest); r != XV_OK) return r;
    const int handle = int(reinterpret_cast<intptr_t>(mastering));
    const int32_t r =
        importTree(trackReader(io, *t), t->start, flags & kImportFlagJoliet, masteringSink(handle));
    closeTrackRead(io, *t);
    return r;
}

}  // namespace vexa::xv
