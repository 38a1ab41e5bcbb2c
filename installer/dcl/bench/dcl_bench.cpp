// Implode and explode throughput on a mix of text and binary files (4096-byte dictionary,
// binary literals), with the compressed sizes beside those of `gzip -9` on the same files and
// gzip's own times in the same run, all in processor time. Targets: explode 130 MB/s, implode
// 25 MB/s.
// Usage: dcl_bench [FILE...]   (default: the project's sources, generated text and binary, and
// the installer program)
#include <time.h>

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

struct Sample {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Processor time of this thread: the figures stay those of the codec on a busy machine, and
// compare with gzip's processor time from the kernel's account.
double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Up to `limit` bytes of the project's own sources: real text.
std::vector<uint8_t> sourceText(size_t limit) {
    std::vector<uint8_t> text;
    std::error_code ec;
    for (const char* folder : {"platform", "engine", "installer", "mastering", "decoder"}) {
        std::filesystem::recursive_directory_iterator it(
            std::filesystem::path(VEXA_SOURCE_DIR) / folder, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            auto ext = it->path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            auto content = readAll(it->path());
            text.insert(text.end(), content.begin(), content.end());
            if (text.size() >= limit) {
                text.resize(limit);
                return text;
            }
        }
    }
    return text;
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
        samples.push_back({"sources (text)", sourceText(4 << 20)});
        samples.push_back({"text (generated)", dcl::testing::sampleText(2 << 20)});
        samples.push_back({"binary (generated)", dcl::testing::sampleBinary(4 << 20)});
        auto self = std::filesystem::canonical("/proc/self/exe");
        samples.push_back({"In program", readAll(self.parent_path().parent_path() / "bin/In")});
    }
    auto scratch = std::filesystem::temp_directory_path() / "dcl_bench_sample";
    double totalIn = 0, implodeTime = 0, explodeTime = 0, gzipTime = 0;
    int status = 0;
    std::printf("%-20s %10s %10s %10s %8s %12s\n", "file", "size", "implode", "gzip -9", "ratio",
                "implode MB/s");
    for (const auto& s : samples) {
        double start = cpuNow();
        auto packed = dcl::implodeBuffer(s.data.data(), s.data.size());
        double fileImplodeTime = cpuNow() - start;
        implodeTime += fileImplodeTime;
        std::vector<uint8_t> out;
        start = cpuNow();
        int result = dcl::explodeBuffer(packed.data(), packed.size(), &out);
        explodeTime += cpuNow() - start;
        if (result != dcl::kOk || out != s.data) {
            std::printf("%s: round trip failed\n", s.name.c_str());
            status = 1;
        }
        std::ofstream(scratch, std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data.data()), std::streamsize(s.data.size()));
        auto [gzipSize, gzipSeconds] = gzipPeer(scratch);
        gzipTime += gzipSeconds;
        totalIn += double(s.data.size());
        std::printf("%-20s %10zu %10zu %10zu %8.3f %12.1f\n", s.name.c_str(), s.data.size(),
                    packed.size(), gzipSize,
                    gzipSize ? double(packed.size()) / double(gzipSize) : 0,
                    double(s.data.size()) / 1e6 / fileImplodeTime);
    }
    std::filesystem::remove(scratch);
    double mb = totalIn / 1e6;
    std::printf(
        "implode %.1f MB/s (target 25)   explode %.1f MB/s (target 130)   gzip -9 %.1f MB/s\n",
        mb / implodeTime, mb / explodeTime, gzipTime > 0 ? mb / gzipTime : 0);
    std::printf("implode/gzip -9 speed %.2f\n", gzipTime > 0 ? gzipTime / implodeTime : 0);
    return status;
}
