// Benchmark support: the peer that write benchmarks measure themselves against, dd writing
// the same amount to the same file system with the same block size, flushed to the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace vexa::bench {

// Seconds dd takes to write `bytes` in blocks of `blockSize` into a file of `folder`, or a
// negative value when dd fails. dd runs without a shell, so any folder name is taken as it
// is. The file is removed afterwards.
inline double ddSeconds(const std::filesystem::path& folder, uint64_t bytes, uint32_t blockSize) {
    const std::filesystem::path file = folder / "dd-peer.bin";
    const std::vector<std::string> args{"dd",
                                        "if=/dev/zero",
                                        "of=" + file.string(),
                                        "bs=" + std::to_string(blockSize),
                                        "count=" + std::to_string(bytes / blockSize),
                                        "conv=fdatasync",
                                        "status=none"};
    const auto start = std::chrono::steady_clock::now();
    const int exitCode = process::run(args).exitCode;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(file);
    return exitCode == 0 ? seconds : -1;
}

// Runs dd over the same amount and prints both throughputs and their ratio against the
// target of 0.8; the benchmark's exit status (1 when dd fails).
inline int reportAgainstDd(const char* what, const std::filesystem::path& folder, uint64_t bytes,
                           uint32_t blockSize, double seconds) {
    const double peer = ddSeconds(folder, bytes, blockSize);
    if (peer <= 0) {
        std::fprintf(stderr, "dd failed\n");
        return 1;
    }
    const double rate = bytes / seconds / 1e6, peerRate = bytes / peer / 1e6;
    std::printf("%s %.1f MB/s, dd %.1f MB/s, ratio %.2f (target 0.80)\n", what, rate, peerRate,
                rate / peerRate);
    return 0;
}

}  // namespace vexa::bench
