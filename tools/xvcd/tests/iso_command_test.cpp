// `xvcd iso` end to end: a tree with what real trees hold (case twins, deep folders, long and
// Unicode names, characters an image cannot hold, links, FIFOs, sockets) in every mode, read
// back by outside readers; what is skipped and when the command stops; failures that leave
// nothing behind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mastering/tests/image_support.h"
#include "platform/process/process.h"
#include "platform/testing/testing.h"

namespace {

namespace stdfs = std::filesystem;

using vexa::xvmas::test::contentsBelow;
using vexa::xvmas::test::readFile;
using vexa::xvmas::test::runCommand;
using vexa::xvmas::test::saveImage;
using vexa::xvmas::test::userData;
using vexa::xvmas::test::writeFile;

// Full path of the built xvcd program in the test binary folder; every test runs it as a child
// process by this path.
std::string xvcd() {
    return (vexa::testing::binDir() / "xvcd").string();
}

// Parent folders are made first, so one call can write a nested path such as Music/Live/empty. The
// file is opened in binary mode so the text lands byte for byte, and an empty text still leaves an
// empty file.
void write(const stdfs::path& path, const std::string& text) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class XvcdIso : public ::testing::Test {
  protected:
    // Each test starts from a small source tree: a 70000-byte file, a short notes.txt that
    // expectSkippedOrStopped later compares after extraction, and an empty file two folders deep.
    // The output folder starts empty, so leftovers() is 0 before xvcd runs.
    void SetUp() override {
        source = root.path() / "src";
        out = root.path() / "out";
        stdfs::create_directories(out);
        write(source / "Music" / "Track One.mp3", std::string(70000, 'm'));
        write(source / "notes.txt", "notes\n");
        write(source / "Music" / "Live" / "empty", "");
    }
    // Files left in the output folder.
    size_t leftovers() {
        // Counts only the direct entries of the output folder, files and folders alike, without
        // recursing. For example, the XA test expects exactly 2 (OUT.bin and OUT.cue) and the
        // failure tests expect 0.
        return size_t(std::distance(stdfs::directory_iterator(out), stdfs::directory_iterator()));
    }

    vexa::testing::TempRoot root;
    stdfs::path source, out;
};

// Files whose names the Joliet tree keeps as they are.
const char* const kKeptNames[] = {
    "linux/netfilter/xt_connmark.h",
    "linux/netfilter/xt_CONNMARK.h",
    "Docs/guide.txt",
    "docs/guide.txt",
    "Foo bar.txt",
    "FOO_0001.TXT",
    ".config.old",
    "caf\xc3\xa9 \xc3\xa9t\xc3\xa9.txt",
    "a/b/c/d/e/f/g/h/i/j/k/l/deep.txt",
    "big.bin",
    "empty",
    "link-to-file",
};

// Makes a tree with what real trees hold; the entries the image cannot take as they are
// sit beside the others.
void makeRealTree(const stdfs::path& tree) {
    // Each kept name gets its own seed and a size of 1000 + 37 * seed. For example, the second
    // entry, xt_CONNMARK.h, is 1074 bytes with seed 2, so each case twin holds different bytes and
    // a mix-up would show on read-back.
    uint32_t seed = 1;
    for (const char* name : kKeptNames) writeFile(tree / name, 1000 + 37 * seed, seed), ++seed;
    // The loop already wrote big.bin and empty as small files; these calls overwrite them with 3
    // MiB (3 << 20 = 3145728 bytes) and with 0 bytes.
    writeFile(tree / "big.bin", 3u << 20, 99);  // copied by the kernel
    writeFile(tree / "empty", 0, 0);
    // The loop also wrote link-to-file as a regular file, so it is removed before it becomes a
    // symbolic link to big.bin.
    stdfs::remove(tree / "link-to-file");
    stdfs::create_symlink("big.bin", tree / "link-to-file");
    // Two 205-byte names that share their first 200 bytes, then two names that differ only in the
    // last byte of a four-byte UTF-8 sequence.
    writeFile(tree / (std::string(200, 'n') + "1.txt"), 500, 200);
    writeFile(tree / (std::string(200, 'n') + "2.txt"), 501, 201);
    writeFile(tree / "smile \xf0\x9f\x98\x80.txt", 502, 202);
    writeFile(tree / "smile \xf0\x9f\x98\x81.txt", 503, 203);
    // A pipe, a backslash and a control byte, which the command is expected to report as stored
    // under replacement names.
    writeFile(tree / "pipe|name", 504, 204);
    writeFile(tree / "back\\slash", 505, 205);
    writeFile(tree /
                  "bell\x07"
                  "name",
              506, 206);
    writeFile(tree / "odd|folder" / "inside.txt", 507, 207);
    // Because this name is already taken, the expected output stores "pipe|name" as "pipe_name_2".
    writeFile(tree / "pipe_name", 508, 208);  // what "pipe|name" would become
    // A link to a folder, a dangling link, a FIFO and a socket; each run must name all four with
    // their kinds.
    stdfs::create_symlink("a", tree / "link-to-folder");
    stdfs::create_symlink("nowhere", tree / "dangling");
    mkfifo((tree / "fifo").c_str(), 0644);
    // Binding a socket to a path leaves a socket node on disk, and closing the descriptor does not
    // remove it. The zero-initialised address plus the copy limit of size - 1 keeps sun_path
    // terminated.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (tree / "socket").string();
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

// Each outside reader must exit with status 0 on the image. The failure message names the reader
// and its first argument so a failing reader can be identified. The Joliet listing is added only
// when the image has a Joliet tree.
void expectReadersAccept(const stdfs::path& iso, bool joliet) {
    std::vector<std::vector<std::string>> readers = {
        {"isoinfo", "-d", "-i", iso},
        {"isoinfo", "-l", "-i", iso},
        {"iso-info", "--no-header", "-l", iso},
        {"xorriso", "-abort_on", "FAILURE", "-return_with", "SORRY", "32", "-indev", iso, "-find",
         "/", "-type", "f"},
    };
    if (joliet) readers.push_back({"isoinfo", "-J", "-l", "-i", iso});
    for (const auto& reader : readers) {
        auto result = runCommand(reader);
        EXPECT_EQ(result.status, 0) << reader[0] << " " << reader[1] << "\n" << result.output;
    }
}

TEST_F(XvcdIso, RealTreeLandsWholeInEveryMode) {
    stdfs::path tree = root.path() / "real";
    makeRealTree(tree);
    struct Mode {
        const char* name;
        bool joliet, xa;
    };
    const Mode modes[] = {{"plain", false, false},
                          {"joliet", true, false},
                          {"xa", false, true},
                          {"joliet_xa", true, true}};
    // Flags go before the source tree and the image path. Each mode writes its own image name, so
    // earlier results stay in the output folder.
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        std::vector<std::string> argv{xvcd(), "iso"};
        if (mode.joliet) argv.push_back("--joliet");
        if (mode.xa) argv.push_back("--xa");
        stdfs::path image = out / (std::string(mode.name) + ".iso");
        argv.insert(argv.end(), {tree.string(), image.string()});
        auto made = runCommand(argv);
        ASSERT_EQ(made.status, 0) << made.output;
        // In every mode the output must name each skipped entry with its kind and each renamed
        // entry with the name it got. In that text the control byte is shown as '?'.
        for (const char* said : {"fifo (a FIFO)", "socket (a socket)", "dangling (a dangling link)",
                                 "link-to-folder (a link to a folder)",
                                 "pipe|name as \"pipe_name_2\"", "back\\slash as \"back_slash\"",
                                 "bell?name as \"bell_name\"", "odd|folder as \"odd_folder\""}) {
            EXPECT_TRUE(contains(made.output, said)) << said << "\n" << made.output;
        }
        stdfs::path iso = image;
        // With --xa there is no OUT.iso. The bin must be a whole number of 2336-byte blocks and
        // the cue must match byte for byte, CRLF line ends included. The readers are then given a
        // plain image made by userData from the bin's 2336-byte blocks.
        if (mode.xa) {
            // OUT.bin with a cue sheet that names it, in place of OUT.iso.
            stdfs::path bin = out / (std::string(mode.name) + ".bin");
            EXPECT_FALSE(stdfs::exists(image));
            EXPECT_EQ(stdfs::file_size(bin) % 2336, 0u);
            auto bytes = readFile(out / (std::string(mode.name) + ".cue"));
            std::string cue(bytes.begin(), bytes.end());
            EXPECT_EQ(cue, "FILE \"" + bin.filename().string() +
                               "\" BINARY\r\n  TRACK 01 MODE2/2336\r\n    INDEX 01 00:00:00\r\n");
            iso = out / (std::string(mode.name) + ".data.iso");
            saveImage(iso, userData(readFile(bin), 2336));
        }
        expectReadersAccept(iso, mode.joliet);
        stdfs::path extracted = root.path() / (std::string(mode.name) + "_x");
        stdfs::create_directories(extracted);
        // bsdtar extracts the image, and what lies below the extraction must equal contentsBelow
        // of the source tree in each mode.
        auto tar = runCommand({"bsdtar", "-xf", iso, "-C", extracted});
        ASSERT_EQ(tar.status, 0) << tar.output;
        EXPECT_EQ(contentsBelow(extracted), contentsBelow(tree));
        // Exact paths are checked only with Joliet, because kKeptNames are the names the Joliet
        // tree keeps as they are.
        if (!mode.joliet) continue;
        for (const char* name : kKeptNames) {
            EXPECT_EQ(readFile(extracted / name), readFile(tree / name)) << name;
        }
    }
}

// With --xa the command writes xa.bin and xa.cue instead of xa.iso. std::stoi reads the block
// count the output starts with, so 300 blocks would need a 700800-byte bin (300 * 2336).
TEST_F(XvcdIso, XaImageHoldsWholeMode2Blocks) {
    auto made = runCommand({xvcd(), "iso", "--xa", source, out / "xa.iso"});
    ASSERT_EQ(made.status, 0) << made.output;
    int blocks = std::stoi(made.output);
    EXPECT_EQ(stdfs::file_size(out / "xa.bin"), uintmax_t(blocks) * 2336);
    EXPECT_TRUE(stdfs::exists(out / "xa.cue"));
    // Exactly two entries means nothing else, such as a temporary file or xa.iso, is left behind.
    EXPECT_EQ(leftovers(), 2u);
}

TEST_F(XvcdIso, FailuresLeaveNoImage) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"missing source", {root.path() / "nothing", out / "b.iso"}},
        {"missing output folder", {root.path() / "src" / "Music", root.path() / "none" / "c.iso"}},
        {"missing output folder, XA", {"--xa", source, root.path() / "none" / "c.iso"}},
        {"no output", {source}},
    };
    // Every case must fail and leave the output folder empty. The missing-folder cases also must
    // not create the folder beside it.
    for (const Case& c : cases) {
        std::vector<std::string> argv{xvcd(), "iso"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        auto made = runCommand(argv);
        EXPECT_NE(made.status, 0) << c.what;
        EXPECT_EQ(leftovers(), 0u) << c.what;
    }
}

