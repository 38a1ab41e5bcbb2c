// Build tool: composes the library's two short tunes, encodes them as RIFF WAVE files of
// Microsoft ADPCM (4-bit mono) and writes them as C++ arrays for the library to embed.
//   make_tunes OUT.cpp
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "services/src/sound_memory.h"

namespace {

// A frequency in hertz played for a number of seconds.
struct Note {
    double hertz;
    double seconds;
};

// A tune's resource id, its sample rate and the notes played one after another.
struct Tune {
    int id;
    int sampleRate;
    std::vector<Note> notes;
};

// Resource 1012: a rising chime of about 1.5 s; 1014: a falling one of about 2.0 s.
const Tune kTunes[] = {
    {1012, 11025, {{523.25, 0.25}, {659.25, 0.25}, {783.99, 0.25}, {1046.50, 0.75}}},
    {1014, 22050, {{1046.50, 0.3}, {880.00, 0.3}, {698.46, 0.3}, {587.33, 0.3}, {523.25, 0.8}}},
};

// A soft bell: the note and its octave, a short attack and an exponential decay.
std::vector<short> render(const Tune& tune) {
    // Each note restarts t at 0, so every note gets its own attack and decay.
    std::vector<short> samples;
    for (const Note& note : tune.notes) {
        // The sample count truncates: 0.25 s at 11025 Hz gives 2756 samples.
        size_t count = size_t(note.seconds * tune.sampleRate);
        for (size_t i = 0; i < count; ++i) {
            double t = double(i) / tune.sampleRate;
            // A linear rise over the first 10 ms, then exp(-4t): at t = 5 ms the envelope is 0.5 ×
            // e^-0.02, about 0.49.
            double envelope = std::min(1.0, t / 0.01) * std::exp(-4.0 * t);
            double wave = std::sin(2 * std::numbers::pi * note.hertz * t) +
                          0.3 * std::sin(4 * std::numbers::pi * note.hertz * t);
            // The two sines together reach at most 1.3, so samples stay within ±11700, well inside
            // the range of short.
            samples.push_back(short(9000 * envelope * wave));
        }
    }
    return samples;
}

// Writes through SoundMemory's virtual I/O, so the WAV file is built in memory.
bool encode(const Tune& tune, std::vector<unsigned char>* wav) {
    SF_VIRTUAL_IO io = vexa::hlvacc::SoundMemory::io();
    vexa::hlvacc::SoundMemory memory;
    SF_INFO info{};
    info.samplerate = tune.sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) return false;
    std::vector<short> samples = render(tune);
    bool ok = sf_writef_short(file, samples.data(), sf_count_t(samples.size())) ==
              sf_count_t(samples.size());
    // Closing finishes the file; its result counts even when the write already failed.
    ok = sf_close(file) == 0 && ok;
    *wav = std::move(memory.bytes);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2; a failed encode or output write exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tunes OUT.cpp\n");
        return 2;
    }
    std::string source =
        "// Made by services/tunes/make_tunes.cpp at build time.\n"
        "#include \"services/src/tunes.h\"\n\nnamespace vexa::hlvacc {\nnamespace {\n";
    std::string table;
    for (const Tune& tune : kTunes) {
        std::vector<unsigned char> wav;
        if (!encode(tune, &wav)) {
            std::fprintf(stderr, "make_tunes: cannot encode tune %d\n", tune.id);
            return 1;
        }
        // Each tune becomes an array named kTune<id>, for example kTune1012.
        std::string name = "kTune" + std::to_string(tune.id);
        source += "const uint8_t " + name + "[] = {";
        for (size_t i = 0; i < wav.size(); ++i) {
            // Writes 24 decimal byte values per line, each followed by a comma.
            source += (i % 24 == 0 ? "\n    " : " ") + std::to_string(wav[i]) + ",";
        }
        source += "\n};\n";
        // One table row per tune: the id, its array and the array's size in bytes.
        table += "    {" + std::to_string(tune.id) + ", " + name + ", sizeof " + name + "},\n";
    }
    // The generated file defines waveResources(), returning a span over the table.
    source += "const WaveResource kResources[] = {\n" + table +
              "};\n}  // namespace\n\nstd::span<const WaveResource> waveResources() {\n"
              "    return kResources;\n}\n\n}  // namespace vexa::hlvacc\n";
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << source;
    // out.good() after the write reports a failed open or write as exit code 1.
    return out.good() ? 0 : 1;
}
