/*
 * Converts one virtual recorder's configuration to and from its line-based text form, and maps
 * each option enum to and from its name. Every enum has a name table indexed by its value, so a
 * name lookup returns the position of the match. parse reads "key value" lines after a fixed
 * header into a fresh UnitConfig and replaces *this only once every line and the final size checks
 * pass. serialize writes the header, one line per field and one line per fault.
 */
#include "platform/scsi/vdrive/unit_config.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "platform/scsi/vdrive/vendor2300.h"

namespace vexa::vdrive {
namespace {

// Linear search in which the index of the first matching name becomes the enum value, so each
// table's order must follow its enum's declaration order; for example, "e1write" at index 1 gives
// Personality::kE1Write.
template <typename E, size_t N>
std::optional<E> byName(const std::array<const char*, N>& names, const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return E(i);
    return std::nullopt;
}

constexpr std::array<const char*, 3> kPersonalities{"mmc", "e1write", "v2300"};
constexpr std::array<const char*, 3> kUnderruns{"std", "1700", "2300"};
// Indexed by UnderrunStyle; each entry is sense key, ASC, ASCQ.
constexpr std::array<SenseCode, 3> kUnderrunSenses{
    {{0x03, 0x0C, 0x09}, {0x05, 0x21, 0x00}, {v2300::kUnderrunKey, v2300::kUnderrunAsc, 0}}};
// Same order as FaultKind; a new kind needs its name at the matching position and a larger array
// count.
constexpr std::array<const char*, 11> kFaults{"underrun",    "write-error", "read-error",
                                              "timeout",     "c2",          "corrupt",
                                              "close-error", "sync-error",  "no-immediate",
                                              "drain",       "not-ready"};

// Any nonzero integer means true, so "2" sets the flag; with no integer present it returns false
// and leaves *out unchanged.
bool flag(std::istringstream& in, bool* out) {
    int v;
    if (!(in >> v)) return false;
    *out = v != 0;
    return true;
}

// Skips leading whitespace and keeps the rest of the line, so values may contain spaces: "product
// VIRTUAL CD-RW" gives "VIRTUAL CD-RW".
std::string rest(std::istringstream& in) {
    std::string text;
    std::getline(in >> std::ws, text);
    return text;
}

}  // namespace

// The name getters index their tables directly, so the argument must be one of the declared enum
// values.
const char* personalityName(Personality p) {
    return kPersonalities[size_t(p)];
}
std::optional<Personality> personalityByName(const std::string& n) {
    return byName<Personality>(kPersonalities, n);
}
const char* underrunName(UnderrunStyle u) {
    return kUnderruns[size_t(u)];
}
std::optional<UnderrunStyle> underrunByName(const std::string& n) {
    return byName<UnderrunStyle>(kUnderruns, n);
}
SenseCode underrunSense(UnderrunStyle u) {
    return kUnderrunSenses[size_t(u)];
}
const char* faultName(FaultKind k) {
    return kFaults[size_t(k)];
}
std::optional<FaultKind> faultByName(const std::string& n) {
    return byName<FaultKind>(kFaults, n);
}

std::optional<std::vector<int>> parseSpeeds(const std::string& text) {
    std::vector<int> speeds;
    std::istringstream in(text);
    std::string item;
    // Each comma-separated item must be one to three digits with a value from 1 to 99 that is
    // strictly above the previous one: "1,2,4,8" passes, while "4,2", "2,2" and "1,,2" fail at
    // their second item.
    while (std::getline(in, item, ',')) {
        if (item.empty() || item.size() > 3 || !std::all_of(item.begin(), item.end(), ::isdigit))
            return std::nullopt;
        int v = std::stoi(item);
        if (v < 1 || v > 99 || (!speeds.empty() && v <= speeds.back())) return std::nullopt;
        speeds.push_back(v);
    }
    // Empty text yields no items and is rejected.
    if (speeds.empty()) return std::nullopt;
    return speeds;
}

std::string UnitConfig::serialize() const {
    std::ostringstream out;
    std::string speeds;
    // Joins with commas, e.g. {1,2,4} becomes "1,2,4".
    for (int s : writeSpeeds) speeds += (speeds.empty() ? "" : ",") + std::to_string(s);
    // Bools print as 0 or 1, the form flag reads back; a letter of 0 is written as "-".
    out << "vexa-vdrive 1\n"
        << "id " << id << "\n"
        << "letter " << (letter ? std::string(1, letter) : "-") << "\n"
        << "vendor " << vendor << "\n"
        << "product " << product << "\n"
        << "revision " << revision << "\n"
        << "bus " << (bus == scsi::Bus::kAtapi ? "atapi" : "scsi") << "\n"
        << "rewriter " << rewriter << "\ncdtext " << cdText << "\nspeeds " << speeds << "\n"
        << "personality " << personalityName(personality) << "\n"
        << "cdda-d8 " << cddaD8 << "\nunderrun " << underrunName(underrun) << "\n"
        << "capabilities-page " << capabilitiesPage << "\n"
        << "short-mode-header " << shortModeHeader << "\n"
        << "mode-sense-10 " << modeSense10 << "\nrun-out-read10 " << runOutByRead10 << "\n"
        << "nwa-at-pregap " << nwaAtPregap << "\n"
        << "discard " << discard << "\nrealtime " << realtime << "\n"
        << "ready-delay-ms " << readyDelayMs << "\nbuffer-kb " << bufferKb << "\n";
    for (const Fault& f : faults) {
        out << "fault " << f.block << " " << faultName(f.kind);
        // Only C2 faults carry their bits; the cast keeps them from printing as a character.
        if (f.kind == FaultKind::kC2) out << " " << int(f.c2Bits);
        out << "\n";
    }
    return out.str();
}

bool UnitConfig::parse(const std::string& text) {
    std::istringstream lines(text);
    std::string line, key;
    // Anything other than this exact first line fails before any field is read.
    if (!std::getline(lines, line) || line != "vexa-vdrive 1") return false;
    // Fields whose keys are absent keep their defaults; for a repeated key the last line wins,
    // while fault lines accumulate.
    UnitConfig c;
    c.faults.clear();
    bool nwaGiven = false;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream in(line);
        in >> key;
        bool ok = true;
        if (key == "id") {
            c.id = rest(in);
            ok = !c.id.empty() && c.id.find_first_of("/\\.") == std::string::npos;
        } else if (key == "letter") {
            std::string l = rest(in);
            // "-" gives 0 and a single letter D to Z is kept; anything else, such as "C" or "dd",
            // becomes the sentinel 1, which fails the check.
            c.letter = l == "-" ? 0 : l.size() == 1 && l[0] >= 'D' && l[0] <= 'Z' ? l[0] : 1;
            ok = c.letter != 1;
        } else if (key == "vendor") {
            c.vendor = rest(in);
        } else if (key == "product") {
            c.product = rest(in);
        } else if (key == "revision") {
            c.revision = rest(in);
        } else if (key == "bus") {
            std::string b = rest(in);
            ok = b == "atapi" || b == "scsi";
            c.bus = b == "scsi" ? scsi::Bus::kScsi : scsi::Bus::kAtapi;
        } else if (key == "rewriter") {
            ok = flag(in, &c.rewriter);
        } else if (key == "cdtext") {
            ok = flag(in, &c.cdText);
        } else if (key == "speeds") {
            auto s = parseSpeeds(rest(in));
            ok = s.has_value();
            if (ok) c.writeSpeeds = *s;
        } else if (key == "personality") {
            auto p = personalityByName(rest(in));
            ok = p.has_value();
            if (ok) c.personality = *p;
        } else if (key == "cdda-d8") {
            ok = flag(in, &c.cddaD8);
        } else if (key == "underrun") {
            auto u = underrunByName(rest(in));
            ok = u.has_value();
            if (ok) c.underrun = *u;
        } else if (key == "capabilities-page") {
            ok = flag(in, &c.capabilitiesPage);
        } else if (key == "short-mode-header") {
            ok = flag(in, &c.shortModeHeader);
        } else if (key == "mode-sense-10") {
            ok = flag(in, &c.modeSense10);
        } else if (key == "run-out-read10") {
            ok = flag(in, &c.runOutByRead10);
        } else if (key == "nwa-at-pregap") {
            ok = flag(in, &c.nwaAtPregap);
            nwaGiven = true;
        } else if (key == "discard") {
            ok = flag(in, &c.discard);
        } else if (key == "realtime") {
            ok = flag(in, &c.realtime);
        } else if (key == "ready-delay-ms") {
            ok = bool(in >> c.readyDelayMs) && c.readyDelayMs <= 600000;
        } else if (key == "buffer-kb") {
            ok = bool(in >> c.bufferKb) && c.bufferKb >= 64 && c.bufferKb <= 65536;
        } else if (key == "fault") {
            Fault f;
            std::string kind;
            ok = bool(in >> f.block >> kind);
            auto k = faultByName(kind);
            ok = ok && k.has_value();
            int bits = 0xFF;
            // On a failed read the stream stores 0 in bits, so 0xFF is restored, making the bits
            // optional; out-of-range values fail the line.
            if (ok && *k == FaultKind::kC2 && !(in >> bits)) bits = 0xFF;
            ok = ok && bits >= 0 && bits <= 0xFF;
            if (ok) c.faults.push_back({f.block, *k, uint8_t(bits)});
        } else {
            // An unknown key rejects the whole text.
            ok = false;
        }
        if (!ok) return false;
    }
    // Applied after the loop, so the position of the personality line does not matter: without an
    // explicit line, e1write answers the track start and the other personalities the pregap.
    if (!nwaGiven) c.nwaAtPregap = c.personality != Personality::kE1Write;
    // Checked only after all lines, so a text without an id line fails, as do vendor, product or
    // revision strings longer than 8, 16 or 4 characters.
    if (c.id.empty() || c.vendor.size() > 8 || c.product.size() > 16 || c.revision.size() > 4)
        return false;
    *this = std::move(c);
    return true;
}

}  // namespace vexa::vdrive