// Ctrl-C while the image is written: the engine aborts, xvcd says so, and no file is left.
TEST_F(XvcdIso, InterruptStopsTheImageAndLeavesNothing) {
    // 0xFFFFF000 is 4 GiB minus 4096 bytes. resize_file extends the empty file without writing
    // data, so the test uses little disk while the image still takes long enough to interrupt.
    constexpr uintmax_t kLargest = 0xFFFFF000u;  // a sparse file as large as an image takes
    write(source / "big.bin", "");
    stdfs::resize_file(source / "big.bin", kLargest);
    // The child's output is discarded and it runs alongside the test, which watches the output
    // folder.
    vexa::process::Options quiet;
    quiet.out = vexa::process::Output::kDiscard;
    quiet.err = vexa::process::Output::kDiscard;
    vexa::process::Child child =
        vexa::process::start({xvcd(), "iso", source, out / "x.iso"}, quiet);
    ASSERT_TRUE(child.started());
    // The image is taken to be written once any entry in the output folder passes 1 MiB. The
    // error_code overload keeps a failed size lookup from throwing.
    const auto writing = [&] {
        for (const auto& entry : stdfs::directory_iterator(out)) {
            std::error_code ignored;
            if (stdfs::file_size(entry.path(), ignored) > 1024 * 1024) return true;
        }
        return false;
    };
    // Polls every 5 ms, 2000 times at most, which is about 10 seconds, before the interrupt is
    // sent.
    for (int i = 0; i < 2000 && !writing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writing());
    ::kill(child.pid, SIGINT);
    // After SIGINT xvcd must exit with status 1 rather than die from the signal, and must remove
    // its partial image.
    EXPECT_EQ(vexa::process::wait(child), 1);
    EXPECT_EQ(leftovers(), 0u);
}

