// Whole-image time and peak memory of `xvcd iso --joliet` (the engine mastering into a file)
// against `genisoimage -quiet -J` on generated trees, both run as child processes in the same
// run: a mixed tree (20,000 small files plus 240 MB of large ones), a tree of 200,000 small
// files, and three 1 GB files. Each
// tree is measured in 3 rounds that alternate which side goes first; the medians and their
// ratios are printed beside the targets, with the machine's load.
//
// Usage: xvmas_iso_bench [mixed] [small] [large]   (no argument: every tree)
//
// A child's peak memory as the system counts it includes the peak of the process that started
// it, so the trees are made by a child of their own and the measuring process stays small.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kRounds = 3;
constexpr const char* kMakeTree = "--make-tree";
constexpr size_t kMegabyte = 1u << 20;

// Writes `size` bytes that differ from file to file.
void writeBytes(const stdfs::path& path, size_t size, std::mt19937& random) {
    static const std::vector<char> pattern = [] {
        std::vector<char> bytes(kMegabyte);
        std::mt19937 r(7);
        for (auto& c : bytes) c = char(r());
        return bytes;
    }();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t offset = random() % 4096;
    for (size_t done = 0; done < size;) {
        size_t piece = std::min(size - done, pattern.size() - offset);
        if (::write(fd, pattern.data() + offset, piece) != ssize_t(piece)) std::exit(1);
        done += piece;
        offset = 0;
    }
    ::close(fd);
}

// `count` small files (up to maxSmall bytes) spread over folders of `perFolder` files two
// levels deep, and `large` files of largeSize bytes.
uint64_t makeTree(const stdfs::path& root, int count, size_t maxSmall, int perFolder, int large,
                  size_t largeSize) {
    std::mt19937 random(uint32_t(count + large));
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        int folder = i / perFolder;
        stdfs::path dir = root / ("Folder " + std::to_string(folder / 20)) /
                          ("sub" + std::to_string(folder % 20));
        if (i % perFolder == 0) stdfs::create_directories(dir);
        size_t size = random() % (maxSmall + 1);
        writeBytes(dir / ("file number " + std::to_string(i) + ".dat"), size, random);
        total += size;
    }
    stdfs::create_directories(root / "large");
    for (int i = 0; i < large; ++i) {
        writeBytes(root / "large" / ("large file " + std::to_string(i) + ".bin"), largeSize,
                   random);
        total += largeSize;
    }
    return total;
}

struct TreeKind {
    const char* argument;
    const char* title;
    std::function<uint64_t(const stdfs::path&)> make;
    double timeTarget;
    double memoryTarget;
};

const TreeKind kTrees[] = {
    {"mixed", "20,000 small files plus 240 MB",
     [](const stdfs::path& root) { return makeTree(root, 20000, 8192, 100, 8, 30 * kMegabyte); },
     0.6, 0.25},
    {"small", "200,000 small files",
     [](const stdfs::path& root) { return makeTree(root, 200000, 2048, 250, 0, 0); }, 0.4, 0.1},
    {"large", "three 1 GB files",
     [](const stdfs::path& root) { return makeTree(root, 0, 0, 1, 3, 1024 * kMegabyte); }, 0.8,
     1.0},
};

struct Measure {
    double seconds;     // wall clock
    double cpuSeconds;  // user and system time
    long peakKilobytes;
};

Measure runChild(const std::vector<std::string>& command) {
    vexa::process::Options quiet;
    quiet.out = vexa::process::Output::kDiscard;
    auto start = std::chrono::steady_clock::now();
    const vexa::process::Result run = vexa::process::run(command, quiet);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitCode != 0) {
        std::fprintf(stderr, "%s failed with %d\n", command[0].c_str(), run.exitCode);
        std::exit(1);
    }
    return Measure{seconds, run.usage.cpuSeconds, run.usage.peakKilobytes};
}

template <class Field>
auto median(std::vector<Measure> runs, Field field) {
    std::sort(runs.begin(), runs.end(),
              [&](const Measure& a, const Measure& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

void measure(const TreeKind& kind, const stdfs::path& self, const stdfs::path& xvcd,
             const stdfs::path& work) {
    stdfs::path tree = work / "tree";
    std::printf("== %s\n", kind.title);
    std::fflush(stdout);
    if (vexa::process::run({self.string(), kMakeTree, kind.argument, tree.string()}).exitCode) {
        std::exit(1);
    }
    std::printf("load before %s\n", loadAverage().c_str());
    sync();  // the tree's write-back must not fall into either side's time
    stdfs::path ours = work / "ours.iso", theirs = work / "theirs.iso";
    auto runOurs = [&] {
        Measure m = runChild({xvcd.string(), "iso", "--joliet", tree.string(), ours.string()});
        stdfs::remove(ours);
        return m;
    };
    auto runTheirs = [&] {
        Measure m = runChild({"genisoimage", "-quiet", "-J", "-o", theirs.string(), tree.string()});
        stdfs::remove(theirs);
        return m;
    };
    std::vector<Measure> oursRuns, theirsRuns;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            oursRuns.push_back(runOurs());
            theirsRuns.push_back(runTheirs());
        } else {
            theirsRuns.push_back(runTheirs());
            oursRuns.push_back(runOurs());
        }
    }
    stdfs::remove_all(tree);
    double oursTime = median(oursRuns, &Measure::seconds);
    double theirsTime = median(theirsRuns, &Measure::seconds);
    long oursPeak = median(oursRuns, &Measure::peakKilobytes);
    long theirsPeak = median(theirsRuns, &Measure::peakKilobytes);
    std::printf("xvcd iso --joliet:    %.2f s (cpu %.2f s), peak %ld KB\n", oursTime,
                median(oursRuns, &Measure::cpuSeconds), oursPeak);
    std::printf("genisoimage -quiet -J: %.2f s (cpu %.2f s), peak %ld KB\n", theirsTime,
                median(theirsRuns, &Measure::cpuSeconds), theirsPeak);
    std::printf("time ratio   %.3f (target at most %.2f)\n", oursTime / theirsTime,
                kind.timeTarget);
    std::printf("memory ratio %.3f (target at most %.2f)\n", double(oursPeak) / theirsPeak,
                kind.memoryTarget);
    std::printf("load after %s (medians of %d alternating rounds)\n", loadAverage().c_str(),
                kRounds);
    // xvcd iso masters through the engine: the part of its peak that loading the engine costs.
    std::printf("of which the engine loaded with no work (xvcd scan): peak %ld KB\n",
                runChild({xvcd.string(), "scan"}).peakKilobytes);
}

}  // namespace

int main(int argc, char** argv) {
    stdfs::path self = stdfs::absolute(argv[0]);
    if (argc == 4 && argv[1] == std::string(kMakeTree)) {
        for (const TreeKind& kind : kTrees) {
            if (argv[2] != std::string(kind.argument)) continue;
            uint64_t bytes = kind.make(argv[3]);
            std::printf("tree: %.0f MB\n", double(bytes) / kMegabyte);
        }
        return 0;
    }
    stdfs::path xvcd = self.parent_path() / ".." / "bin" / "xvcd";
    std::string pattern = (stdfs::temp_directory_path() / "xvmas-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    stdfs::path work = pattern;
    std::vector<std::string> wanted(argv + 1, argv + argc);
    for (const TreeKind& kind : kTrees) {
        if (wanted.empty() || std::count(wanted.begin(), wanted.end(), kind.argument)) {
            measure(kind, self, xvcd, work);
        }
    }
    stdfs::remove_all(work);
    return 0;
}
