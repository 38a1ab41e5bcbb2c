// The engine as xvcd's commands use it: loaded as "XV.DLL" and reached through its ordinals
// only, opened on the helper transport (ASPI when that fails), with one session and the units
// the user named (or none, for work on files alone).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/xv/xv.h"
#include "platform/module/module.h"

namespace vexa::tools {

// The name of an engine result or final state ("XV_ERR_LAYOUT"), or "XV_RESULT".
const char* engineResultName(int32_t code);
// "CODE NAME: message" on standard error; answers 1.
int failWithEngine(const std::string& message, int32_t code);

// A drive path handed to the engine: drive paths as they are, host paths on Z:.
std::string enginePath(const std::string& argument);

class EngineAccess {
  public:
    EngineAccess() = default;
    ~EngineAccess();
    EngineAccess(const EngineAccess&) = delete;
    EngineAccess& operator=(const EngineAccess&) = delete;

    // Loads and opens the engine, scans, finds the units (comma-separated "E", "E:" or unit
    // numbers), makes a session and waits up to 10 s for each unit to be ready. 0, or the exit
    // code after the failure was reported.
    int open(const std::string& units);
    // The engine and a session for work on files alone (no unit is named or waited for).
    int openWithoutUnits();

    template <typename Fn>
    Fn proc(int32_t ordinal) const {
        return reinterpret_cast<Fn>(module::byOrdinal(library_, ordinal));
    }
    int32_t session() const { return session_; }
    int32_t unit() const { return units_.front(); }
    const std::vector<int32_t>& units() const { return units_; }

  private:
    int openEngine(int32_t* unitCount);
    int newSession();
    // The unit number, or -1 after the failure was reported.
    int32_t findUnit(int32_t count, const std::string& name);
    int waitUntilReady(int32_t unit);

    module::Handle library_ = nullptr;
    bool opened_ = false;
    int32_t session_ = 0;
    std::vector<int32_t> units_;
};

}  // namespace vexa::tools
