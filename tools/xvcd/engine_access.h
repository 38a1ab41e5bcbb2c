// The engine as xvcd's reading commands use it: loaded as "XV.DLL" and reached through its
// ordinals only, opened on the helper transport (ASPI when that fails), with one session and
// the unit the user named.
#pragma once

#include <cstdint>
#include <string>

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

    // Loads and opens the engine, scans, finds the unit ("E", "E:" or a unit number), makes a
    // session and waits up to 10 s for the unit to be ready. 0, or the exit code after the
    // failure was reported.
    int open(const std::string& unit);

    template <typename Fn>
    Fn proc(int32_t ordinal) const {
        return reinterpret_cast<Fn>(module::byOrdinal(library_, ordinal));
    }
    int32_t session() const { return session_; }
    int32_t unit() const { return unit_; }

  private:
    int findUnit(const std::string& name);

    module::Handle library_ = nullptr;
    bool opened_ = false;
    int32_t session_ = 0;
    int32_t unit_ = -1;
};

}  // namespace vexa::tools
