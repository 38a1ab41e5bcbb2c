// The write pipeline: a control thread (the operation's worker) runs one pass per disc
// session of the list; in each pass one reader fills a ring of buffer nodes from the source
// and one writer per recorder hands those nodes to its recorder, or, in a compare pass, reads
// its disc back and compares.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/src/session.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"

namespace vexa::xv {

constexpr uint32_t kNodeBytes = 37632;
constexpr int32_t kNodeBlocks = 16;
constexpr int32_t kMaxNodes = 4096;
constexpr uint32_t kSourceTrackList = 0x40000000u;

// The recorders of an operation: the session's recorder list resolved to units.
struct PipelineUnits {
    Transport& transport;
    std::vector<Unit*> recorders;  // in the order of the session's recorder list
};

// Runs every pass of the operation; answers its final state (1, 81 or an error).
int32_t runWritePipeline(Session& session, const PipelineUnits& units);

}  // namespace vexa::xv
