// Media control command strings, as the player sends them to its devices: "open", "status",
// "close" and the rest, each answered with an MCI error number (0 on success) and a text.
//
// Device types:
// - "waveaudio": a sound file opened by "open waveaudio!PATH alias NAME"; "status NAME
//   bitspersample|channels|samplespersec|length" describe its format (PATH is a Windows path;
//   the RIFF WAVE header is read through libsndfile).
// - "cdaudio": the audio CD in a CD unit, opened by "open cdaudio alias NAME" (the first CD
//   unit) or "open X: type cdaudio alias NAME"; see cdaudio.h for its commands.
// Aliases belong to the process; every command is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::mci {

enum : uint32_t {
    kOk = 0,
    kUnrecognizedCommand = 261,
    kHardware = 262,
    kInvalidDeviceName = 263,
    kUnsupportedFunction = 274,
    kFileNotFound = 275,
    kMissingParameter = 273,
    kOutOfRange = 282,
    kDuplicateAlias = 289,
    kDeviceInUse = 291,
    kInvalidFile = 296,
};

// Carries out one command string; answer receives the text of a status query. Words are
// separated by blanks and compared without regard to case.
uint32_t sendString(const std::string& command, std::string* answer = nullptr);

// The text of an error number, for messages.
std::string errorText(uint32_t error);

}  // namespace vexa::mci
