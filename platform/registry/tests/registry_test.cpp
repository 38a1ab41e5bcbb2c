/*
 * Tests the registry's public calls against one temporary system root per test. The fixture's
 * helpers create keys and list subkeys or values by enumerating from index 0. The tests cover
 * case-insensitive names, exact byte counts, enumeration order, subtree deletion, typed helpers,
 * root names, damaged database files and two processes writing at once. TEST_F cases share the
 * fixture's TempRoot. Plain TEST cases make their own TempRoot and call closeDatabase first, so
 * that no connection to another root's database is still open.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/testing/testing.h"

namespace vexa::reg {
namespace {

class RegistryTest : public ::testing::Test {
  protected:
    testing::TempRoot root;

    // Reports a failed create together with the path, and returns whatever handle createKey left,
    // so the caller needs no status check.
    Key create(Key parent, const std::string& path) {
        Key key = 0;
        EXPECT_EQ(createKey(parent, path, &key), kSuccess) << path;
        return key;
    }
    std::vector<std::string> subkeys(Key key) {
        std::vector<std::string> names;
        std::string name;
        Status st;
        // Stops at the first status that is not success. The check after the loop then requires
        // that status to be kErrorNoMoreItems, so an error partway through fails the test instead
        // of silently shortening the list.
        for (uint32_t i = 0; (st = enumKey(key, i, &name)) == kSuccess; ++i) names.push_back(name);
        EXPECT_EQ(st, kErrorNoMoreItems);
        return names;
    }
    std::vector<std::string> valueNames(Key key) {
        std::vector<std::string> names;
        std::string name;
        Status st;
        for (uint32_t i = 0; (st = enumValue(key, i, &name)) == kSuccess; ++i)
            names.push_back(name);
        EXPECT_EQ(st, kErrorNoMoreItems);
        return names;
    }
};

TEST_F(RegistryTest, CreateReportsDispositionAndNamesIgnoreCaseButKeepIt) {
    Key key = 0;
    Disposition disposition{};
    // The second create spells the path in other case and must find the same key. The subkey
    // listing afterwards must still show the first spelling, "Lumetra".
    ASSERT_EQ(createKey(kCurrentUser, "Software\\Vexa\\Lumetra", &key, &disposition), kSuccess);
    EXPECT_EQ(disposition, kCreatedNewKey);
    closeKey(key);
    ASSERT_EQ(createKey(kCurrentUser, "SOFTWARE\\vexa\\LUMETRA", &key, &disposition), kSuccess);
    EXPECT_EQ(disposition, kOpenedExistingKey);
    closeKey(key);
    ASSERT_EQ(openKey(kCurrentUser, "software\\VEXA", &key), kSuccess);
    EXPECT_EQ(subkeys(key), std::vector<std::string>{"Lumetra"});
    closeKey(key);

    EXPECT_EQ(openKey(kCurrentUser, "Software\\Missing", &key), kErrorFileNotFound);
    EXPECT_EQ(openKey(kLocalMachine, "Software\\Vexa", &key), kErrorFileNotFound)
        << "each root is its own tree";
    // 0x1234 is neither one of the four root handles nor a handle returned by openKey or
    // createKey.
    EXPECT_EQ(openKey(0x1234, "x", &key), kErrorInvalidHandle);
    EXPECT_EQ(closeKey(0x1234), kErrorInvalidHandle);
}

TEST_F(RegistryTest, ExactByteCountsAndShortBuffers) {
    Key key = create(kCurrentUser, "Software\\Vexa\\Lumetra");
    // Eleven letters plus \x06 make 12 bytes; the array holds 13 with its terminator. Passing 12
    // stores no NUL, so the query must answer exactly 12 and not add one.
    const char preset[] = "ABCDEFGHIJK\x06";  // 12 bytes written without their NUL
    ASSERT_EQ(setValue(key, "EQPreset", kRegSz, preset, 12), kSuccess);

    uint32_t type = 0, size = 0;
    ASSERT_EQ(queryValue(key, "eqpreset", &type, nullptr, &size), kSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 12u);

    char buffer[13];
    // The '#' fill is a sentinel. The size offered (13) is larger than needed, and the answer must
    // shrink it to 12 and leave buffer[12] untouched.
    std::memset(buffer, '#', sizeof(buffer));
    size = 13;
    ASSERT_EQ(queryValue(key, "EQPreset", &type, buffer, &size), kSuccess);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::string(buffer, 12), std::string(preset, 12));
    EXPECT_EQ(buffer[12], '#') << "nothing beyond the stored bytes is written";

    char shortBuffer[4] = {'x', 'x', 'x', 'x'};
    size = sizeof(shortBuffer);
    EXPECT_EQ(queryValue(key, "EQPreset", &type, shortBuffer, &size), kErrorMoreData);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::string(shortBuffer, 4), "xxxx") << "a failed read leaves the buffer alone";

    EXPECT_EQ(queryValue(key, "Missing", &type, buffer, &size), kErrorFileNotFound);
    // A null size pointer is rejected even though a buffer is given.
    EXPECT_EQ(queryValue(key, "EQPreset", &type, buffer, nullptr), kErrorInvalidParameter);
    closeKey(key);
}

TEST_F(RegistryTest, EveryTypeRoundTrips) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // The cases include a zero-length binary value and the unnamed default value "". They check
    // that empty data and an empty name both survive storage.
    const std::vector<Case> cases = {
        {"Text", kRegSz, {'h', 'i', 0}},
        {"Number", kRegDword, {0x67, 0x20, 0, 0}},
        {"Scope", kRegBinary, {1}},
        {"Empty", kRegBinary, {}},
        {"List", kRegMultiSz, {'a', 0, 'b', 'c', 0, 0}},
        {"", kRegSz, {'d', 'e', 'f', 0}},  // the key's default value
    };
    Key key = create(kLocalMachine, "Software\\Types");
    for (const Case& c : cases) {
        ASSERT_EQ(setValue(key, c.name, c.type, c.data.data(), uint32_t(c.data.size())), kSuccess);
    }
    for (const Case& c : cases) {
        std::string name;
        // 99 is not a valid type, so a call that leaves type unset is caught.
        uint32_t type = 99;
        std::vector<uint8_t> data;
        // The pointer difference gives the case's position, e.g. 2 for "Scope". This matches the
        // enumeration index only because values enumerate in creation order.
        uint32_t index = uint32_t(&c - cases.data());
        ASSERT_EQ(enumValue(key, index, &name, &type, &data), kSuccess) << c.name;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
    closeKey(key);
}

TEST_F(RegistryTest, SubkeysSortIgnoringCaseAndValuesKeepCreationOrder) {
    Key key = create(kCurrentUser, "Order");
    for (const char* name : {"beta", "Zulu", "_under", "Alpha", "gamma"})
        closeKey(create(key, name));
    // "_under" after "Zulu" shows names are compared folded to upper case: '_' is 0x5F, above 'Z'
    // at 0x5A. Folding to lower case would put '_' before 'a' at 0x61.
    EXPECT_EQ(subkeys(key), (std::vector<std::string>{"Alpha", "beta", "gamma", "Zulu", "_under"}));

    uint32_t one = 1;
    for (const char* name : {"Link0", "Zed", "Link1", "apple"}) {
        ASSERT_EQ(setValue(key, name, kRegDword, &one, 4), kSuccess);
    }
    // Overwriting (under another case) keeps the place and the stored name.
    ASSERT_EQ(setValue(key, "ZED", kRegDword, &one, 4), kSuccess);
    // "Zed" keeps second place and its first spelling although "ZED" was written last.
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"Link0", "Zed", "Link1", "apple"}));

    ASSERT_EQ(deleteValue(key, "link0"), kSuccess);
    EXPECT_EQ(deleteValue(key, "link0"), kErrorFileNotFound);
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"Zed", "Link1", "apple"}));
    closeKey(key);
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubtree) {
    Key lumetra = create(kCurrentUser, "Software\\Vexa\\Lumetra");
    // This handle stays open while its key is deleted below, to test how stale handles behave.
    Key links = create(lumetra, "Web Links\\Deeper");
    ASSERT_EQ(writeString(kCurrentUser, "Software\\Vexa\\Lumetra\\Web Links", "Link0", "http://a"),
              kSuccess);

    ASSERT_EQ(deleteKey(kCurrentUser, "software\\vexa\\lumetra"), kSuccess);
    Key key = 0;
    EXPECT_EQ(openKey(kCurrentUser, "Software\\Vexa\\Lumetra\\Web Links", &key),
              kErrorFileNotFound);
    EXPECT_EQ(openKey(kCurrentUser, "Software\\Vexa\\Lumetra", &key), kErrorFileNotFound);
    ASSERT_EQ(openKey(kCurrentUser, "Software\\Vexa", &key), kSuccess);
    EXPECT_TRUE(subkeys(key).empty());
    closeKey(key);

    uint32_t one = 1;
    // A handle to a key inside the deleted subtree answers kErrorKeyDeleted; the write does not
    // bring the key back.
    EXPECT_EQ(setValue(links, "x", kRegDword, &one, 4), kErrorKeyDeleted);
    EXPECT_EQ(deleteKey(kCurrentUser, "Software\\Vexa\\Lumetra"), kErrorFileNotFound);
    // An empty subkey names the root itself.
    EXPECT_EQ(deleteKey(kCurrentUser, ""), kErrorAccessDenied) << "roots cannot be deleted";
    closeKey(links);
    closeKey(lumetra);
}

TEST_F(RegistryTest, ConveniencesCheckTypes) {
    ASSERT_EQ(writeString(kLocalMachine, "A\\B", "Path", "C:\\Program Files"), kSuccess);
    ASSERT_EQ(writeDword(kLocalMachine, "A\\B", "Autorun", 1), kSuccess);
    std::string text;
    uint32_t number = 0;
    EXPECT_EQ(readString(kLocalMachine, "a\\b", "path", &text), kSuccess);
    EXPECT_EQ(text, "C:\\Program Files");
    EXPECT_EQ(readDword(kLocalMachine, "A\\B", "Autorun", &number), kSuccess);
    EXPECT_EQ(number, 1u);
    // "Path" holds REG_SZ, so the DWORD reader refuses it instead of converting it.
    EXPECT_EQ(readDword(kLocalMachine, "A\\B", "Path", &number), kErrorUnsupportedType);
    EXPECT_EQ(readString(kLocalMachine, "A\\C", "Path", &text), kErrorFileNotFound);

    closeDatabase();  // values persist in the root's database
    // The next call has to open the database again, so success here shows the value was written to
    // the file.
    EXPECT_EQ(readDword(kLocalMachine, "A\\B", "Autorun", &number), kSuccess);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "registry.db"));
}

TEST(RegistryRoots, NamesAsToolsSpellThem) {
    struct Case {
        const char* name;
        Key key;
    };
    for (const Case& c : std::vector<Case>{{"HKEY_CURRENT_USER", kCurrentUser},
                                           {"hkcu", kCurrentUser},
                                           {"HKLM", kLocalMachine},
                                           {"HKEY_CLASSES_ROOT", kClassesRoot},
                                           {"HKEY_DYN_DATA", kDynData},
                                           {"HKEY_USERS", 0},
                                           {"", 0}}) {
        EXPECT_EQ(rootByName(c.name), c.key) << c.name;
    }
}

TEST(RegistryDamage, GarbageDatabaseIsReportedAndKept) {
    testing::TempRoot root;
    closeDatabase();
    // 8192 bytes of 'G' give a file that exists but is not a readable database.
    const std::string garbage(8192, 'G');
    std::ofstream(root.path() / "registry.db", std::ios::binary) << garbage;

    Key key = 0;
    std::string text;
    EXPECT_EQ(createKey(kCurrentUser, "Software", &key), kErrorBadDatabase);
    EXPECT_EQ(writeString(kCurrentUser, "Software", "x", "y"), kErrorBadDatabase);
    EXPECT_EQ(readString(kCurrentUser, "Software", "x", &text), kErrorBadDatabase);
    closeDatabase();

    std::ifstream in(root.path() / "registry.db", std::ios::binary);
    // The file must come back byte for byte, so a damaged database is reported and never replaced
    // or rewritten.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

TEST(RegistryDamage, UnopenableDatabaseIsReported) {
    testing::TempRoot root;
    closeDatabase();
    // A directory where the file should be makes opening fail outright, not just reading.
    std::filesystem::create_directory(root.path() / "registry.db");
    Key key = 0;
    EXPECT_EQ(createKey(kCurrentUser, "Software", &key), kErrorBadDatabase);
    closeDatabase();
}

// "w<writer>_<i>", formatted in place: g++ 12 misreports concatenations of temporaries.
std::string writerValueName(int writer, int i) {
    char name[32];
    // Writer 1, value 42 gives "w1_42"; 32 bytes leave room for two ints of any size.
    std::snprintf(name, sizeof name, "w%d_%d", writer, i);
    return name;
}

// Two forked children each write 1000 distinct DWORDs under one key at the same time. The parent
// then reads all 2000 back, so any write lost to contention fails the test.
TEST(RegistryProcesses, TwoWritersAtOnceLoseNothing) {
    testing::TempRoot root;
    // The first write creates "Shared" and the database file. Closing before fork means neither
    // child inherits an open SQLite connection from the parent.
    ASSERT_EQ(writeString(kCurrentUser, "Shared", "start", "1"), kSuccess);
    closeDatabase();
    constexpr int kPerProcess = 1000;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kPerProcess; ++i) {
                std::string name = writerValueName(writer, i);
                // Once a write fails, the && stops further writes, and the exit status reports the
                // failure.
                ok = ok && writeDword(kCurrentUser, "Shared", name, uint32_t(i)) == kSuccess;
            }
            // _exit skips static destructors and test-framework teardown in the child, which
            // belong to the parent process.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED rules out a child killed by a signal before the exit status is trusted.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int writer = 0; writer < 2; ++writer) {
        for (int i = 0; i < kPerProcess; ++i) {
            uint32_t value = 0;
            std::string name = writerValueName(writer, i);
            ASSERT_EQ(readDword(kCurrentUser, "Shared", name, &value), kSuccess) << name;
            ASSERT_EQ(value, uint32_t(i));
        }
    }
    closeDatabase();
}

}  // namespace
}  // namespace vexa::reg
