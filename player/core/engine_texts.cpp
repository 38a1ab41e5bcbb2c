/*
 * Maps the engine's negative result codes to fixed texts and builds the two recording failure
 * messages from a code and its text.
 */
#include "player/core/engine_texts.h"

#include <array>

namespace lumetra {
namespace {

// Texts of the codes -1 to -27, in that order; -7 has none.
constexpr std::array<const char*, 27> kTexts = {
    "ASPI layer failed to load",
    "command sequence error",
    "internal error",
    "cannot locate the specified CD-R/CD-RW",
    "out of memory",
    "invalid event handle",
    "",
    "ASPI error",
    "unit timeout",
    "check condition",
    "too many values",
    "invalid context",
    "specified CD-R/CD-RW does not support this command",
    "invalid track",
    "file not found",
    "thread created",
    "command still active",
    "verify error",
    "thread already active",
    "invalid format",
    "tag not found",
    "error writing file",
    "cache maxed out",
    "buffer underrun (forced)",
    "buffer underrun",
    "medium error reading disc",
    "medium error writing disc",
};

// Indexed by the StartStep value, so these three prefixes must stay in the enum's order: Session,
// OpenWrite, CloseWrite.
constexpr const char* kStepPrefixes[] = {"Handle error: ", "OpenWrite error: ",
                                         "CloseWrite error: "};

}  // namespace

std::string EngineErrorText(int32_t code) {
    // Only -1 to -27 have entries; code -n reads entry n-1, so -9 gives "unit timeout". Zero,
    // positive codes and codes below -27 give an empty text, and -7 gives an empty text from its
    // blank entry.
    if (code > -1 || code < -static_cast<int32_t>(kTexts.size())) return {};
    return kTexts[static_cast<size_t>(-code - 1)];
}

std::string startFailureMessage(StartStep step, int32_t code) {
    // For StartStep::OpenWrite and -9 this gives "Unable to start recording.\nOpenWrite error: -9
    // - unit timeout".
    return std::string("Unable to start recording.\n") + kStepPrefixes[static_cast<int>(step)] +
           std::to_string(code) + " - " + EngineErrorText(code);
}

std::string writeFailureMessage(bool testOnly, int32_t code) {
    // For a failed write with -25 this ends "of type -25 (buffer underrun)"; a code without text
    // leaves empty parentheses.
    return std::string(testOnly ? "The test failed due to an error of type "
                                : "The disc failed to be written due to an error of type ") +
           std::to_string(code) + " (" + EngineErrorText(code) + ")";
}

}  // namespace lumetra
