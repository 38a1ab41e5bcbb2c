/*
 * Turns MCI command strings into calls on a process-wide registry of open devices, keyed by
 * lower-cased alias. sendString splits the string on blanks and drops trailing wait and notify
 * flags; Devices::run handles open itself and hands other verbs to the alias's device under one
 * mutex. A waveaudio alias keeps only the format libsndfile read when it was opened, so it answers
 * only status and close. A cdaudio alias owns a CdAudio that receives every verb except close.
 * errorText turns the returned codes into messages.
 */
#include "platform/mci/mci.h"

#include <sndfile.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/mci/cdaudio.h"

namespace vexa::mci {
namespace {

struct WaveFormat {
    int bitsPerSample;
    int channels;
    int samplesPerSecond;
    int64_t frames;
};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits on any whitespace: runs of blanks collapse, and quotes have no special meaning.
std::vector<std::string> words(const std::string& command) {
    std::istringstream stream(command);
    std::vector<std::string> list;
    for (std::string word; stream >> word;) list.push_back(word);
    return list;
}

// Bits per sample by libsndfile subtype; both ADPCM kinds count as 4 and any unlisted subtype as
// 0.
int bitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 8;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: return 4;
    default: return 0;
    }
}

// Reads the format of a RIFF WAVE file; other containers are no wave audio.
uint32_t readWave(const std::string& windowsPath, WaveFormat* format) {
    const auto host = fs::toHost(windowsPath);
    // The Windows-style path is mapped to the host file system; a path that can't be mapped, or a
    // directory, counts as not found.
    if (!host || !std::filesystem::is_regular_file(*host)) return kFileNotFound;
    SF_INFO info{};
    SNDFILE* file = sf_open(host->c_str(), SFM_READ, &info);
    if (!file) return kInvalidFile;
    // The file is opened only to fill SF_INFO and is closed at once; nothing stays open for the
    // alias.
    sf_close(file);
    const int container = info.format & SF_FORMAT_TYPEMASK;
    // libsndfile opens other containers too; only WAV and WAVEX pass.
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return kInvalidFile;
    *format = {bitsOf(info.format), info.channels, info.samplerate, info.frames};
    return kOk;
}

class Devices {
  public:
    uint32_t run(const std::vector<std::string>& args, std::string* answer) {
        const std::string verb = lower(args[0]);
        // open takes the mutex itself and has no alias in args[1], so it is handled before the
        // size check and the lock.
        if (verb == "open") return open(args);
        if (args.size() < 2) return kMissingParameter;
        std::lock_guard lock(mutex_);
        const std::string alias = lower(args[1]);
        // CD aliases are looked up first; the duplicate checks in open and openCd keep an alias
        // from being in both maps.
        if (auto cd = cds_.find(alias); cd != cds_.end()) {
            if (verb != "close") return cd->second->command(args, answer);
            // Erasing destroys the CdAudio, whose destructor stops playback.
            cds_.erase(cd);
            return kOk;
        }
        auto device = waves_.find(alias);
        if (device == waves_.end()) return kInvalidDeviceName;
        if (verb == "close") {
            waves_.erase(device);
            return kOk;
        }
        if (verb == "status") return status(device->second, args, answer);
        return kUnrecognizedCommand;
    }

  private:
    // open waveaudio!PATH alias NAME (the path may hold blanks: it runs up to " alias ").
    uint32_t open(const std::vector<std::string>& args) {
        std::string joined;
        size_t aliasAt = args.size();
        for (size_t i = 1; i < args.size(); ++i) {
            // "alias" counts as the keyword only as the second-to-last word, so it stays part of
            // the path anywhere else. For open waveaudio!C:\My Music\a.wav alias song, the device
            // is waveaudio!C:\My Music\a.wav and the alias is song.
            if (lower(args[i]) == "alias" && i + 2 == args.size()) {
                aliasAt = i;
                break;
            }
            // Words are rejoined with single blanks, so a path with several blanks in a row
            // doesn't come back as written.
            joined += (i > 1 ? " " : "") + args[i];
        }
        if (aliasAt == args.size()) return kMissingParameter;
        if (const auto letter = cdDevice(joined)) return openCd(*letter, lower(args[aliasAt + 1]));
        const std::string prefix = "waveaudio!";
        if (lower(joined.substr(0, prefix.size())) != prefix) return kInvalidDeviceName;
        WaveFormat format{};
        // The file is read before the lock is taken; readWave returns a nonzero code on failure.
        if (uint32_t error = readWave(joined.substr(prefix.size()), &format)) return error;
        std::lock_guard lock(mutex_);
        // An alias taken by either kind of device is a duplicate; emplace leaves an existing wave
        // entry unchanged.
        if (cds_.count(lower(args[aliasAt + 1])) ||
            !waves_.emplace(lower(args[aliasAt + 1]), format).second) {
            return kDuplicateAlias;
        }
        return kOk;
    }