// An entry that cannot be stored is skipped and named, with exit status 2; --strict stops
// there and leaves no image.
void expectSkippedOrStopped(const stdfs::path& source, const stdfs::path& out,
                            const std::string& name, const std::string& reason) {
    // Without --strict the run must finish with status 2 and name the full source path, followed
    // by " (" and the reason.
    auto made = runCommand({xvcd(), "iso", "--joliet", source, out / "skipped.iso"});
    EXPECT_EQ(made.status, 2) << made.output;
    EXPECT_TRUE(contains(made.output, "skipped " + (source / name).string() + " (" + reason))
        << made.output;
    // The extraction goes beside the output folder, not into it, so the later emptiness check is
    // not affected.
    stdfs::path extracted = out.parent_path() / "skipped";
    stdfs::create_directories(extracted);
    ASSERT_EQ(runCommand({"bsdtar", "-xf", out / "skipped.iso", "-C", extracted}).status, 0);
    EXPECT_FALSE(stdfs::exists(extracted / name));
    EXPECT_EQ(readFile(extracted / "notes.txt"), readFile(source / "notes.txt"));
    // The image is removed so that the --strict run below can be checked against an empty output
    // folder.
    stdfs::remove(out / "skipped.iso");

    // --strict must exit with status 1, name the entry, and leave no image.
    auto stopped = runCommand({xvcd(), "iso", "--strict", source, out / "strict.iso"});
    EXPECT_EQ(stopped.status, 1) << stopped.output;
    EXPECT_TRUE(contains(stopped.output, name)) << stopped.output;
    EXPECT_TRUE(stdfs::is_empty(out));
}

