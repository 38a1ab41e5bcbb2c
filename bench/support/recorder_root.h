// Benchmark support: a system root of its own in the benchmark's folder holding one virtual
// recorder E: (no ready delay after a load), removed again at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/scsi/vdrive/vdrive.h"

namespace vexa::bench {

class RecorderRoot {
  public:
    // `name` is the root's folder inside `folder`; a root left there by an earlier run is
    // replaced.
    RecorderRoot(const std::filesystem::path& folder, const std::string& name)
        : path_(folder / name) {
        std::filesystem::remove_all(path_);
        setenv("VEXA_ROOT", path_.c_str(), 1);
        config_.letter = 'E';
        config_.readyDelayMs = 0;
        std::string id;
        if (vdrive::addUnit(config_, &id).ok()) config_.id = id;
    }
    ~RecorderRoot() { std::filesystem::remove_all(path_); }
    RecorderRoot(const RecorderRoot&) = delete;
    RecorderRoot& operator=(const RecorderRoot&) = delete;

    bool ready() const { return !config_.id.empty(); }
    // The recorder's configuration, its id included.
    const vdrive::UnitConfig& recorder() const { return config_; }

  private:
    std::filesystem::path path_;
    vdrive::UnitConfig config_;
};

}  // namespace vexa::bench
