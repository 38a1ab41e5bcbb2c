/*
 * Manages the virtual recorder units kept as folders under unitsFolder(). Each public call turns a
 * unit name into a folder id with resolveUnit, usually loads its configuration through loadUnit,
 * and then changes the configuration, the disc model or the sector file on disk. Removing a unit
 * and every disc change first take the unit's RecordingLock and are refused with kBusy while
 * another holder has it; disc changes then also take the FolderLock. VdriveBackend exposes the
 * same folders to the SCSI layer, rebuilding its list on each units() call while keeping one
 * Recorder object per id from call to call.
 */
#include "platform/scsi/vdrive/vdrive.h"

#include <algorithm>
#include <functional>
#include <map>

#include "platform/scsi/vdrive/image_io.h"
#include "platform/scsi/vdrive/recorder.h"
#include "platform/scsi/vdrive/store.h"
#include "platform/scsi/vdrive/vdrive_backend.h"

namespace vexa::vdrive {
namespace {

Status fail(StatusCode code, std::string message) {
    return {code, std::move(message)};
}

// Only subfolders that contain unit.conf count as units. A missing or unreadable units folder
// gives an empty list, because the error-code form of directory_iterator ends the loop instead of
// throwing.
std::vector<std::string> unitIds() {
    std::vector<std::string> ids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(unitsFolder(), ec))
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "unit.conf"))
            ids.push_back(entry.path().filename().string());
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        // Equal lengths fall back to plain text order, so "vd1" < "vd9" and "E" < "F".
        return a.size() != b.size() ? a.size() < b.size() : a < b;  // letters first, vd2 < vd10
    });
    return ids;
}

Status busy(const std::string& unit) {
    return fail(StatusCode::kBusy,
                "a recording is in progress on " + unit + "; its disc cannot change until it ends");
}

// Fills *paths and *config for a name that resolveUnit accepts. An unknown name gives kNotFound,
// and any loadConfig outcome other than kLoaded gives kBroken with the loader's error text.
Status loadUnit(const std::string& name, UnitPaths* paths, UnitConfig* config) {
    std::string id = resolveUnit(name);
    if (id.empty()) return fail(StatusCode::kNotFound, "no virtual recorder " + name);
    *paths = UnitPaths::of(id);
    std::string error;
    if (loadConfig(*paths, config, &error) != LoadResult::kLoaded)
        return fail(StatusCode::kBroken, error);
    return {};
}

// Replaces the unit's disc by blocks written into a fresh file and the model describing them.
// The old model goes first, so an interruption leaves no disc rather than a wrong one.
Status replaceDisc(const UnitPaths& paths,
                   const std::function<bool(SectorStore&, Disc*, std::string*)>& make) {
    Disc current;
    std::string error;
    // The recording lock is taken first and held until return, so no recording can start on the
    // disc being replaced. Failing to get it means a recording is under way, in this program or
    // another.
    RecordingLock recording(paths.recording);
    if (!recording.acquire()) return busy(paths.dir.filename().string());
    FolderLock lock(paths.lock);
    // An absent disc may be replaced. Only a disc whose files cannot be read blocks insertion,
    // until ejectDisc sets its files aside.
    if (loadDisc(paths, &current, &error) == LoadResult::kBroken)
        return fail(StatusCode::kBroken, error + "; eject it first");
    // New blocks go to "<sectors>.new", cleared first of anything an interrupted attempt left. The
    // live sector file is not touched until make succeeds.
    std::filesystem::path temp = paths.sectors;
    temp += ".new";
    std::filesystem::remove(temp);
    Disc disc;
    {
        // The store is scoped to this block, so it is gone before the rename below.
        SectorStore store;
        if (!store.open(temp)) return fail(StatusCode::kIo, "cannot create " + temp.string());
        // On failure the partial file is closed and deleted, which leaves the current disc as it
        // was.
        if (!make(store, &disc, &error)) {
            store.close();
            std::filesystem::remove(temp);
            return fail(StatusCode::kInvalid, error);
        }
    }
    std::error_code ec;
    // If removing the model fails, nothing has changed yet. Once it is removed, a failed rename or
    // saveDisc leaves the unit with no model at all, reported as kIo.
    std::filesystem::remove(paths.disc, ec);
    if (!ec) std::filesystem::rename(temp, paths.sectors, ec);
    if (ec || !saveDisc(paths, disc)) return fail(StatusCode::kIo, "cannot store the disc");
    return {};
}

}  // namespace

