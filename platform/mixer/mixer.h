// The system mixer: mixer device 0 with two source lines, the CD audio line and the wave output
// line, each with one volume control (one uniform channel, 0 to 65535). The values are
// process-wide software volumes that our own outputs apply: a line's sound is scaled by
// value / 65535, so the full value leaves it unchanged.
//
// The calls follow the Windows mixer API: results are 0 (MMSYSERR_NOERROR) or an error number,
// lines are asked for by component type and controls by control type.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::mixer {

enum : uint32_t {
    kNoError = 0,
    kBadDeviceId = 2,        // MMSYSERR_BADDEVICEID
    kInvalidHandle = 5,      // MMSYSERR_INVALHANDLE
    kInvalidLine = 1024,     // MIXERR_INVALLINE
    kInvalidControl = 1025,  // MIXERR_INVALCONTROL
};

// Source component types (MIXERLINE_COMPONENTTYPE_SRC_*).
enum : uint32_t {
    kSourceFirst = 0x1000,
    kSourceCompactDisc = 0x1005,
    kSourceWaveOut = 0x1008,
};
constexpr uint32_t kVolumeControl = 0x50030001;  // MIXERCONTROL_CONTROLTYPE_VOLUME
constexpr uint32_t kFullVolume = 65535;

// The lines our outputs take their volume from.
enum class Line { kCompactDisc, kWaveOut };

struct LineInfo {
    uint32_t lineId = 0;
    uint32_t componentType = 0;
    uint32_t controls = 0;
    std::string shortName;  // at most 16 characters
    std::string name;
};

struct Control {
    uint32_t controlId = 0;
    uint32_t controlType = 0;
    std::string shortName;  // at most 16 characters
    std::string name;
    uint32_t minimum = 0;
    uint32_t maximum = kFullVolume;
};

using Handle = uint32_t;

// Only mixer 0 exists. $VEXA_MIXER=none takes it away (for a machine without sound).
uint32_t open(uint32_t device, Handle* handle);
uint32_t close(Handle handle);
// The source line of a component type (mixerGetLineInfo by component type).
uint32_t lineInfo(Handle handle, uint32_t componentType, LineInfo* line);
// The line's control of a control type (mixerGetLineControls by type).
uint32_t lineControl(Handle handle, uint32_t lineId, uint32_t controlType, Control* control);
uint32_t controlValue(Handle handle, uint32_t controlId, uint32_t* value);
// Values above the control's maximum are refused.
uint32_t setControlValue(Handle handle, uint32_t controlId, uint32_t value);

// The line's value as a factor for its sound, 0.0 to 1.0; read from any thread.
float lineGain(Line line);

}  // namespace vexa::mixer
