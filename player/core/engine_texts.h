// The player's own texts for the engine's negative result codes, and the two recording failure
// messages built from them.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

// The text of a code; empty for a code that has none.
std::string EngineErrorText(int32_t code);

// The step of a recording whose start failed, as the message names it.
enum class StartStep { Session, OpenWrite, CloseWrite };

std::string startFailureMessage(StartStep step, int32_t code);
std::string writeFailureMessage(bool testOnly, int32_t code);

}  // namespace lumetra
