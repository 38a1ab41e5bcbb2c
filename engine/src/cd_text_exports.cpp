/*
 * Moves CD-TEXT between the disc, the session and the host. readDiscCdText stores the READ TOC
 * format 5 answer as the session's block. setCdTextExport replaces that block with one built from
 * three host lists, and getCdTextExport turns the block back into lists for the session's track
 * count. Reading and setting return early while the session holds an operation.
 */
#include "engine/src/cd_text_exports.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/bytes.h"
#include "engine/src/cd_text.h"
#include "engine/src/engine.h"

namespace vexa::xv {
namespace {

constexpr size_t kMinimumDataLength = 2;

// A null buffer is skipped. Otherwise the list is copied with its NUL, so a block without that
// pack type writes a single NUL.
void putList(char* out, const Session& s, uint8_t type) {
    if (!out) return;
    const std::string list = cdtext::listOf(s.cdText, type, s.layout.trackCount);
    std::memcpy(out, list.c_str(), list.size() + 1);
}

}  // namespace

void readDiscCdText(UnitIo& io, Session& session) {
    session.cdText.clear();
    std::vector<uint8_t> answer(kCdTextAllocation);
    if (io.transport.execute(io.unit.address, readTocCdText(answer.data()), nullptr) != 1) return;
    // The length field counts the bytes after itself, so 2 or less means no pack follows. A length
    // of 0x0016 keeps 24 bytes, which is still clipped to the 7000 allocated.
    const size_t dataLength = be16(answer, 0);
    if (dataLength <= kMinimumDataLength) return;
    answer.resize(std::min(answer.size(), dataLength + 2));
    session.cdText = std::move(answer);
}

int32_t readCdTextExport(int32_t session, int32_t unit) {
    Engine& e = Engine::instance();
    Session& s = *e.session(session);
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    UnitIo io{*e.transport(), e.unit(unit), s.units[size_t(unit)]};
    readDiscCdText(io, s);
    return XV_OK;
}

int32_t getCdTextExport(int32_t session, char* titles, char* performers, char* third) {
    const Session& s = *Engine::instance().session(session);
    putList(titles, s, cdtext::kTitles);
    putList(performers, s, cdtext::kPerformers);
    putList(third, s, cdtext::kThird);
    return XV_OK;
}

int32_t setCdTextExport(int32_t session, const char* titles, const char* performers,
                        const char* third) {
    Session& s = *Engine::instance().session(session);
    if (s.holdsOperation()) return XV_ERR_RUNNING;
    // A null list counts as empty, so three nulls give an empty block.
    s.cdText =
        cdtext::buildBlock(titles ? titles : "", performers ? performers : "", third ? third : "");
    return XV_OK;
}

}  // namespace vexa::xv
