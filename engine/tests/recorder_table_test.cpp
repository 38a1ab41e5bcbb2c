/*
 * Checks the recorder table built into the engine: how many rows each family and each class has,
 * the fields of every row, and that lookup by vendor and by product prefix returns each row
 * itself. It also walks the built library's bytes at a fixed row stride and compares them with the
 * table, and runs nm to see that the library defines exactly one dynamic symbol.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "engine/src/recorder_table.h"
#include "platform/process/process.h"
#include "platform/testing/testing.h"

namespace vexa::xv {
namespace {

TEST(RecorderTable, HasTheFamiliesAndClassesOfTheProduct) {
    // The family counts add up to 100, the same total as the class counts 42 + 58 below.
    const std::map<int32_t, int> expected = {
        {1000, 15}, {1010, 1},  {1050, 14}, {1100, 3},  {1400, 1},  {1401, 2},
        {1402, 4},  {1500, 10}, {1700, 3},  {1900, 7},  {2100, 3},  {2101, 2},
        {2102, 2},  {2200, 2},  {2300, 6},  {2400, 11}, {2701, 12}, {3200, 2}};
    std::map<int32_t, int> families;
    std::map<int32_t, int> classes;
    auto table = recorderTable();
    // The table ends with one extra row after kRecorderRows, whose class is 0.
    ASSERT_EQ(table.size(), kRecorderRows + 1);
    EXPECT_EQ(table.back().recorderClass, 0);
    for (size_t i = 0; i < kRecorderRows; ++i) {
        const RecorderRow& r = table[i];
        ++families[r.family];
        ++classes[r.recorderClass];
        EXPECT_NE(r.vendor[0], 0);
        EXPECT_NE(r.product[0], 0);
        EXPECT_EQ(int32_t(r.loadingCode), 50);
        const int32_t quirks = r.quirks;
        // Every row's quirks value must be one of 0, 4, 15 or 31.
        EXPECT_TRUE(quirks == 0 || quirks == 4 || quirks == 15 || quirks == 31) << i;
        // No row is hidden by an earlier one.
        EXPECT_EQ(findRecorder(std::string(r.vendor) + "        ", std::string(r.product)), &r);
    }
    EXPECT_EQ(families, expected);
    EXPECT_EQ(classes, (std::map<int32_t, int>{{5, 42}, {6, 58}}));
    // The first row's vendor is the string the library-file walk below searches for.
    EXPECT_STREQ(table[0].vendor, "MATSHITA");
}

TEST(RecorderTable, MatchesByPrefix) {
    // The product is longer than the row's product, so the row matches only by prefix.
    const RecorderRow* r = findRecorder("VEXA    ", "VIRTUAL CD-RW XL");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(int32_t(r->family), 2400);
    EXPECT_EQ(int32_t(r->recorderClass), 6);
    // The virtual recorder's CD-R row comes after its CD-RW row, which it would otherwise hide.
    const RecorderRow* cdr = findRecorder("VEXA    ", "VIRTUAL CD-R    ");
    ASSERT_NE(cdr, nullptr);
    EXPECT_EQ(int32_t(cdr->recorderClass), 5);
    EXPECT_EQ(int32_t(cdr->family), 2400);
    // The same product under an unknown vendor matches no row.
    EXPECT_EQ(findRecorder("UNKNOWN ", "VIRTUAL CD-RW   "), nullptr);
    EXPECT_NE(findRecorder("HL-DT-ST", "DVDRAM GH24NSD1 "), nullptr);
}

std::string libraryBytes() {
    // The library directory comes from the environment, or is build/lib when unset. A missing file
    // gives an empty string, which the test below rejects.
    const char* lib = std::getenv("VEXA_LIB");
    std::ifstream in(std::string(lib ? lib : "build/lib") + "/libxv.so", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The services library lists the table from the file: from the first "MATSHITA" vendor field,
// rows every 131 bytes with the family 4 bytes before the vendor and the bus 114 after it, up to
// a row with an empty vendor or product.
TEST(RecorderTable, IsReadableFromTheLibraryFile) {
    const std::string file = libraryBytes();
    ASSERT_FALSE(file.empty());
    // The search includes the terminating NUL, so it finds the vendor field itself and not text
    // that merely begins with those letters.
    const size_t vendorAt = file.find(std::string("MATSHITA\0", 9));
    ASSERT_NE(vendorAt, std::string::npos);
    auto table = recorderTable();
    size_t rows = 0;
    // Each row is 131 bytes and begins with its family, 4 bytes before the vendor. The vendor is
    // at byte 4, the product at byte 13 and the bus at byte 118.
    for (size_t entry = vendorAt - 4; entry + 131 <= file.size(); entry += 131, ++rows) {
        const char* e = file.data() + entry;
        // An empty vendor or product ends the rows. The walk must find exactly kRecorderRows of
        // them, in the table's order.
        if (e[4] == 0 || e[13] == 0) break;
        ASSERT_LT(rows, kRecorderRows);
        int32_t family;
        // memcpy reads the family in the machine's own byte order, without an unaligned access.
        std::memcpy(&family, e, 4);
        EXPECT_EQ(family, int32_t(table[rows].family));
        EXPECT_STREQ(e + 4, table[rows].vendor);
        EXPECT_STREQ(e + 13, table[rows].product);
        EXPECT_EQ(uint8_t(e[118]), uint8_t(table[rows].bus));
    }
    EXPECT_EQ(rows, kRecorderRows);
}

TEST(Library, ExportsOnlyTheOrdinalTable) {
    const char* lib = std::getenv("VEXA_LIB");
    const std::string library = std::string(lib ? lib : "build/lib") + "/libxv.so";
    process::Options capture;
    capture.out = process::Output::kCapture;
    // Lists only the defined dynamic symbols, with their output captured.
    const process::Result nm = process::run({"nm", "-D", "--defined-only", library}, capture);
    std::set<std::string> symbols;
    std::istringstream lines(nm.out);
    // Keeps the last space-separated word of each line, which is the symbol name.
    for (std::string s; std::getline(lines, s);) symbols.insert(s.substr(s.find_last_of(' ') + 1));
    EXPECT_EQ(nm.exitCode, 0);
    EXPECT_EQ(symbols, std::set<std::string>{"OrdinalTable"});
}

}  // namespace
}  // namespace vexa::xv
