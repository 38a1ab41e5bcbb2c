// Test support: an audio (or mixed-mode) disc pressed into the virtual recorder E: from a cue
// sheet made at test time. Audio track t holds one steady sample value, 1000 × t, on both
// channels, so what is played tells which track it came from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/vdrive.h"

namespace vexa::testing {

struct DiscTrack {
    bool audio = true;
    int blocks = 75;  // one second
};

inline int16_t trackSample(int track) {
    return int16_t(1000 * track);
}

// Writes the tracks' files and cue sheet into `folder` and presses the disc into E:.
inline bool pressDisc(const std::filesystem::path& folder, const std::vector<DiscTrack>& tracks) {
    std::ofstream cue(folder / "disc.cue");
    for (size_t i = 0; i < tracks.size(); ++i) {
        const int number = int(i) + 1;
        const std::string name = "track" + std::to_string(number) + ".bin";
        std::ofstream bin(folder / name, std::ios::binary);
        const int16_t value = trackSample(number);
        const size_t blockBytes = tracks[i].audio ? 2352 : 2048;
        std::vector<char> block(blockBytes, 0);
        if (tracks[i].audio) {
            for (size_t s = 0; s < blockBytes / 2; ++s) {
                block[2 * s] = char(value & 0xFF);
                block[2 * s + 1] = char(value >> 8);
            }
        }
        for (int b = 0; b < tracks[i].blocks; ++b)
            bin.write(block.data(), std::streamsize(block.size()));
        cue << "FILE \"" << name << "\" BINARY\n"
            << "  TRACK " << (number < 10 ? "0" : "") << number
            << (tracks[i].audio ? " AUDIO\n" : " MODE1/2048\n");
        if (i > 0) cue << "    PREGAP 00:02:00\n";
        cue << "    INDEX 01 00:00:00\n";
    }
    cue.close();
    const vdrive::Status pressed = vdrive::insertImage("E", folder / "disc.cue");
    if (!pressed.ok()) std::fprintf(stderr, "pressing the disc: %s\n", pressed.message.c_str());
    scsi::HostBus::instance().rescan();
    return pressed.ok();
}

}  // namespace vexa::testing