// Example: "e:" loses its colon and becomes "E". "vd1" is kept as is, because only one-character
// names are upper-cased. Names containing '/', '\\' or '.' are refused, so a name can only pick a
// direct subfolder. The result is non-empty only when that unit's config file exists.
std::string resolveUnit(const std::string& name) {
    std::string n = name;
    if (n.size() == 2 && n[1] == ':') n.pop_back();
    if (n.size() == 1) n[0] = char(toupper(static_cast<unsigned char>(n[0])));
    if (n.empty() || n.find_first_of("/\\.") != std::string::npos) return {};
    return std::filesystem::exists(UnitPaths::of(n).config) ? n : std::string();
}

// n counts up from 1 until no folder "vd<n>" exists. With vd1 and vd2 present, the new id is vd3.
Status addUnit(UnitConfig config, std::string* id) {
    if (config.letter) {
        config.id = std::string(1, config.letter);
    } else {
        int n = 1;
        while (std::filesystem::exists(UnitPaths::of("vd" + std::to_string(n)).dir)) ++n;
        config.id = "vd" + std::to_string(n);
    }
    if (config.vendor.size() > 8 || config.product.size() > 16 || config.revision.size() > 4)
        return fail(StatusCode::kInvalid, "vendor, product or revision too long (8, 16, 4)");
    UnitPaths paths = UnitPaths::of(config.id);
    // A letter that is already in use fails here with kExists, after the length check and before
    // anything is written.
    if (std::filesystem::exists(paths.dir))
        return fail(StatusCode::kExists, "a virtual recorder " + config.id + " exists");
    if (!saveConfig(paths, config))
        return fail(StatusCode::kIo, "cannot write " + paths.config.string());
    *id = config.id;
    return {};
}

// Refused with kBusy while a recording holds the unit. Otherwise the unit's whole folder is
// deleted recursively.
Status removeUnit(const std::string& unit) {
    std::string id = resolveUnit(unit);
    if (id.empty()) return fail(StatusCode::kNotFound, "no virtual recorder " + unit);
    RecordingLock recording(UnitPaths::of(id).recording);
    if (!recording.acquire()) return busy(id);
    std::error_code ec;
    std::filesystem::remove_all(UnitPaths::of(id).dir, ec);
    return ec ? fail(StatusCode::kIo, ec.message()) : Status{};
}

Status ejectDisc(const std::string& unit) {
    UnitPaths paths;
    UnitConfig config;
    if (Status s = loadUnit(unit, &paths, &config); !s.ok()) return s;
    RecordingLock recording(paths.recording);
    if (!recording.acquire()) return busy(paths.dir.filename().string());
    FolderLock lock(paths.lock);
    Disc disc;
    std::string error;
    LoadResult state = loadDisc(paths, &disc, &error);
    std::error_code ec;
    // The files of an unreadable disc are renamed with a ".broken" suffix instead of being
    // deleted, and a file that does not exist is skipped. The rename with an error code resets ec
    // on success, so only the last rename attempted decides the result.
    if (state == LoadResult::kBroken) {
        for (const auto& file : {paths.disc, paths.sectors}) {
            std::filesystem::path kept = file;
            kept += ".broken";
            if (std::filesystem::exists(file)) std::filesystem::rename(file, kept, ec);
        }
        return ec ? fail(StatusCode::kIo, ec.message()) : Status{};
    }
    // A disc that loaded and an absent disc both go to removeDisc.
    return removeDisc(paths) ? Status{} : fail(StatusCode::kIo, "cannot remove the disc");
}

// Other media get a Disc::blank model, and make writes no blocks into the new sector file.
Status insertBlank(const std::string& unit, Media media) {
    UnitPaths paths;
    UnitConfig config;
    if (Status s = loadUnit(unit, &paths, &config); !s.ok()) return s;
    if (media == Media::kPressed)
        return fail(StatusCode::kInvalid, "a pressed disc needs an image");
    return replaceDisc(paths, [&](SectorStore&, Disc* disc, std::string*) {
        *disc = Disc::blank(media);
        return true;
    });
}

// pressImage fills both the store and the model. Its error text is reported as kInvalid.
Status insertImage(const std::string& unit, const std::filesystem::path& image) {
    UnitPaths paths;
    UnitConfig config;
    if (Status s = loadUnit(unit, &paths, &config); !s.ok()) return s;
    return replaceDisc(paths, [&](SectorStore& store, Disc* disc, std::string* error) {
        return pressImage(image, store, disc, error);
    });
}

