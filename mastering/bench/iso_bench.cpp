// Whole-image time and peak memory of `xvcd iso --joliet` against `genisoimage -J` on the same
// generated tree (20,000 files, mostly small, some of tens of MB, about 1 GB), both run as
// child processes in the same run. Prints the figures and the two ratios, and each side's
// memory growth per file over its own run on an empty tree.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFolders = 20;
constexpr int kSubfolders = 20;
constexpr int kLargeFiles = 20;
constexpr int kSmallFiles = 20000 - kLargeFiles;
constexpr size_t kLargeSize = 30u << 20;
constexpr size_t kSmallMax = 40u << 10;
constexpr int kRounds = 3;

void writeBytes(const stdfs::path& path, size_t size, std::mt19937& random) {
    static std::vector<char> block = [] {
        std::vector<char> b(1 << 20);
        std::mt19937 r(7);
        for (auto& c : b) c = char(r());
        return b;
    }();
    std::ofstream out(path, std::ios::binary);
    size_t offset = random() % 4096;
    for (size_t done = 0; done < size;) {
        size_t piece = std::min(size - done, block.size() - offset);
        out.write(block.data() + offset, std::streamsize(piece));
        done += piece;
        offset = 0;
    }
}

uint64_t makeTree(const stdfs::path& root) {
    std::mt19937 random(20000);
    uint64_t total = 0;
    for (int i = 0; i < kSmallFiles + kLargeFiles; ++i) {
        int folder = i % (kFolders * kSubfolders);
        stdfs::path dir = root / ("Folder " + std::to_string(folder / kSubfolders)) /
                          ("sub" + std::to_string(folder % kSubfolders));
        stdfs::create_directories(dir);
        size_t size = i < kSmallFiles ? random() % kSmallMax : kLargeSize;
        writeBytes(dir / ("file number " + std::to_string(i) + ".dat"), size, random);
        total += size;
    }
    return total;
}

struct Measure {
    double seconds;     // wall clock
    double cpuSeconds;  // user and system time, less sensitive to a busy machine
    long peakKilobytes;
    int status;
};

Measure runChild(const std::vector<std::string>& command) {
    vexa::process::Options quiet;
    quiet.out = vexa::process::Output::kDiscard;
    auto start = std::chrono::steady_clock::now();
    const vexa::process::Result run = vexa::process::run(command, quiet);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Measure{seconds, run.usage.cpuSeconds, run.usage.peakKilobytes,
                   run.exitCode < 0 ? -1 : run.exitCode};
}

Measure best(const Measure& a, const Measure& b) {
    if (b.seconds == 0) return a;
    return Measure{std::min(a.seconds, b.seconds), std::min(a.cpuSeconds, b.cpuSeconds),
                   std::max(a.peakKilobytes, b.peakKilobytes), a.status ? a.status : b.status};
}

// Runs both sides `rounds` times in turn on `tree`; the best time and the highest peak of each.
std::pair<Measure, Measure> run(const stdfs::path& xvcd, const stdfs::path& tree,
                                const stdfs::path& work, int rounds) {
    Measure ours{}, theirs{};
    for (int round = 0; round < rounds; ++round) {
        ours = best(runChild({xvcd.string(), "iso", "--joliet", tree.string(),
                              (work / "ours.iso").string()}),
                    ours);
        stdfs::remove(work / "ours.iso");
        theirs = best(runChild({"genisoimage", "-J", "-quiet", "-o", (work / "theirs.iso").string(),
                                tree.string()}),
                      theirs);
        stdfs::remove(work / "theirs.iso");
    }
    if (ours.status || theirs.status) {
        std::fprintf(stderr, "a run failed: xvcd %d, genisoimage %d\n", ours.status, theirs.status);
        stdfs::remove_all(work);
        std::exit(1);
    }
    return {ours, theirs};
}

}  // namespace

int main(int, char** argv) {
    stdfs::path xvcd = stdfs::absolute(argv[0]).parent_path() / ".." / "bin" / "xvcd";
    std::string pattern = (stdfs::temp_directory_path() / "xvmas-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    stdfs::path work = pattern;
    stdfs::path tree = work / "tree";
    std::printf("generating the tree in %s ...\n", tree.c_str());
    uint64_t bytes = makeTree(tree);
    std::printf("%d files, %.0f MB\n", kSmallFiles + kLargeFiles, double(bytes) / (1 << 20));
    sync();  // the tree's write-back must not fall into either side's time

    auto [ours, theirs] = run(xvcd, tree, work, kRounds);
    stdfs::create_directories(work / "empty");
    auto empty = run(xvcd, work / "empty", work, 1);
    stdfs::remove_all(work);
    std::printf("xvcd iso --joliet: %.2f s (cpu %.2f s), peak %ld KB\n", ours.seconds,
                ours.cpuSeconds, ours.peakKilobytes);
    std::printf("genisoimage -J:    %.2f s (cpu %.2f s), peak %ld KB\n", theirs.seconds,
                theirs.cpuSeconds, theirs.peakKilobytes);
    std::printf("time ratio   %.2f (target at most 1.00), cpu time ratio %.2f\n",
                ours.seconds / theirs.seconds, ours.cpuSeconds / theirs.cpuSeconds);
    std::printf("memory ratio %.2f (target at most 0.25)\n",
                double(ours.peakKilobytes) / double(theirs.peakKilobytes));
    int files = kSmallFiles + kLargeFiles;
    std::printf("memory per file beyond an empty tree: xvcd %.0f bytes, genisoimage %.0f bytes\n",
                1024.0 * double(ours.peakKilobytes - empty.first.peakKilobytes) / files,
                1024.0 * double(theirs.peakKilobytes - empty.second.peakKilobytes) / files);
    return 0;
}
