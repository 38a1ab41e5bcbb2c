// Managing the virtual recorders of the system root: what `vexa vdrive` and `vexa init` do.
// Every call works on the files under <root>/vdrive, so a recorder open in another program
// sees the change at its next command (a new disc as a medium change).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/scsi/vdrive/disc.h"
#include "platform/scsi/vdrive/unit_config.h"

namespace vexa::vdrive {

// kBusy: a recording is in progress on the unit (in any program); its disc cannot change.
enum class StatusCode { kOk, kNotFound, kExists, kInvalid, kIo, kBroken, kBusy };

struct Status {
    StatusCode code = StatusCode::kOk;
    std::string message;
    bool ok() const { return code == StatusCode::kOk; }
};

// Adds a unit; a unit without a letter gets the next free "vdN" id. *id receives the id.
Status addUnit(UnitConfig config, std::string* id);
// Removing a unit, taking its disc out or putting one in is refused while it records.
Status removeUnit(const std::string& unit);
// A unit given as "E", "e:", or an id such as "vd1"; empty when there is no such unit.
std::string resolveUnit(const std::string& name);

// Takes the disc out. A disc that cannot be read is kept beside the unit as disc.meta.broken
// (and disc.sectors.broken) rather than deleted.
Status ejectDisc(const std::string& unit);
// Puts a blank disc or a disc pressed from a .cue or .iso image into the unit, replacing a
// readable disc; refused while a disc that cannot be read is in it.
Status insertBlank(const std::string& unit, Media media);
Status insertImage(const std::string& unit, const std::filesystem::path& image);

struct UnitListing {
    std::string id;
    UnitConfig config;
    bool configReadable = true;
    bool hasDisc = false;
    Disc disc;
    std::string problem;  // why the configuration or disc cannot be read
};
Status listUnits(std::vector<UnitListing>* units);
Status readDisc(const std::string& unit, Disc* disc);
// The disc as BIN/CUE (`cue`), or with `userData` its data tracks' user data (exportUserData).
Status exportDisc(const std::string& unit, const std::filesystem::path& out, bool userData = false);
Status addFault(const std::string& unit, Fault fault);
Status clearFaults(const std::string& unit);

// The recorder `vexa init` provides: E:, blank 80-minute CD-R, when no unit exists.
Status addDefaultRecorder();

}  // namespace vexa::vdrive
