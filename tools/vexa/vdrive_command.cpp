// vexa vdrive add|remove|eject|list|insert|toc|export|fault: the virtual recorders of the
// system root, and the default recorder E: that `vexa init` provides.
//
//   add LETTER|--unlettered [--vendor V] [--product P] [--revision R] [--bus atapi|scsi]
//       [--rewriter] [--cdtext] [--speeds-write 1,2,4,8] [--discard] [--realtime]
//       [--personality mmc|e1write|v2300] [--cdda-d8] [--underrun-sense std|1700|2300]
//       [--no-capabilities-page] [--short-mode-header] [--ready-delay-ms N] [--buffer-kb N]
//       [--nwa pregap|start] [--no-mode-sense-10] [--run-out-read10]
//                                  prints the unit's id (its letter, or vdN)
//   remove ID | eject ID | list    list: one line per unit, beginning with its id
//   insert ID (--blank cdr74|cdr80|cdrw|cdrw-hs | --image FILE.cue|FILE.iso)
//   toc ID                         disc status, sessions, tracks, lead-out
//   export ID OUT.cue              OUT.bin beside it, and OUT.cdt with the CD-TEXT packs
//   export ID OUT.iso --data       the data tracks' user data at their block addresses
//   fault ID --at BLOCK --kind underrun|write-error|read-error|timeout|c2|corrupt|close-error|sync-error|no-immediate|drain|not-ready [--c2-bits N]
//   fault ID --clear
#include <cctype>
#include <cstdio>

#include "engine/src/family.h"
#include "engine/src/recorder_table.h"
#include "platform/fs/fs.h"
#include "platform/scsi/drive_letters.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "tools/common/command.h"
#include "tools/vexa/vexa_tool.h"

