/*
 * Turns BIN/CUE and ISO images into a Disc description plus raw blocks in a SectorStore, and
 * writes a disc back out as BIN/CUE or as one file of user data. A cue sheet is split into words
 * and parsed line by line into a CueImage; parseCue then checks each track's INDEX 01 and works
 * out where the track ends in its file. pressCue lays the tracks out on block addresses and calls
 * copyBlocks twice per track, once for generated zero pregap and once for file data, each passing
 * through fillRawBlocks into the store. Export walks the tracks in order, reading blocks with
 * rawBlock and writing zero blocks across session gaps so that BIN positions follow block
 * addresses.
 */
#include "platform/scsi/vdrive/image_io.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/store.h"

namespace vexa::vdrive {
namespace {

// Bounds the staging buffer at 256 blocks of the track's file block size.
constexpr uint32_t kChunk = 256;             // blocks moved at a time
// 99 minutes at 4500 blocks a minute (75 a second × 60).
constexpr int32_t kLargestDisc = 99 * 4500;  // blocks
constexpr uint32_t kUserBlock = 2048;

struct CueFile {
    std::filesystem::path path;
    uint64_t size = 0;
};

// "REM SESSION-GAP mm:ss:ff" after a session's last track: the file holds that many filler
// blocks (the session's lead-out and the next one's lead-in) before the next track, so that
// the file's block positions are the disc's block addresses.
constexpr const char* kSessionGap = "SESSION-GAP";

// index0 and index1 stay -1 until an INDEX line sets them, and parseCue rejects a track with no
// INDEX 01 before it fills end. file indexes CueImage::files and is the last FILE seen before the
// TRACK line.
struct CueTrack {
    uint8_t number = 0, session = 1, control = 0;
    TrackMode mode = TrackMode::kAudio;
    uint32_t sectorBytes = kRawBlock;
    size_t file = 0;
    int64_t index0 = -1, index1 = -1, end = 0;  // in the file's blocks
    // PREGAP length: blocks generated as zeros rather than read from the file.
    int32_t generatedPregap = 0;
    int64_t gapAfter = 0;  // filler blocks in the file after the track (a session's gap)
    std::string isrc;
};

struct CueImage {
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    std::string catalog;
    std::filesystem::path cdText;
};

// Words of a cue line; a quoted word may hold blanks.
std::vector<std::string> words(const std::string& line) {
    // Unquoted words end at whitespace, and a quote inside one stays in it. A quote with no
    // closing quote takes the rest of the line. For example, FILE "a b.bin" BINARY gives FILE, a
    // b.bin and BINARY.
    std::vector<std::string> out;
    for (size_t i = 0; i < line.size();) {
        if (isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) close = line.size();
            out.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !isspace(static_cast<unsigned char>(line[end]))) ++end;
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

// "mm:ss:ff" as a block count, or -1.
int64_t cueTime(const std::string& text) {
    unsigned m, s, f;
    char tail;
    // The %c makes trailing text count as a fourth conversion, so "01:02:03x" fails. For example,
    // 01:02:03 gives 1 × 4500 + 2 × 75 + 3 = 4653 blocks.
    if (sscanf(text.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s > 59 || f > 74 || m > 99)
        return -1;
    return int64_t(m) * 4500 + s * 75 + f;
}

struct TrackType {
    const char* name;
    TrackMode mode;
    uint32_t sectorBytes;
};
// Maps a TRACK type word to a mode and the bytes each block takes in the file. MODE1/2048 files
// hold only user data; the other types hold raw-size blocks.
constexpr TrackType kTrackTypes[] = {
    {"AUDIO", TrackMode::kAudio, kRawBlock},
    {"MODE1/2352", TrackMode::kMode1, kRawBlock},
    {"MODE2/2352", TrackMode::kMode2, kRawBlock},
    {"MODE1/2048", TrackMode::kMode1, kUserBlock},
};

// Handles one non-empty line. *session carries the current session number between lines. INDEX,
// PREGAP, FLAGS, ISRC and REM SESSION-GAP change the most recently added track, so they fail when
// no TRACK line has come yet.
bool parseCueLine(const std::vector<std::string>& w, const std::filesystem::path& base,
                  uint8_t* session, CueImage* cue, std::string* error) {
    std::string key = upper(w[0]);
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    // Taken before TRACK pushes a new track, so only the branches after a TRACK line use it.
    CueTrack* track = cue->tracks.empty() ? nullptr : &cue->tracks.back();
    if (key == "FILE") {
        if (w.size() != 3 || upper(w[2]) != "BINARY")
            return fail("only FILE \"...\" BINARY is read");
        CueFile f{base / w[1], 0};
        std::error_code ec;
        // With an error_code, a missing file is reported through ec instead of an exception. The
        // size later bounds a track that ends at its file's end.
        f.size = std::filesystem::file_size(f.path, ec);
        if (ec) return fail("cannot open " + f.path.string());
        cue->files.push_back(f);
    } else if (key == "TRACK") {
        if (w.size() != 3 || cue->files.empty())
            return fail("TRACK needs a number, a type and a FILE");
        CueTrack t;
        // atoi gives 0 for text that is not a number, so the test below also rejects it; tracks
        // must be numbered 1, 2, 3 and so on in order.
        int number = atoi(w[1].c_str());
        if (number != int(cue->tracks.size()) + 1 || number > 99)
            return fail("tracks must count from 1");
        const TrackType* type = nullptr;
        for (const TrackType& tt : kTrackTypes)
            if (upper(w[2]) == tt.name) type = &tt;
        if (!type) return fail("track type " + w[2] + " is not supported");
        t.number = uint8_t(number);
        t.session = *session;
        t.mode = type->mode;
        t.sectorBytes = type->sectorBytes;
        t.control = t.mode == TrackMode::kAudio ? 0 : kControlData;
        t.file = cue->files.size() - 1;
        cue->tracks.push_back(t);
    } else if (key == "INDEX") {
        // INDEX numbers other than 0 and 1, up to 99, are accepted and dropped.
        int64_t at = w.size() == 3 ? cueTime(w[2]) : -1;
        int index = w.size() == 3 ? atoi(w[1].c_str()) : -1;
        if (!track || at < 0 || index < 0 || index > 99) return fail("bad INDEX line");
        if (index == 0) track->index0 = at;
        if (index == 1) track->index1 = at;
    } else if (key == "PREGAP") {
        int64_t length = w.size() == 2 ? cueTime(w[1]) : -1;
        if (!track || length < 0) return fail("bad PREGAP line");
        track->generatedPregap = int32_t(length);
    } else if (key == "FLAGS") {
        if (!track) return fail("FLAGS outside a track");
        for (size_t i = 1; i < w.size(); ++i) {
            std::string flag = upper(w[i]);
            if (flag == "DCP") track->control |= kControlCopy;
            if (flag == "PRE") track->control |= kControlPreEmphasis;
        }
    } else if (key == "ISRC") {
        if (!track || w.size() != 2 || w[1].size() != 12) return fail("bad ISRC line");
        track->isrc = w[1];
    } else if (key == "CATALOG") {
        if (w.size() != 2 || w[1].size() != 13) return fail("bad CATALOG line");
        cue->catalog = w[1];
    } else if (key == "CDTEXTFILE") {
        if (w.size() != 2) return fail("bad CDTEXTFILE line");
        cue->cdText = base / w[1];
    } else if (key == "REM") {
        // Any other REM line, including REM SESSION with the wrong number of words, is ignored.
        if (w.size() == 3 && upper(w[1]) == kSessionGap) {
            const int64_t gap = cueTime(w[2]);
            if (!track || gap < 0) return fail("bad REM SESSION-GAP line");
            track->gapAfter = gap;
        } else if (w.size() == 3 && upper(w[1]) == "SESSION") {
            // Before any track, only the current number (1 at the start) is accepted. After tracks
            // the next number is required, so REM SESSION 02 after session 1's tracks sets 2, and
            // repeating the same number fails.
            int s = atoi(w[2].c_str());
            if (s != *session + (cue->tracks.empty() ? 0 : 1) || s < 1)
                return fail("sessions must count from 1");
            *session = uint8_t(s);
        }
    } else if (key != "TITLE" && key != "PERFORMER" && key != "SONGWRITER") {
        return fail("unknown cue line " + w[0]);
    }
    return true;
}

bool parseCue(const std::filesystem::path& file, CueImage* cue, std::string* error) {
    std::string text;
    if (!readTextFile(file, &text)) {
        *error = "cannot read " + file.string();
        return false;
    }
    std::istringstream in(text);
    std::string line;
    uint8_t session = 1;
    while (std::getline(in, line)) {
        auto w = words(line);
        // Blank lines give no words and are skipped; the first rejected line ends parsing with its
        // error.
        if (!w.empty() && !parseCueLine(w, file.parent_path(), &session, cue, error)) return false;
    }
    if (cue->tracks.empty()) {
        *error = "the cue sheet has no tracks";
        return false;
    }
    for (size_t i = 0; i < cue->tracks.size(); ++i) {
        CueTrack& t = cue->tracks[i];
        // INDEX 00, when given, must not come after INDEX 01.
        if (t.index1 < 0 || (t.index0 >= 0 && t.index0 > t.index1)) {
            *error = "track " + std::to_string(t.number) + " has no usable INDEX 01";
            return false;
        }
        const CueTrack* next = i + 1 < cue->tracks.size() ? &cue->tracks[i + 1] : nullptr;
        // A track ends where the next track in the same file begins (its INDEX 00 if given, else
        // INDEX 01), less any session gap written after this track. A file's last track ends at
        // the file's whole blocks; for example, 235300 bytes of 2352-byte blocks gives block 100,
        // dropping the partial block.
        t.end = next && next->file == t.file
                    ? (next->index0 >= 0 ? next->index0 : next->index1) - t.gapAfter
                    : int64_t(cue->files[t.file].size / t.sectorBytes);
        // Also rejects a session gap that would swallow the track, and a next track whose index
        // comes first.
        if (t.end <= t.index1) {
            *error = "track " + std::to_string(t.number) + " is empty or runs backwards";
            return false;
        }
    }
    return true;
}

// Copies `count` blocks of the image file (or zeros when `in` is null) into the store.
bool copyBlocks(std::ifstream* in, uint64_t offset, uint32_t sectorBytes, TrackMode mode,
                int32_t lba, int64_t count, SectorStore& store) {
    std::vector<uint8_t> chunk(size_t(kChunk) * sectorBytes);
    if (in) in->seekg(std::streamoff(offset));
    // hostBytes tells fillRawBlocks how many bytes each staged block holds; audio always uses
    // kRawBlock.
    uint32_t hostBytes = mode == TrackMode::kAudio ? kRawBlock : sectorBytes;
    while (count > 0) {
        uint32_t n = uint32_t(std::min<int64_t>(count, kChunk));
        size_t bytes = size_t(n) * sectorBytes;
        // Zeroing before each read leaves zeros for bytes past the end of the file. With a null
        // `in`, whole blocks of zeros are written.
        std::fill(chunk.begin(), chunk.begin() + bytes, 0);
        // A read stopped by end of file is not an error. clear() resets the stream's state so that
        // later chunks carry on as zero blocks.
        if (in && !in->read(reinterpret_cast<char*>(chunk.data()), std::streamsize(bytes)) &&
            !in->eof())
            return false;
        if (in) in->clear();
        // A null pointer from reserve ends the copy as a failure.
        uint8_t* raw = store.reserve(lba, n);
        if (!raw) return false;
        fillRawBlocks(chunk.data(), lba, n, hostBytes, mode, 16, raw);
        lba += int32_t(n), count -= n;
    }
    return true;
}

bool readCdText(const std::filesystem::path& file, std::vector<uint8_t>* packs) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // A CD-TEXT file of 18-byte packs may carry a 4-byte header, which is skipped when the length
    // is 4 or 5 more than a multiple of 18; bytes past the last whole pack are dropped. For
    // example, 40 bytes gives 40 % 18 = 4, so 4 are skipped and 2 packs are kept. From 1 to 256
    // packs are accepted.
    size_t skip = bytes.size() % 18 == 4 || bytes.size() % 18 == 5 ? 4 : 0;
    size_t size = (bytes.size() - skip) / 18 * 18;
    if (size == 0 || size > 256 * 18) return false;
    packs->assign(bytes.begin() + long(skip), bytes.begin() + long(skip + size));
    return true;
}

bool pressCue(const std::filesystem::path& file, SectorStore& store, Disc* out,
              std::string* error) {
    CueImage cue;
    if (!parseCue(file, &cue, error)) return false;
    Disc d;
    d.media = Media::kPressed;
    d.state = DiscState::kClosed;
    d.finalized = true;
    d.catalog = cue.catalog;
    if (!cue.cdText.empty() && !readCdText(cue.cdText, &d.cdText)) {
        *error = "cannot use CD-TEXT file " + cue.cdText.string();
        return false;
    }
    int32_t cursor = 0;
    for (const CueTrack& c : cue.tracks) {
        Track t;
        t.number = c.number;
        t.session = c.session;
        t.mode = c.mode;
        t.control = c.control;
        t.isrc = c.isrc;
        // Pregap blocks already in the file between INDEX 00 and 01; PREGAP adds generated ones on
        // top. For example, INDEX 00 at 100, INDEX 01 at 250 and PREGAP 00:01:00 give 150 + 75 =
        // 225 blocks.
        int64_t filePregap = c.index0 >= 0 ? c.index1 - c.index0 : 0;
        int64_t pregap = filePregap + c.generatedPregap;
        // A session's first track opens a new session and closes the one before it. Its pregap
        // starts 150 blocks before the session's first address, so the first session's pregap
        // starts at -150, and it is at least 150 blocks long. Later sessions start from
        // d.nextTrackStart().
        if (d.sessions.empty() || d.sessions.back().number != c.session) {
            if (!d.sessions.empty()) d.sessions.back().closed = true;
            int32_t first = d.tracks.empty() ? 0 : d.nextTrackStart();
            d.sessions.push_back({c.session, false, 0x00});
            t.pregapStart = first - 150;
            pregap = std::max<int64_t>(pregap, 150);
        } else {
            // Within a session, each track's pregap follows on from the previous track's end.
            t.pregapStart = cursor;
        }
        // Any mode 2 track sets its session's discType.
        if (c.mode == TrackMode::kMode2) d.sessions.back().discType = 0x20;
        t.start = int32_t(t.pregapStart + pregap);
        // Length runs from INDEX 01 to the track's end in the file; the pregap is not part of it.
        t.length = int32_t(c.end - c.index1);
        cursor = t.end();
        if (cursor > kLargestDisc) {
            *error = "the image is larger than a CD";
            return false;
        }
        std::ifstream in(cue.files[c.file].path, std::ios::binary);
        // from is the file block where the track's file pregap begins. made is the generated part
        // of the pregap, written as zeros before it. For example, a session's first track with
        // INDEX 01 at 0 and no INDEX 00 has filePregap 0 and made = 150.
        int64_t from = c.index1 - filePregap;
        int32_t made = int32_t(pregap - filePregap);
        // The second copy reads from `from` through t.end(), covering the file pregap and the
        // track data in one pass.
        if (!copyBlocks(nullptr, 0, c.sectorBytes, c.mode, t.pregapStart, made, store) ||
            !copyBlocks(&in, uint64_t(from) * c.sectorBytes, c.sectorBytes, c.mode,
                        t.pregapStart + made, t.end() - t.pregapStart - made, store)) {
            *error = "cannot read " + cue.files[c.file].path.string();
            return false;
        }
        d.tracks.push_back(t);
    }
    // parseCue guarantees at least one track, so a last session always exists here.
    d.sessions.back().closed = true;
    *out = std::move(d);
    return true;
}

bool pressIso(const std::filesystem::path& file, SectorStore& store, Disc* out,
              std::string* error) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(file, ec);
    // Rounds up, and copyBlocks pads the partial last block with zeros; for example, 4097 bytes
    // gives 3 blocks.
    int64_t blocks = int64_t((size + kUserBlock - 1) / kUserBlock);
    if (ec || blocks == 0 || blocks > kLargestDisc) {
        *error = "cannot use " + file.string() + " as an ISO image";
        return false;
    }
    Disc d;
    d.media = Media::kPressed;
    d.state = DiscState::kClosed;
    d.finalized = true;
    d.sessions.push_back({1, true, 0x00});
    Track t;
    t.mode = TrackMode::kMode1;
    t.control = kControlData;
    // The single track starts at address 0, with its 150-block pregap written as zeros before it.
    t.pregapStart = -150;
    t.length = int32_t(blocks);
    std::ifstream in(file, std::ios::binary);
    if (!copyBlocks(nullptr, 0, kUserBlock, t.mode, -150, 150, store) ||
        !copyBlocks(&in, 0, kUserBlock, t.mode, 0, blocks, store)) {
        *error = "cannot read " + file.string();
        return false;
    }
    d.tracks.push_back(t);
    *out = std::move(d);
    return true;
}

// Formats a block count as cue time mm:ss:ff through framesToMsf.
std::string msfText(int64_t frames) {
    char text[16];
    const Msf time = framesToMsf(int32_t(frames));
    snprintf(text, sizeof text, "%02d:%02d:%02d", time.minute, time.second, time.frame);
    return text;
}

// The first block of a track in an export: its pregap, except the standard two seconds of
// the first track, which the cue sheet implies.
int32_t exportStart(const Track& t) {
    return t.number == 1 && t.start - t.pregapStart == 150 ? t.start : t.pregapStart;
}

// Where a block's user data lies in its raw form: after the header (mode 1) or the subheader.
size_t userDataAt(const uint8_t* raw) {
    // A mode 2 block returns 24; any other mode byte gives 16.
    return raw[15] == 2 ? 24 : 16;
}

const char* cueTrackType(TrackMode mode) {
    return mode == TrackMode::kAudio   ? "AUDIO"
           : mode == TrackMode::kMode1 ? "MODE1/2352"
                                       : "MODE2/2352";
}

}  // namespace

// The extension check ignores case, so .Cue is read as a cue sheet. The store is synced only after
// a successful press.
bool pressImage(const std::filesystem::path& image, SectorStore& store, Disc* disc,
                std::string* error) {
    std::string ext = upper(image.extension().string());
    if (ext != ".CUE" && ext != ".ISO") {
        *error = "an image is a .cue or an .iso file: " + image.string();
        return false;
    }
    bool ok =
        ext == ".CUE" ? pressCue(image, store, disc, error) : pressIso(image, store, disc, error);
    if (ok && !store.sync()) {
        *error = "cannot write the disc blocks";
        ok = false;
    }
    return ok;
}

bool exportImage(const Disc& disc, SectorStore& store, const std::filesystem::path& cue,
                 std::string* error) {
    if (disc.tracks.empty()) {
        *error = "the disc is blank";
        return false;
    }
    std::filesystem::path bin = cue, cdt = cue;
    bin.replace_extension(".bin");
    cdt.replace_extension(".cdt");
    std::ostringstream sheet;
    if (!disc.catalog.empty()) sheet << "CATALOG " << disc.catalog << "\n";
    if (!disc.cdText.empty()) sheet << "CDTEXTFILE \"" << cdt.filename().string() << "\"\n";
    sheet << "FILE \"" << bin.filename().string() << "\" BINARY\n";

    std::filesystem::path binTemp = bin;
    binTemp += ".tmp";
    std::ofstream out(binTemp, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> raw(kRawBlock);
    // base is the first track's exported start, so a track 1 whose pregap is the usual 150 blocks
    // starts the BIN at its INDEX 01.
    const int32_t base = exportStart(disc.tracks.front());
    int64_t position = 0;  // blocks in the BIN; block address = base + position
    uint8_t session = 0;
    for (const Track& t : disc.tracks) {
        const int32_t from = exportStart(t);
        // A gap is where addresses jump between sessions. Writing that many zero blocks keeps each
        // BIN position equal to address minus base. For example, a track ending at 1000 with base
        // 0, followed by one exported from 12000, gives a gap of 11000.
        if (const int64_t gap = from - base - position; gap > 0) {
            sheet << "REM " << kSessionGap << " " << msfText(gap) << "\n";
            std::fill(raw.begin(), raw.end(), 0);
            for (int64_t i = 0; i < gap; ++i, ++position)
                out.write(reinterpret_cast<const char*>(raw.data()), kRawBlock);
        }
        // REM SESSION is written only on multi-session discs, before the first track of each
        // session, with the number padded to two digits.
        if (t.session != session && disc.sessionCount() > 1)
            sheet << "REM SESSION " << (t.session < 10 ? "0" : "") << int(t.session) << "\n";
        session = t.session;
        char number[4];
        snprintf(number, sizeof number, "%02d", t.number);
        sheet << "  TRACK " << number << " " << cueTrackType(t.mode) << "\n";
        if (t.control & (kControlCopy | kControlPreEmphasis))
            sheet << "    FLAGS" << (t.control & kControlCopy ? " DCP" : "")
                  << (t.control & kControlPreEmphasis ? " PRE" : "") << "\n";
        if (!t.isrc.empty()) sheet << "    ISRC " << t.isrc << "\n";
        // INDEX 00 is written only when the export starts before t.start, that is, when the
        // track's pregap is written into the BIN.
        if (from < t.start) sheet << "    INDEX 00 " << msfText(position) << "\n";
        sheet << "    INDEX 01 " << msfText(position + t.start - from) << "\n";
        // Writes blocks from the exported start up to t.areaEnd(); any block rawBlock cannot give
        // is written as zeros.
        for (int32_t lba = from; lba < t.areaEnd(); ++lba, ++position) {
            if (!rawBlock(disc, store, lba, raw.data())) std::fill(raw.begin(), raw.end(), 0);
            out.write(reinterpret_cast<const char*>(raw.data()), kRawBlock);
        }
    }
    out.close();
    // The BIN is written under .tmp and renamed only if every write succeeded. The .cdt file and
    // then the cue sheet follow, and any failure removes the temporary file.
    bool ok = bool(out);
    if (ok) ok = std::rename(binTemp.c_str(), bin.c_str()) == 0;
    if (ok && !disc.cdText.empty()) {
        ok = writeFileAtomically(cdt, std::string(disc.cdText.begin(), disc.cdText.end()));
    }
    if (ok) ok = writeFileAtomically(cue, sheet.str());
    if (!ok) {
        std::filesystem::remove(binTemp);
        *error = "cannot write " + cue.string();
    }
    return ok;
}

bool exportUserData(const Disc& disc, SectorStore& store, const std::filesystem::path& iso,
                    std::string* error) {
    std::filesystem::path temp = iso;
    temp += ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> raw(kRawBlock);
    bool any = false;
    for (const Track& t : disc.tracks) {
        // Audio tracks and tracks starting before address 0 are skipped.
        if (!t.isData() || t.start < 0) continue;
        any = true;
        // Each track is placed at its own address; seeking past the end and writing leaves the
        // space between tracks reading as zeros. For example, a track at 12000 lands at byte
        // 24576000.
        out.seekp(std::streamoff(t.start) * kUserBlock);
        for (int32_t lba = t.start; lba < t.end(); ++lba) {
            if (!rawBlock(disc, store, lba, raw.data())) std::fill(raw.begin(), raw.end(), 0);
            out.write(reinterpret_cast<const char*>(raw.data() + userDataAt(raw.data())),
                      kUserBlock);
        }
    }
    out.close();
    // A disc with no data track fails with its own message, and the temporary file is removed.
    bool ok = any && bool(out) && std::rename(temp.c_str(), iso.c_str()) == 0;
    if (!ok) {
        std::filesystem::remove(temp);
        *error = any ? "cannot write " + iso.string() : "the disc has no data track";
    }
    return ok;
}

}  // namespace vexa::vdrive
