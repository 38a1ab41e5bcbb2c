// Where the virtual recorders live: <root>/vdrive/<id>/ holds unit.conf (the configuration),
// disc.meta (the disc model) and disc.sectors (its raw blocks). Small files are replaced
// atomically (temporary file and rename), and the disc model is written only after the blocks
// it describes are durable, so a disc that was being written when a program stopped keeps its
// last complete state. A file that cannot be read back is reported and left as it is.
#pragma once

#include <filesystem>
#include <string>

#include "platform/scsi/vdrive/disc.h"
#include "platform/scsi/vdrive/unit_config.h"

namespace vexa::vdrive {

std::filesystem::path unitsFolder();  // <system root>/vdrive

struct UnitPaths {
    std::filesystem::path dir, config, disc, sectors, lock, recording;
    static UnitPaths of(const std::string& id);
};

// The modification time of a file, or the earliest time when it does not exist: a change
// tells a recorder that another program replaced its disc.
std::filesystem::file_time_type fileStamp(const std::filesystem::path& file);
bool writeFileAtomically(const std::filesystem::path& file, const std::string& text);
bool readTextFile(const std::filesystem::path& file, std::string* text);

// An advisory lock on a unit's folder across processes (management commands and the
// recorder's commits).
class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& lockFile);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// The right to change a unit's disc, held by one recorder object (in any process) from the
// first write command of a recording to its commit or failure, and by management commands for
// the time of their change. Open-file-description locks: two holders in one process exclude
// each other as two processes do, and a holder that dies gives the right up.
class RecordingLock {
  public:
    explicit RecordingLock(std::filesystem::path file) : file_(std::move(file)) {}
    ~RecordingLock();
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

    bool acquire();  // false while another holder has it
    void release();
    bool held() const { return held_; }
    bool heldElsewhere();  // by another holder, now

  private:
    bool open(bool create);

    std::filesystem::path file_;
    int fd_ = -1;
    bool held_ = false;
};

// Between the steps of a change to a disc the recorder calls crashPoint(step). Tests set a
// hook that stops the process there, to show that every step leaves a disc that loads.
using CrashHook = void (*)(const char* step);
void setCrashHook(CrashHook hook);
void crashPoint(const char* step);

enum class LoadResult { kAbsent, kLoaded, kBroken };
LoadResult loadConfig(const UnitPaths& paths, UnitConfig* config, std::string* error);
bool saveConfig(const UnitPaths& paths, const UnitConfig& config);
LoadResult loadDisc(const UnitPaths& paths, Disc* disc, std::string* error);
bool saveDisc(const UnitPaths& paths, const Disc& disc);
bool removeDisc(const UnitPaths& paths);

}  // namespace vexa::vdrive