    // "cdaudio" (0: the first CD unit) or "X: type cdaudio" (that drive's unit).
    static std::optional<char> cdDevice(const std::string& device) {
        const std::string name = lower(device);
        if (name == "cdaudio") return char(0);
        // Fifteen characters: a letter, a colon and " type cdaudio"; the letter comes back
        // lower-case and CdAudio::open upper-cases it.
        if (name.size() == 15 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) &&
            name.substr(2) == " type cdaudio") {
            return name[0];
        }
        return std::nullopt;
    }

    uint32_t openCd(char letter, const std::string& alias) {
        // The lock is held over CdAudio::open, which sends TEST UNIT READY, so other commands wait
        // for it.
        std::lock_guard lock(mutex_);
        if (cds_.count(alias) || waves_.count(alias)) return kDuplicateAlias;
        std::unique_ptr<CdAudio> device;
        if (uint32_t error = CdAudio::open(letter, &device)) return error;
        cds_.emplace(alias, std::move(device));
        return kOk;
    }

    static uint32_t status(const WaveFormat& format, const std::vector<std::string>& args,
                           std::string* answer) {
        if (args.size() < 3) return kMissingParameter;
        const std::string item = lower(args[2]);
        int64_t value;
        if (item == "bitspersample") value = format.bitsPerSample;
        else if (item == "channels") value = format.channels;
        else if (item == "samplespersec") value = format.samplesPerSecond;
        else if (item == "length") value = format.frames * 1000 / std::max(1, format.samplesPerSecond);
        else return kUnsupportedFunction;
        if (answer) *answer = std::to_string(value);
        return kOk;
    }

    std::mutex mutex_;
    std::map<std::string, WaveFormat> waves_;
    std::map<std::string, std::unique_ptr<CdAudio>> cds_;
};

Devices& devices() {
    // One registry for the whole process, built on first use.
    static Devices all;
    return all;
}

}  // namespace

uint32_t sendString(const std::string& command, std::string* answer) {
    std::vector<std::string> args = words(command);
    // The trailing flags ask how to wait for the command; every command here has ended when
    // it answers.
    while (!args.empty() && (lower(args.back()) == "wait" || lower(args.back()) == "notify")) {
        args.pop_back();
    }
    // run reads args[0], so an empty or all-blank command stops here.
    if (args.empty()) return kUnrecognizedCommand;
    return devices().run(args, answer);
}

std::string errorText(uint32_t error) {
    static const std::map<uint32_t, std::string> texts = {
        {kOk, "The specified command was carried out."},
        {kUnrecognizedCommand, "The specified command is not recognized."},
        {kHardware, "The specified device is not ready. Make sure the disc is in the drive."},
        {kOutOfRange, "The specified parameter is out of range for the specified command."},
        {kDeviceInUse, "The device is being used by another program. Wait until it is free, and then try again."},
        {kInvalidDeviceName, "The specified device is not open or is not recognized."},
        {kMissingParameter, "The specified command requires a parameter."},
        {kUnsupportedFunction, "The device cannot carry out the specified command."},
        {kFileNotFound, "Cannot find the specified file."},
        {kDuplicateAlias, "The specified alias is already being used in this application."},
        {kInvalidFile, "The specified file cannot be played on the specified device."},
    };
    auto found = texts.find(error);
    // A code not in the table gets a generic text rather than an empty string.
    return found == texts.end() ? "Unknown error." : found->second;
}

}  // namespace vexa::mci
