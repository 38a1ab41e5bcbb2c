// Feeds arbitrary READ TOC answers to the table reader of the cdaudio device, and the same
// bytes as a command string to the device layer (no device open: every alias is unknown).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mci/cdaudio.h"
#include "platform/mci/mci.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<vexa::mci::CdAudio::Track> tracks;
    uint32_t leadOut = 0;
    if (vexa::mci::CdAudio::parseToc(data, size, &tracks, &leadOut)) {
        for (size_t i = 0; i < tracks.size(); ++i) {
            const uint32_t next = i + 1 < tracks.size() ? tracks[i + 1].start : leadOut;
            if (tracks[i].start >= next) __builtin_trap();
        }
    }
    const std::string command(reinterpret_cast<const char*>(data), size);
    if (command.find("open") == std::string::npos) {
        std::string answer;
        vexa::mci::sendString(command, &answer);
    }
    return 0;
}
