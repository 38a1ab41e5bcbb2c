// Runs a fuzz target without libFuzzer: every file named on the command line, then
// `--runs N` pseudo-random inputs (fixed seed, sizes up to 64 KiB, some shaped from the
// previous input) through LLVMFuzzerTestOneInput. Used by `make test` so every target runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<uint8_t> nextInput(std::mt19937& rng, const std::vector<uint8_t>& previous) {
    std::uniform_int_distribution<int> shape(0, 3);
    std::uniform_int_distribution<size_t> small(0, 512);
    std::uniform_int_distribution<size_t> large(0, 65536);
    std::vector<uint8_t> out;
    switch (shape(rng)) {
        case 0: out.resize(small(rng)); break;
        case 1: out.resize(large(rng)); break;
        default:  // mutate a few bytes of the previous input
            out = previous;
            if (out.empty()) out.resize(small(rng));
            for (int i = 0; i < 8 && !out.empty(); ++i) out[rng() % out.size()] = uint8_t(rng());
            return out;
    }
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::mt19937 rng(12345);
    std::vector<uint8_t> input;
    for (long r = 0; r < runs; ++r) {
        input = nextInput(rng, input);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld runs passed\n", runs);
    return 0;
}