TEST_F(XvcdIso, FileTooLargeForTheImageIsSkippedOrStops) {
    stdfs::path huge = source / "Music" / "huge.bin";
    write(huge, "");
    // 4 << 30 is 4294967296 bytes, above the 0xFFFFF000 the interrupt test treats as the largest a
    // file can be.
    stdfs::resize_file(huge, 4ull << 30);  // sparse
    expectSkippedOrStopped(source, out, "Music/huge.bin", "larger than an ISO 9660 file can be");
}

TEST_F(XvcdIso, UnreadableFileIsSkippedOrStops) {
    // Mode 0 blocks reads only for users other than root, so the case cannot be made as root.
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    stdfs::path locked = source / "Music" / "locked.bin";
    write(locked, std::string(5000, 'l'));
    chmod(locked.c_str(), 0);
    expectSkippedOrStopped(source, out, "Music/locked.bin", "cannot be read");
}

TEST_F(XvcdIso, DeepTreesOfLongNamesLandWhileTheirPathsFit) {
    // Four levels of 200-byte names fit in a list record; a fifth folder does not.
    stdfs::path deep = source / std::string(200, 'a') / std::string(200, 'b') /
                       std::string(200, 'c') / std::string(200, 'd');
    // kept.txt sits four 200-byte folders down and lost.txt one 200-byte folder further, so only
    // lost.txt's folder is named as too long.
    writeFile(deep / "kept.txt", 3000, 1);
    writeFile(deep / std::string(200, 'e') / "lost.txt", 3000, 2);
    auto made = runCommand({xvcd(), "iso", "--joliet", source, out / "deep.iso"});
    EXPECT_EQ(made.status, 2) << made.output;
    EXPECT_TRUE(
        contains(made.output, std::string(200, 'e') + " (its path is too long for the image)"))
        << made.output;
    stdfs::path extracted = root.path() / "deep";
    stdfs::create_directories(extracted);
    ASSERT_EQ(runCommand({"bsdtar", "-xf", out / "deep.iso", "-C", extracted}).status, 0);
    // The lost folder is removed from the source before the comparison, so the extraction must
    // equal the rest of the tree exactly.
    stdfs::remove_all(deep / std::string(200, 'e'));
    EXPECT_EQ(contentsBelow(extracted), contentsBelow(source));
}

TEST_F(XvcdIso, HelpSaysWhatIsSkippedAndWhenItStops) {
    auto help = runCommand({xvcd(), "iso", "--help"});
    EXPECT_EQ(help.status, 0);
    // The help text must mention the strict flag, the XA outputs, the skipped kinds, the exit
    // status 2 and the replacement character.
    for (const char* said : {"--strict", "OUT.bin", "OUT.cue", "MODE2/2336", "FIFOs",
                             "exit status is 2", "stored as \"_\""}) {
        EXPECT_TRUE(contains(help.output, said)) << said << "\n" << help.output;
    }
}

}  // namespace
