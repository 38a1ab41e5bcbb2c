// Process-wide state of the player, set up at start-up and read by its other parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra {

struct PlayerState {
    bool engineReady = false;  // the engine started and found at least one recorder
    bool usesHelper = false;   // the engine runs on the helper device (else the ASPI layer)
    std::vector<int32_t> recorderUnits;
    std::vector<char> recorderLetters;  // parallel to recorderUnits
    int32_t currentRecorder = -1;
    std::string recorderDeviceKey;
    bool isNT = true;
    bool startupDone = false;

    // The drive letter of the current recorder, 0 when there is none.
    char currentRecorderLetter() const {
        for (size_t i = 0; i < recorderUnits.size(); ++i) {
            if (recorderUnits[i] == currentRecorder) return recorderLetters[i];
        }
        return 0;
    }
};

// The application title: the title of every message box that names no other.
inline constexpr char kApplicationTitle[] = "Vexa Lumetra Play & Record";

}  // namespace lumetra
