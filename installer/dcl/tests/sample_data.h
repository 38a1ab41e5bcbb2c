// Sample inputs for the codec's tests and benchmark: text made of words, structured binary
// (records with counters, small numbers and some noise), and plain noise.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vexa::dcl::testing {

// Builds sentences of 4 to 15 words drawn from a fixed list. Each sentence ends with ". " or,
// about one time in four, ".\r\n". The text is cut to exactly size bytes, and the same seed always
// gives the same text.
inline std::vector<uint8_t> sampleText(size_t size, uint32_t seed = 1) {
    static const char* const kWords[] = {
        "the",    "recorder", "disc",  "track",  "session", "buffer", "write",  "audio",
        "sector", "lead-in",  "cue",   "sheet",  "blank",   "speed",  "engine", "install",
        "file",   "folder",   "setup", "script", "value",   "of",     "and",    "to",
        "a",      "is",       "in",    "with",   "for",     "when",   "each",   "every"};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        int words = 4 + int(rng() % 12);
        for (int w = 0; w < words; ++w) {
            if (w) text += ' ';
            text += kWords[rng() % std::size(kWords)];
        }
        text += (rng() % 4 == 0) ? ".\r\n" : ". ";
    }
    text.resize(size);
    return {text.begin(), text.end()};
}

// Each record is four 32-bit little-endian fields (the record number, record*3+17, a random byte
// value, and an address stepping by 16) followed by 0 to 7 random bytes. The last record is cut
// off at size.
inline std::vector<uint8_t> sampleBinary(size_t size, uint32_t seed = 2) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    for (uint32_t record = 0; out.size() < size; ++record) {
        uint32_t fields[4] = {record, record * 3 + 17, uint32_t(rng() % 256),
                              0x00401000u + record * 16};
        for (uint32_t f : fields) {
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(f >> (8 * b)));
        }
        int noise = int(rng() % 8);
        for (int i = 0; i < noise; ++i) out.push_back(uint8_t(rng()));
    }
    out.resize(size);
    return out;
}

// Each byte is the low byte of one generator output, so the data is close to incompressible.
inline std::vector<uint8_t> sampleNoise(size_t size, uint32_t seed = 3) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

}  // namespace vexa::dcl::testing
