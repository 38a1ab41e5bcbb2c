// The decoder library "XVWAVE.DLL" as the engine uses it: loaded at its first use and kept,
// reached through ordinals 1000 to 1003 only.
#pragma once

#include "decoder/include/xvwave/xvwave.h"

namespace vexa::xv {

struct WaveLibrary {
    XvWaveGetFileInfoProc getFileInfo = nullptr;
    XvWaveOpenProc open = nullptr;
    XvWaveReadProc read = nullptr;
    XvWaveCloseProc close = nullptr;
};

// Null when the library or one of its ordinals cannot be found.
const WaveLibrary* waveLibrary();

}  // namespace vexa::xv
