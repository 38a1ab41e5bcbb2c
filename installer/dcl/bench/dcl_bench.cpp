// Implode and explode throughput on a mix of text and binary files (4096-byte dictionary,
// binary literals), with the compressed sizes beside those of `gzip -9` on the same files and
// gzip's own times in the same run. Targets: explode 130 MB/s, implode 25 MB/s.
// Usage: dcl_bench [FILE...]   (default: generated text and binary, and this program's file)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/dcl/dcl.h"
#include "installer/dcl/tests/sample_data.h"
#include "platform/process/process.h"

namespace {

using namespace vexa;
using Clock = std::chrono::steady_clock;

struct Sample {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// gzip -9 on the file: compressed size and seconds, from the kernel's account of the child.
std::pair<size_t, double> gzipPeer(const std::filesystem::path& file) {
    process::Options options;
    options.out = process::Output::kCapture;
    auto result = process::run({"gzip", "-9", "-c", file.string()}, options);
    if (result.exitCode != 0) return {0, 0};
    return {result.out.size(), result.usage.cpuSeconds};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Sample> samples;
    for (int i = 1; i < argc; ++i) samples.push_back({argv[i], readAll(argv[i])});
    if (samples.empty()) {
        samples.push_back({"text (generated)", dcl::testing::sampleText(4 << 20)});
        samples.push_back({"binary (generated)", dcl::testing::sampleBinary(4 << 20)});
        samples.push_back({"program file", readAll("/proc/self/exe")});
    }
    auto scratch = std::filesystem::temp_directory_path() / "dcl_bench_sample";
    double totalIn = 0, implodeTime = 0, explodeTime = 0, gzipTime = 0;
    int status = 0;
    std::printf("%-20s %10s %10s %10s %8s %8s\n", "file", "size", "implode", "gzip -9", "ratio",
                "");
    for (const auto& s : samples) {
        auto start = Clock::now();
        auto packed = dcl::implodeBuffer(s.data.data(), s.data.size());
        implodeTime += seconds(start);
        std::vector<uint8_t> out;
        start = Clock::now();
        int result = dcl::explodeBuffer(packed.data(), packed.size(), &out);
        explodeTime += seconds(start);
        if (result != dcl::kOk || out != s.data) {
            std::printf("%s: round trip failed\n", s.name.c_str());
            status = 1;
        }
        std::ofstream(scratch, std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data.data()), std::streamsize(s.data.size()));
        auto [gzipSize, gzipSeconds] = gzipPeer(scratch);
        gzipTime += gzipSeconds;
        totalIn += double(s.data.size());
        std::printf("%-20s %10zu %10zu %10zu %8.3f\n", s.name.c_str(), s.data.size(), packed.size(),
                    gzipSize, gzipSize ? double(packed.size()) / double(gzipSize) : 0);
    }
    std::filesystem::remove(scratch);
    double mb = totalIn / 1e6;
    std::printf(
        "implode %.1f MB/s (target 25)   explode %.1f MB/s (target 130)   gzip -9 %.1f MB/s\n",
        mb / implodeTime, mb / explodeTime, gzipTime > 0 ? mb / gzipTime : 0);
    if (mb / implodeTime < 25 || mb / explodeTime < 130) status = 1;
    return status;
}