namespace vexa::tools {
namespace {

using vdrive::Status;
using vdrive::StatusCode;

// Win32 codes for the outcomes, as every `vexa` command reports them.
uint32_t win32Code(StatusCode code) {
    // A value outside the listed codes falls out of the switch to ERROR_GEN_FAILURE.
    switch (code) {
        case StatusCode::kOk:
            return 0;
        case StatusCode::kNotFound:
            return 2;  // ERROR_FILE_NOT_FOUND
        case StatusCode::kExists:
            return 183;  // ERROR_ALREADY_EXISTS
        case StatusCode::kInvalid:
            return 87;  // ERROR_INVALID_PARAMETER
        case StatusCode::kIo:
            return 29;  // ERROR_WRITE_FAULT
        case StatusCode::kBroken:
            return 1392;  // ERROR_FILE_CORRUPT
        case StatusCode::kBusy:
            return 170;  // ERROR_BUSY
    }
    return 31;  // ERROR_GEN_FAILURE
}

// Every verb sends its vdrive result through here, so a success gives 0 and a failure prints the
// message with its Win32 code.
int report(const Status& s) {
    return s.ok() ? 0 : failWin32(s.message, win32Code(s.code));
}

// The system's record of the CD units' letters follows every change of the units.
int recordLetters() {
    // recordDriveLetters answers 0 or a Win32 error, and that error becomes the failure code.
    uint32_t e = scsi::recordDriveLetters();
    return e ? failWin32("the drive letters of the CD units are not recorded", e) : 0;
}

// Usage errors carry 87, ERROR_INVALID_PARAMETER, the same code as kInvalid.
int usage(const char* text) {
    return failWin32(std::string("usage: vexa vdrive ") + text, 87);
}

// A file argument: a drive path ("Z:\...") or a host path.
std::filesystem::path hostPath(const std::string& arg) {
    // A drive path needs a letter, a colon and a separator, so "Z:\a.cue" is mapped through
    // fs::toHost, while "a.cue" or "Z:a.cue" is used as written. When fs::toHost gives nothing,
    // the text itself is used as a host path.
    bool drivePath = arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) &&
                     arg[1] == ':' && (arg[2] == '\\' || arg[2] == '/');
    if (!drivePath) return arg;
    auto host = fs::toHost(arg);
    return host ? *host : std::filesystem::path(arg);
}

// An option that is absent answers true and leaves *out at its default. A name that byName rejects
// answers false and also leaves *out unchanged.
template <typename T>
bool takeChoice(Args& args, const char* option, std::optional<T> (*byName)(const std::string&),
                T* out) {
    std::string value;
    if (!takeOption(args, option, &value)) return true;
    auto v = byName(value);
    if (v) *out = *v;
    return v.has_value();
}

// At most nine digits, so the largest value, 999999999, fits in uint32_t and stoul cannot throw.
// Signs, spaces and an empty value are rejected, and an absent option keeps *out.
bool takeNumber(Args& args, const char* option, uint32_t* out) {
    std::string value;
    if (!takeOption(args, option, &value)) return true;
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = uint32_t(std::stoul(value));
    return true;
}

// Where the unit's next writable address lies in session at once, as drives of the family it
// impersonates answer: at the track's start for the families whose hosts subtract the pregap,
// 150 blocks earlier (MMC) for the others and for units the engine does not list.
bool nwaAtPregapOf(const vdrive::UnitConfig& c) {
    // The names are space-padded, or cut, to the widths 8 and 16 for the table lookup, so "ABC"
    // becomes "ABC" followed by five spaces.
    std::string vendor = c.vendor, product = c.product;
    vendor.resize(8, ' ');
    product.resize(16, ' ');
    const xv::RecorderRow* row = xv::findRecorder(vendor, product);
    // An unlisted unit answers true. A listed family answers false only when its next writable
    // address is adjusted by kMinus150.
    return !row || xv::traitsOf(row->family).nextWritable != xv::AddressAdjust::kMinus150;
}

std::optional<bool> nwaByName(const std::string& name) {
    if (name == "pregap") return true;
    if (name == "start") return false;
    return std::nullopt;
}

int add(Args args) {
    vdrive::UnitConfig c;
    bool unlettered = takeFlag(args, "--unlettered");
    c.rewriter = takeFlag(args, "--rewriter");
    c.cdText = takeFlag(args, "--cdtext");
    // The default product is set before --product is read, so a given product replaces it.
    c.product = c.rewriter ? "VIRTUAL CD-RW" : "VIRTUAL CD-R";
    c.discard = takeFlag(args, "--discard");
    c.realtime = takeFlag(args, "--realtime");
    c.cddaD8 = takeFlag(args, "--cdda-d8");
    // The two negated flags leave the capabilities page and MODE SENSE(10) on unless they are
    // given.
    c.capabilitiesPage = !takeFlag(args, "--no-capabilities-page");
    c.shortModeHeader = takeFlag(args, "--short-mode-header");
    c.modeSense10 = !takeFlag(args, "--no-mode-sense-10");
    c.runOutByRead10 = takeFlag(args, "--run-out-read10");
    // The bus text is checked only in the validity chain below, so any other word leads to the
    // usage error.
    std::string bus = "atapi", speeds;
    takeOption(args, "--vendor", &c.vendor);
    takeOption(args, "--product", &c.product);
    takeOption(args, "--revision", &c.revision);
    takeOption(args, "--bus", &bus);
    // The default is derived only after --vendor and --product are taken, and before --nwa is
    // read, so an explicit --nwa replaces it.
    c.nwaAtPregap = nwaAtPregapOf(c);
    // The && chain stops at the first bad value. The options after it stay in args, which only
    // matters because the usage error follows anyway.
    bool ok = takeChoice(args, "--personality", vdrive::personalityByName, &c.personality) &&
              takeChoice(args, "--nwa", nwaByName, &c.nwaAtPregap) &&
              takeChoice(args, "--underrun-sense", vdrive::underrunByName, &c.underrun) &&
              takeNumber(args, "--ready-delay-ms", &c.readyDelayMs) &&
              takeNumber(args, "--buffer-kb", &c.bufferKb) && (bus == "atapi" || bus == "scsi");
    // A malformed speed list clears ok and leaves the default writeSpeeds in place.
    if (takeOption(args, "--speeds-write", &speeds)) {
        auto list = vdrive::parseSpeeds(speeds);
        ok = ok && list.has_value();
        if (list) c.writeSpeeds = *list;
    }
    c.bus = bus == "scsi" ? scsi::Bus::kScsi : scsi::Bus::kAtapi;
    // Without --unlettered, a single remaining argument is the letter. "e:" and "e" both give 'E',
    // only D to Y are accepted, and "DE" gives 0, which is rejected.
    if (!unlettered && args.size() == 1) {
        std::string l = args[0];
        if (l.size() == 2 && l[1] == ':') l.pop_back();
        char letter = l.size() == 1 ? char(std::toupper(static_cast<unsigned char>(l[0]))) : 0;
        ok = ok && letter >= 'D' && letter <= 'Y';
        c.letter = letter;
        args.clear();
    }
    // With --unlettered, a leftover argument fails here. The buffer size must lie in 64 to 65536
    // KB, whether it was given or is the default.
    if (!ok || !args.empty() || c.bufferKb < 64 || c.bufferKb > 65536)
        return usage("add LETTER|--unlettered [options]: see `vexa --help`");
    std::string id;
    // The id is printed before the letters are recorded, so it still appears when recordLetters
    // fails.
    if (int e = report(vdrive::addUnit(c, &id))) return e;
    std::printf("%s\n", id.c_str());
    return recordLetters();
}

int remove(const std::string& unit) {
    // The letter record is refreshed only after the unit is actually removed.
    if (int e = report(vdrive::removeUnit(unit))) return e;
    return recordLetters();
}

int insert(Args args) {
    std::string media, image;
    bool blank = takeOption(args, "--blank", &media);
    bool pressed = takeOption(args, "--image", &image);
    // blank == pressed rejects both options together as well as neither.
    if (args.size() != 1 || blank == pressed)
        return usage("insert ID (--blank KIND | --image FILE)");
    if (pressed) return report(vdrive::insertImage(args[0], hostPath(image)));
    auto kind = vdrive::mediaByName(media);
    // The pressed kind is a name mediaByName knows, but it is not a blank medium, so it is refused
    // here.
    if (!kind || *kind == vdrive::Media::kPressed)
        return usage("insert ID --blank cdr74|cdr80|cdrw|cdrw-hs");
    return report(vdrive::insertBlank(args[0], *kind));
}

const char* stateName(const vdrive::Disc& d) {
    // A disc without tracks is blank, a disc with tracks is appendable while it is still writable,
    // and it is closed otherwise.
    return d.tracks.empty() ? "blank" : d.writable() ? "appendable" : "closed";
}

int list() {
    std::vector<vdrive::UnitListing> units;
    if (int e = report(vdrive::listUnits(&units))) return e;
    for (const auto& u : units) {
        // A unit whose configuration cannot be read still gets its line, with the problem, and its
        // other fields are skipped.
        if (!u.configReadable) {
            std::printf("%s unreadable: %s\n", u.id.c_str(), u.problem.c_str());
            continue;
        }
        const vdrive::UnitConfig& c = u.config;
        std::printf(
            "%s letter %s vendor \"%s\" product \"%s\" revision \"%s\" bus %s "
            "personality %s",
            u.id.c_str(), c.letter ? std::string(1, c.letter).c_str() : "-", c.vendor.c_str(),
            c.product.c_str(), c.revision.c_str(), c.bus == scsi::Bus::kScsi ? "scsi" : "atapi",
            vdrive::personalityName(c.personality));
        if (c.discard) std::printf(" discard");
        if (c.realtime) std::printf(" realtime");
        // Only the non-default NWA choice is shown.
        if (!c.nwaAtPregap) std::printf(" nwa start");
        if (u.hasDisc)
            std::printf(" disc %s %s tracks %zu\n", u.disc.info().name, stateName(u.disc),
                        u.disc.tracks.size());
        else
            std::printf(" %s\n",
                        u.problem.empty() ? "no disc" : ("disc unreadable: " + u.problem).c_str());
    }
    return 0;
}

int toc(const std::string& unit) {
    vdrive::Disc d;
    if (int e = report(vdrive::readDisc(unit, &d))) return e;
    std::printf("disc %s status %s sessions %u tracks %zu free %d\n", d.info().name, stateName(d),
                unsigned(d.sessionCount()), d.tracks.size(), d.freeBlocks());
    // Indexed by the integer value of the track mode, so this order must follow vdrive's mode
    // values 0, 1 and 2.
    static const char* const modes[] = {"audio", "mode1", "mode2"};
    for (const vdrive::Track& t : d.tracks)
        std::printf("track %u session %u %s start %d length %d pregap %d\n", unsigned(t.number),
                    unsigned(t.session), modes[int(t.mode)], t.start, t.length,
                    t.start - t.pregapStart);
    for (const vdrive::Session& s : d.sessions)
        std::printf("session %u leadout %d%s\n", unsigned(s.number), d.leadOut(s.number),
                    s.closed ? "" : " open");
    return 0;
}

int fault(Args args) {
    // --clear is taken first, and then only the ID may remain, so "--clear --at 5" is a usage
    // error.
    if (takeFlag(args, "--clear")) {
        if (args.size() != 1) return usage("fault ID --clear");
        return report(vdrive::clearFaults(args[0]));
    }
    // Without --c2-bits, the bit mask defaults to 255, that is, all eight bits.
    std::string at, kind, bits = "255";
    // When --at is missing, --kind is not taken. It stays in args and also fails the count check.
    bool ok = takeOption(args, "--at", &at) && takeOption(args, "--kind", &kind);
    const bool bitsGiven = takeOption(args, "--c2-bits", &bits);
    auto k = vdrive::faultByName(kind);
    char* end = nullptr;
    // end stays null when ok is false. The check below tests !ok before *end, so the null pointer
    // is never dereferenced.
    long block = ok ? std::strtol(at.c_str(), &end, 10) : 0;
    char* bitsEnd = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x0F" and "017" both give 15.
    const long c2Bits = std::strtol(bits.c_str(), &bitsEnd, 0);
    // An explicit mask is accepted only with the c2 kind, and it must lie between 0 and 255.
    const bool bitsOk = !bits.empty() && !*bitsEnd && c2Bits >= 0 && c2Bits <= 0xFF &&
                        (!bitsGiven || k == vdrive::FaultKind::kC2);
    // at.empty() is tested because strtol of "" leaves *end at the terminator. The block must lie
    // between -150 and 500000, so it fits in int32_t.
    if (!ok || !k || args.size() != 1 || at.empty() || *end || block < -150 || block > 500000 ||
        !bitsOk)
        return usage(
            "fault ID --at BLOCK --kind underrun|write-error|read-error|timeout|c2|corrupt|close-error|sync-error|no-immediate|drain|not-ready [--c2-bits N]");
    return report(vdrive::addFault(args[0], {int32_t(block), *k, uint8_t(c2Bits)}));
}

// remove, eject and toc need exactly one ID, and list needs none. Any other shape falls through to
// the usage error.
int vdriveCommand(const Args& all) {
    if (all.empty()) return usage("add|remove|eject|list|insert|toc|export|fault ...");
    const std::string& verb = all[0];
    Args args(all.begin() + 1, all.end());
    if (verb == "add") return add(args);
    if (verb == "list" && args.empty()) return list();
    if (verb == "insert") return insert(args);
    if (verb == "fault") return fault(args);
    if (args.size() == 1 && verb == "remove") return remove(args[0]);
    if (args.size() == 1 && verb == "eject") return report(vdrive::ejectDisc(args[0]));
    if (args.size() == 1 && verb == "toc") return toc(args[0]);
    if (verb == "export") {
        // --data is removed before the count check, so it may come before or after the two
        // operands.
        const bool userData = takeFlag(args, "--data");
        if (args.size() == 2)
            return report(vdrive::exportDisc(args[0], hostPath(args[1]), userData));
    }
    return usage("add|remove|eject|list|insert|toc|export|fault ...");
}

// The static object registers the verb when the program starts.
const Registration registration(
    "vexa", "vdrive",
    "add LETTER|--unlettered [...] | remove ID | eject ID | list | insert ID (--blank KIND | "
    "--image FILE) | toc ID | export ID OUT.cue | export ID OUT.iso --data | fault ID (--at BLOCK "
    "--kind KIND | --clear)",
    vdriveCommand);

// The init step for the default recorder. A failed add answers its Win32 code without adding a
// report line. Otherwise the root's vdrive directory is reported and the letter record decides the
// result.
uint32_t addDefaultRecorder(std::string* report) {
    Status s = vdrive::addDefaultRecorder();
    if (!s.ok()) return win32Code(s.code);
    *report += "virtual recorders " + (fs::systemRoot() / "vdrive").string() + "\n";
    return scsi::recordDriveLetters();
}

// Rank 50 runs this step after every step with a lower rank, the root set-up among them.
const InitStep defaultRecorderStep(50, "default virtual recorder", addDefaultRecorder);

}  // namespace
}  // namespace vexa::tools
