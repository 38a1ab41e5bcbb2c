/*
 * Keeps the mixer's state in process-wide globals: one atomic volume per row of kSources, and a
 * set of open handles guarded by a mutex. Each open takes the next counter value as its handle.
 * Every call except lineGain first checks its handle against the set, so a closed handle fails
 * with kInvalidHandle. lineGain needs no handle and takes no lock, because it only loads the
 * atomics. Control id N belongs to kSources[N - 1], and line id N is kSources[N].
 */
#include "platform/mixer/mixer.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace vexa::mixer {
namespace {

struct Source {
    Line line;
    uint32_t componentType;
    const char* lineShort;
    const char* lineName;
    const char* controlShort;
    const char* controlName;
};

// Line ids count from 0; a line's volume control has the id 1 + line id.
constexpr std::array<Source, 2> kSources{{
    {Line::kCompactDisc, kSourceCompactDisc, "CD Audio", "CD Audio", "CD Volume",
     "CD Audio Volume"},
    {Line::kWaveOut, kSourceWaveOut, "Wave", "Wave Output", "Wave Volume", "Wave Output Volume"},
}};

// Both start at full volume; index i holds the volume of kSources[i].
std::array<std::atomic<uint32_t>, kSources.size()> values{kFullVolume, kFullVolume};
std::mutex handlesLock;
std::set<Handle> openHandles;
// Read and advanced only under handlesLock, in open.
Handle nextHandle = 1;

bool valid(Handle handle) {
    std::lock_guard lock(handlesLock);
    return openHandles.count(handle) != 0;
}

// Ids 1 and 2 map to the CD and wave rows; 0 and anything above the row count give null.
const Source* sourceOfControl(uint32_t controlId) {
    return controlId >= 1 && controlId <= kSources.size() ? &kSources[controlId - 1] : nullptr;
}

}  // namespace

uint32_t open(uint32_t device, Handle* handle) {
    const char* disabled = std::getenv("VEXA_MIXER");
    // Only device 0 opens, and only when VEXA_MIXER is not "none".
    if (device != 0 || (disabled && std::strcmp(disabled, "none") == 0)) return kBadDeviceId;
    std::lock_guard lock(handlesLock);
    *handle = nextHandle++;
    openHandles.insert(*handle);
    return kNoError;
}

uint32_t close(Handle handle) {
    std::lock_guard lock(handlesLock);
    return openHandles.erase(handle) ? kNoError : kInvalidHandle;
}

uint32_t lineInfo(Handle handle, uint32_t componentType, LineInfo* line) {
    if (!valid(handle)) return kInvalidHandle;
    // A line's id is its row in kSources; the first row whose component type matches is answered.
    for (uint32_t id = 0; id < kSources.size(); ++id) {
        const Source& source = kSources[id];
        if (source.componentType != componentType) continue;
        *line = {id, componentType, 1, source.lineShort, source.lineName};
        return kNoError;
    }
    return kInvalidLine;
}

uint32_t lineControl(Handle handle, uint32_t lineId, uint32_t controlType, Control* control) {
    if (!valid(handle)) return kInvalidHandle;
    // The line is checked before the control type, so a bad line wins over a bad type.
    if (lineId >= kSources.size()) return kInvalidLine;
    if (controlType != kVolumeControl) return kInvalidControl;
    const Source& source = kSources[lineId];
    *control = {lineId + 1, kVolumeControl, source.controlShort, source.controlName,
                0,          kFullVolume};
    return kNoError;
}

uint32_t controlValue(Handle handle, uint32_t controlId, uint32_t* value) {
    if (!valid(handle)) return kInvalidHandle;
    if (!sourceOfControl(controlId)) return kInvalidControl;
    *value = values[controlId - 1].load();
    return kNoError;
}

uint32_t setControlValue(Handle handle, uint32_t controlId, uint32_t value) {
    if (!valid(handle)) return kInvalidHandle;
    // The minimum of 0 needs no check for an unsigned value; only values above 65535 are refused.
    if (!sourceOfControl(controlId) || value > kFullVolume) return kInvalidControl;
    values[controlId - 1].store(value);
    return kNoError;
}

float lineGain(Line line) {
    for (size_t i = 0; i < kSources.size(); ++i) {
        // 32768 gives 32768 / 65535 ≈ 0.50001.
        if (kSources[i].line == line) return float(values[i].load()) / float(kFullVolume);
    }
    // A Line with no row in kSources is left unscaled.
    return 1.0f;
}

}  // namespace vexa::mixer
