// Benchmark support: the peer that write benchmarks measure themselves against, dd writing
// the same amount to the same file system with the same block size, flushed to the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexa::bench {

// Seconds dd takes to write `bytes` in blocks of `blockSize` into a file of `folder`, or a
// negative value when dd fails. The file is removed afterwards.
inline double ddSeconds(const std::filesystem::path& folder, uint64_t bytes, uint32_t blockSize) {
    const std::filesystem::path file = folder / "dd-peer.bin";
    const std::string command =
        "dd if=/dev/zero of='" + file.string() + "' bs=" + std::to_string(blockSize) +
        " count=" + std::to_string(bytes / blockSize) + " conv=fdatasync status=none";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(file);
    return rc == 0 ? seconds : -1;
}

}  // namespace vexa::bench