// A unit with an unreadable config is still listed, with configReadable false and problem set, and
// its disc is then not read. hasDisc is false both for an absent disc and for a broken one. The
// call itself always returns ok.
Status listUnits(std::vector<UnitListing>* units) {
    units->clear();
    for (const std::string& id : unitIds()) {
        UnitListing l;
        l.id = id;
        UnitPaths paths = UnitPaths::of(id);
        l.configReadable = loadConfig(paths, &l.config, &l.problem) == LoadResult::kLoaded;
        if (l.configReadable)
            l.hasDisc = loadDisc(paths, &l.disc, &l.problem) == LoadResult::kLoaded;
        units->push_back(std::move(l));
    }
    return {};
}

Status readDisc(const std::string& unit, Disc* disc) {
    UnitPaths paths;
    UnitConfig config;
    if (Status s = loadUnit(unit, &paths, &config); !s.ok()) return s;
    std::string error;
    // Maps the loader's outcome: absent gives kNotFound, and broken gives kBroken with the
    // loader's error.
    switch (loadDisc(paths, disc, &error)) {
        case LoadResult::kLoaded:
            return {};
        case LoadResult::kAbsent:
            return fail(StatusCode::kNotFound, "no disc in " + unit);
        case LoadResult::kBroken:
            break;
    }
    return fail(StatusCode::kBroken, error);
}

Status exportDisc(const std::string& unit, const std::filesystem::path& out, bool userData) {
    Disc disc;
    if (Status s = readDisc(unit, &disc); !s.ok()) return s;
    SectorStore store;
    // The sector file is opened only when the model says its data was kept. Otherwise the
    // exporters get an unopened store.
    if (disc.dataKept && !store.open(UnitPaths::of(resolveUnit(unit)).sectors))
        return fail(StatusCode::kIo, "cannot open the disc blocks");
    // A disc with no tracks is refused, even though the blocks were opened just above.
    if (disc.tracks.empty()) return fail(StatusCode::kInvalid, "the disc in " + unit + " is blank");
    std::string error;
    const bool written =
        userData ? exportUserData(disc, store, out, &error) : exportImage(disc, store, out, &error);
    if (!written) return fail(StatusCode::kIo, error);
    return {};
}

// Faults pile up in the config in call order. closingFault in the recorder returns the first one
// of a kind.
Status addFault(const std::string& unit, Fault fault) {
    UnitPaths paths;
    UnitConfig config;
    if (Status s = loadUnit(unit, &paths, &config); !s.ok()) return s;
    // The config is read before the FolderLock is taken, and the whole config is then saved under
    // the lock.
    config.faults.push_back(fault);
    FolderLock lock(paths.lock);
    return saveConfig(paths, config) ? Status{}
                                     : fail(StatusCode::kIo, "cannot write the configuration");
}

Status clearFaults(const std::string& unit) {
    UnitPaths paths;
    UnitConfig config;
    if (Status s = loadUnit(unit, &paths, &config); !s.ok()) return s;
    config.faults.clear();
    FolderLock lock(paths.lock);
    return saveConfig(paths, config) ? Status{}
                                     : fail(StatusCode::kIo, "cannot write the configuration");
}

// Only acts when no unit folder with a config exists. If insertBlank fails, unit E stays created
// without a disc and insertBlank's status is returned.
Status addDefaultRecorder() {
    if (!unitIds().empty()) return {};
    UnitConfig config;
    config.letter = 'E';
    std::string id;
    if (Status s = addUnit(config, &id); !s.ok()) return s;
    return insertBlank(id, Media::kCdr80);
}

namespace {

// The units of the system root; a recorder object lives as long as its unit's folder.
class VdriveBackend : public scsi::Backend {
  public:
    std::string name() const override { return "vdrive"; }

    // Rebuilds the map on every call. A unit whose config still loads keeps its existing Recorder,
    // and a new unit gets one built from its current config. Units that are gone or have
    // unreadable configs drop out of recorders_. A kept unit's Recorder is not rebuilt when its
    // config changes.
    std::vector<scsi::UnitInfo> units() override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::map<std::string, std::shared_ptr<Recorder>> kept;
        std::vector<scsi::UnitInfo> out;
        for (const std::string& id : unitIds()) {
            UnitConfig config;
            std::string error;
            if (loadConfig(UnitPaths::of(id), &config, &error) != LoadResult::kLoaded) continue;
            auto found = recorders_.find(id);
            auto recorder =
                found != recorders_.end() ? found->second : std::make_shared<Recorder>(config);
            kept[id] = recorder;
            out.push_back({id, config.bus, config.letter, true, recorder});
        }
        recorders_ = std::move(kept);
        return out;
    }

  private:
    // Serializes units() calls, each of which replaces recorders_ as a whole.
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Recorder>> recorders_;
};

}  // namespace

std::shared_ptr<scsi::Backend> makeBackend() {
    return std::make_shared<VdriveBackend>();
}

}  // namespace vexa::vdrive
