// End to end through the built `vexa` program, on a temporary root.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/testing/testing.h"
#include "services/include/hlvacc/hlvacc.h"

namespace vexa {
namespace {

namespace stdfs = std::filesystem;

// Reads the file's bytes unchanged. A file that cannot be opened gives an empty text.
std::string readFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// exitCode stays -1 unless a run fills it, and run also answers -1 when process::run reports a
// negative code.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

class VexaTool : public ::testing::Test {
  protected:
    // A temporary system root per test, shared by the tool runs and by this test's own fs and reg
    // calls.
    testing::TempRoot root;

    // Runs `vexa` with the arguments; this process's registry is closed first so that the
    // program and the test never hold the database open across each other's writes.
    ToolRun vexa(const std::vector<std::string>& args) { return run("vexa", args); }

    // Runs a built program of the suite.
    ToolRun run(const std::string& program, const std::vector<std::string>& args) {
        // Closed before every program run, not only vexa runs, so the child sees the test's last
        // registry writes.
        reg::closeDatabase();
        // Programs are taken from the build's bin directory; the given arguments follow the
        // program path.
        std::vector<std::string> argv{(testing::binDir() / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        process::Options capture;
        capture.out = capture.err = process::Output::kCapture;
        process::Result run = process::run(argv, capture);
        // Any negative code from process::run is folded into -1.
        return {run.exitCode < 0 ? -1 : run.exitCode, run.out, run.err};
    }
};

TEST_F(VexaTool, InitSetsUpTheRootAndSaysSo) {
    ToolRun first = vexa({"init"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("system root " + root.path().string()), std::string::npos);
    EXPECT_NE(first.out.find("drive C: " + (root.path() / "drive_c").string()), std::string::npos);
    // Checks on the host side that init created the system folder, and then that it wrote
    // ProgramFilesDir into the machine hive.
    EXPECT_TRUE(stdfs::is_directory(*fs::toHost(fs::systemFolder())));
    std::string programFiles;
    EXPECT_EQ(reg::readString(reg::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                              "ProgramFilesDir", &programFiles),
              0u);
    EXPECT_EQ(programFiles, "C:\\Program Files");
    // A second init must also succeed and print the same report as the first.
    ToolRun again = vexa({"init"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
}

TEST_F(VexaTool, RegSetQueryDeleteExport) {
    const std::string key = "HKCU\\Software\\Vexa\\Lumetra";
    struct Case {
        const char* name;
        const char* type;
        const char* data;
        const char* shown;  // the query line
    };
    // Each row sets one type, then queries with the long root name and the path in other case, so
    // key lookup must ignore case.
    const std::vector<Case> cases = {
        {"Skin", "sz", "C:\\Skins\\Blue", "Skin\tREG_SZ\tC:\\Skins\\Blue\n"},
        {"Speed", "dword", "0x80000000", "Speed\tREG_DWORD\t2147483648\n"},
        {"Scope", "binary", "01ff", "Scope\tREG_BINARY\t01ff\n"},
        {"Paths", "multi_sz", "a\\0bc", "Paths\tREG_MULTI_SZ\ta\\0bc\n"},
    };
    for (const Case& c : cases) {
        ToolRun set = vexa({"reg", "set", key, c.name, "--type", c.type, "--data", c.data});
        ASSERT_EQ(set.exitCode, 0) << c.name << set.err;
        ToolRun query =
            vexa({"reg", "query", "HKEY_CURRENT_USER\\software\\vexa\\lumetra", c.name});
        EXPECT_EQ(query.exitCode, 0) << query.err;
        EXPECT_EQ(query.out, c.shown);
    }
    uint32_t speed = 0;
    // Reads the dword through the registry library to check that the tool stored the number, not
    // its text.
    EXPECT_EQ(reg::readDword(reg::kCurrentUser, "Software\\Vexa\\Lumetra", "Speed", &speed), 0u);
    EXPECT_EQ(speed, 0x80000000u);

    // A set into a subkey that does not exist yet creates it. Without --type the value is sz.
    ASSERT_EQ(vexa({"reg", "set", key + "\\Web Links", "Link0", "--data", "http://x"}).exitCode, 0);
    ToolRun all = vexa({"reg", "query", key});
    // A query without NAME gives the values in the order they were set, then the subkey by its
    // full name.
    EXPECT_EQ(all.out, std::string(cases[0].shown) + cases[1].shown + cases[2].shown +
                           cases[3].shown + key + "\\Web Links\n");

    ToolRun exported = vexa({"reg", "export", key});
    // Strings are quoted with escaped backslashes, the dword comes as eight hex digits, and binary
    // and multi-string come as hex.
    EXPECT_EQ(exported.out, "REGEDIT4\n\n[" + key +
                                "]\n\"Skin\"=\"C:\\\\Skins\\\\Blue\"\n\"Speed\"=dword:80000000\n"
                                "\"Scope\"=hex:01,ff\n\"Paths\"=hex(7):61,00,62,63,00,00\n\n[" +
                                key + "\\Web Links]\n\"Link0\"=\"http://x\"\n");

    // "skin" deletes the value set as Skin, so value deletion matches names ignoring case.
    ASSERT_EQ(vexa({"reg", "delete", key, "skin"}).exitCode, 0);
    ToolRun missing = vexa({"reg", "query", key, "Skin"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.starts_with("2 ERROR_FILE_NOT_FOUND: ")) << missing.err;
    // Deleting the key without NAME also takes its subkey, so the later query of Web Links exits
    // 1.
    ASSERT_EQ(vexa({"reg", "delete", key}).exitCode, 0);
    EXPECT_EQ(vexa({"reg", "query", key + "\\Web Links"}).exitCode, 1);
}

// The lines of `xvcd scan` (or `xvcd scan --aspi`) from "letter" on, host adapters left out.
std::vector<std::string> scanLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("letter ");
        // Lines with an empty name are dropped. Each kept line starts at "letter ", so its
        // character 7 is the drive letter.
        if (at != std::string::npos && line.find("name \"\"") == std::string::npos)
            lines.push_back(line.substr(at));
    }
    return lines;
}

TEST_F(VexaTool, UnitsAddedWithoutAnIdentityAreRecordersOfTheEngine) {
    struct Case {
        std::vector<std::string> options;
        const char* line;  // what `xvcd scan` says of the unit H on either transport
    } cases[] = {
        {{}, "letter H type 5 bus 25 family 2400 class 23 name \"VEXA VIRTUAL CD-R 1.00\""},
        {{"--rewriter"},
         "letter H type 6 bus 25 family 2400 class 23 name \"VEXA VIRTUAL CD-RW 1.00\""},
        {{"--cdtext"},
         "letter H type 5 bus 25 family 2400 class 23 name \"VEXA VIRTUAL CD-R 1.00\""},
        {{"--rewriter", "--cdtext", "--bus", "scsi"},
         "letter H type 6 bus 25 family 2400 class 23 name \"VEXA VIRTUAL CD-RW 1.00\""},
        {{"--bus", "scsi", "--realtime"},
         "letter H type 5 bus 25 family 2400 class 23 name \"VEXA VIRTUAL CD-R 1.00\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // A TempRoot per case, so each case starts from an init of its own.
        testing::TempRoot caseRoot;
        ASSERT_EQ(vexa({"init"}).exitCode, 0);
        std::vector<std::string> add{"vdrive", "add", "H"};
        add.insert(add.end(), c.options.begin(), c.options.end());
        const ToolRun added = vexa(add);
        ASSERT_EQ(added.exitCode, 0) << added.err;
        // The unit must give the same scan line on both transports, the default one and --aspi.
        for (const char* transport : {"", "--aspi"}) {
            std::vector<std::string> args{"scan"};
            if (*transport) args.push_back(transport);
            const ToolRun scan = run("xvcd", args);
            ASSERT_EQ(scan.exitCode, 0) << scan.err;
            const auto lines = scanLines(scan.out);
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
                << transport << "\n"
                << scan.out;
        }
    }
}

// Two ATAPI units and one SCSI unit: the letters `vexa vdrive list` gives them are the letters
// the engine finds on both transports.
TEST_F(VexaTool, LettersAreTheSameInTheUnitListAndInTheEngine) {
    setenv("VEXA_REAL_DRIVES", "0", 1);  // only the virtual recorders are CD units here
    ASSERT_EQ(vexa({"init"}).exitCode, 0);
    ASSERT_EQ(vexa({"vdrive", "add", "D", "--bus", "scsi", "--product", "VIRTUAL CD-R D"}).exitCode,
              0);
    ASSERT_EQ(vexa({"vdrive", "add", "F", "--product", "VIRTUAL CD-R F"}).exitCode, 0);
    // The unit list: letter by product.
    std::map<std::string, char> listed;
    std::istringstream list(vexa({"vdrive", "list"}).out);
    for (std::string line; std::getline(list, line);) {
        // The 9 skips the marker `product "`, and the product name runs to the next quote.
        const size_t product = line.find("product \"") + 9;
        listed[line.substr(product, line.find('"', product) - product)] = line[9];
    }
    // A VIRTUAL CD-RW on E is expected besides the two added units.
    ASSERT_EQ(listed,
              (std::map<std::string, char>{
                  {"VIRTUAL CD-RW", 'E'}, {"VIRTUAL CD-R D", 'D'}, {"VIRTUAL CD-R F", 'F'}}));
    for (const char* transport : {"", "--aspi"}) {
        std::vector<std::string> args{"scan"};
        if (*transport) args.push_back(transport);
        std::map<std::string, char> found;
        for (const std::string& line : scanLines(run("xvcd", args).out)) {
            // The 5 skips "VEXA ", the product ends where " 1.00" starts, and line[7] is the
            // letter after "letter ".
            const size_t product = line.find("VEXA ") + 5;
            found[line.substr(product, line.rfind(" 1.00") - product)] = line[7];
        }
        EXPECT_EQ(found, listed) << transport;
    }
    // Removing a unit keeps the record true for the others.
    ASSERT_EQ(vexa({"vdrive", "remove", "D"}).exitCode, 0);
    // Removing D must leave the other units with the letters they had.
    listed.erase("VIRTUAL CD-R D");
    std::map<std::string, char> found;
    for (const std::string& line : scanLines(run("xvcd", {"scan"}).out)) {
        const size_t product = line.find("VEXA ") + 5;
        found[line.substr(product, line.rfind(" 1.00") - product)] = line[7];
    }
    EXPECT_EQ(found, listed);
    unsetenv("VEXA_REAL_DRIVES");
}

// On the 95/98 platform the services library's drive settings find each recorder's device
// node by its letter, as `vexa` records them.
TEST_F(VexaTool, DriveSettingsOn95And98FindTheRecordersByTheirLetters) {
    ASSERT_EQ(vexa({"reg", "set", "HKLM\\Software\\Vexa\\System", "Platform", "--type", "sz",
                    "--data", "98"})
                  .exitCode,
              0);
    ASSERT_EQ(vexa({"init"}).exitCode, 0);
    ASSERT_EQ(vexa({"vdrive", "add", "G", "--bus", "scsi"}).exitCode, 0);
    // Closed here too because the library is loaded into this process after vexa's writes.
    reg::closeDatabase();
    module::Handle services = module::load("HlvAcc.dll");
    ASSERT_NE(services, nullptr);
    // Calls below pass 0 to read the three settings into the pointers and 1 to store them, as the
    // later read of G shows.
    auto setting =
        reinterpret_cast<HlvDriveSetting9598>(module::byName(services, "DriveSetting9598"));
    ASSERT_NE(setting, nullptr);
    for (const char* letter : {"E", "G"}) {
        SCOPED_TRACE(letter);
        int disconnect = -1, sync = -1, autoInsert = -1;
        // Both recorders, E and G, start with the same settings: 1, 0, 1.
        EXPECT_EQ(setting(letter, 0, &disconnect, &sync, &autoInsert), 1);
        EXPECT_EQ(disconnect, 1);
        EXPECT_EQ(sync, 0);
        EXPECT_EQ(autoInsert, 1);
    }
    int off = 0, on = 1;
    EXPECT_EQ(setting("G", 1, &on, &off, &off), 1);
    // A letter with no unit answers 0.
    EXPECT_EQ(setting("F", 0, &off, &off, &off), 0) << "no unit has the letter F";
    // A change of the units keeps what was set for the others.
    ASSERT_EQ(vexa({"vdrive", "add", "H"}).exitCode, 0);
    int disconnect = -1, sync = -1, autoInsert = -1;
    EXPECT_EQ(setting("G", 0, &disconnect, &sync, &autoInsert), 1);
    // The autoInsert of 0 stored for G above survives the added unit.
    EXPECT_EQ(autoInsert, 0);
    EXPECT_EQ(setting("H", 0, &disconnect, &sync, &autoInsert), 1);
    // The library stays loaded to the end: the leak checker of sanitizer builds sees the memory
    // its dependencies keep in their globals only while they are mapped.
}

TEST_F(VexaTool, RegRefusesBadInput) {
    struct Case {
        std::vector<std::string> args;
        const char* errorStart;
    };
    // Each bad call must exit 1. Rejected roots and data start with 87, and usage faults start
    // with plain "error: ".
    for (const Case& c : std::vector<Case>{
             {{"reg", "set", "HKXX\\A", "n", "--data", "1"}, "87 ERROR_INVALID_PARAMETER"},
             {{"reg", "set", "HKCU\\A", "n", "--type", "dword", "--data", "12x"}, "87 "},
             {{"reg", "set", "HKCU\\A", "n", "--type", "dword", "--data", "4294967296"}, "87 "},
             {{"reg", "set", "HKCU\\A", "n", "--type", "binary", "--data", "abc"}, "87 "},
             {{"reg", "set", "HKCU\\A", "n", "--type", "float", "--data", "1"}, "error: "},
             {{"reg", "query", "HKCU\\Missing"}, "2 ERROR_FILE_NOT_FOUND"},
             {{"reg", "frobnicate", "HKCU\\A"}, "error: "}}) {
        ToolRun run = vexa(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[1];
        EXPECT_TRUE(run.err.starts_with(c.errorStart)) << run.err;
    }
    reg::Key key = 0;
    // No case created HKCU\A, since set checks type and data before it creates the key.
    EXPECT_EQ(reg::openKey(reg::kCurrentUser, "A", &key), reg::kErrorFileNotFound)
        << "refused data creates nothing";
}

TEST_F(VexaTool, DriveMapAndList) {
    stdfs::path folder = root.path() / "cd";
    stdfs::create_directories(folder);
    // A lower-case letter with a colon is accepted and stored as E.
    ASSERT_EQ(vexa({"drive", "map", "e:", folder.string()}).exitCode, 0);
    ToolRun list = vexa({"drive", "list"});
    // The list comes in letter order: the fixed C: and Z: around the mapped E:.
    EXPECT_EQ(list.out,
              "C: " + (root.path() / "drive_c").string() + "\nE: " + folder.string() + "\nZ: /\n");
    EXPECT_EQ(fs::toHost("E:\\"), folder);

    // C is fixed, 1 is no letter, and EE is too long; each one exits 1.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"drive", "map", "C", "/tmp"},
          {"drive", "map", "1", "/tmp"},
          {"drive", "map", "EE", "/tmp"}}) {
        EXPECT_EQ(vexa(bad).exitCode, 1) << bad[2];
    }
    // An empty HOST_PATH unmaps E, after which toHost finds no folder for E:.
    ASSERT_EQ(vexa({"drive", "map", "E", ""}).exitCode, 0);
    EXPECT_FALSE(fs::toHost("E:\\"));
}

TEST_F(VexaTool, BootCarriesOutPendingMoves) {
    ASSERT_EQ(vexa({"init"}).exitCode, 0);
    stdfs::path system = *fs::toHost(fs::systemFolder());
    std::ofstream(system / "new.dll") << "new";
    // One move has a real source and one deletion names a file that does not exist, so exactly one
    // of them fails.
    ASSERT_EQ(system::scheduleMove({"C:\\Windows\\System\\new.dll", "C:\\Windows\\System\\x.dll"}),
              0u);
    ASSERT_EQ(system::scheduleMove({"C:\\Windows\\System\\gone.dll", ""}), 0u);

    ToolRun boot = vexa({"boot"});
    // The failed deletion makes the exit code 1, while the good move still happens and is printed.
    EXPECT_EQ(boot.exitCode, 1) << "one move failed";
    EXPECT_EQ(boot.out, "moved C:\\Windows\\System\\new.dll -> C:\\Windows\\System\\x.dll\n");
    EXPECT_TRUE(boot.err.starts_with("2 ERROR_FILE_NOT_FOUND: not deleted")) << boot.err;
    EXPECT_EQ(readFile(system / "x.dll"), "new");
    // A second boot finds nothing pending, since the failed move was dropped too, so it exits 0
    // with no output.
    ToolRun again = vexa({"boot"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "");
}

TEST(VexaBinary, CarriesTheProjectVersion) {
    // Reads the version block embedded in the built vexa; both the file and product versions must
    // carry the project's numbers.
    std::optional<fs::VersionInfo> info = fs::readVersionBlock(testing::binDir() / "vexa");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->file.major, VEXA_VERSION_MAJOR);
    EXPECT_EQ(info->file.minor, VEXA_VERSION_MINOR);
    EXPECT_EQ(info->file.build, VEXA_VERSION_PATCH);
    EXPECT_EQ(info->file.revision, VEXA_VERSION_TWEAK);
    EXPECT_EQ(info->product.major, VEXA_VERSION_MAJOR);
}

}  // namespace
}  // namespace vexa
