/*
 * Tests the settings helpers on the player's key under the local machine, each test in its own
 * temporary root. Text values are written as raw bytes of a given type and read back up to their
 * first NUL, within a size limit. DWORDs round-trip in full. Without the key, writes are dropped
 * rather than creating it.
 */
#include "player/core/settings.h"

#include <gtest/gtest.h>

#include "platform/testing/testing.h"

namespace {

using vexa::reg::kLocalMachine;

class Settings : public ::testing::Test {
  protected:
    // Each test gets the settings key created beforehand. The root_ member gives each test a fresh
    // registry.
    void SetUp() override {
        vexa::reg::Key key = 0;
        ASSERT_EQ(vexa::reg::createKey(kLocalMachine, lumetra::settings::kKeyPath, &key), 0u);
        vexa::reg::closeKey(key);
    }
    vexa::testing::TempRoot root_;
};

// Reads at most 64 bytes of a value exactly as stored, together with its type, so tests can
// compare the stored bytes themselves.
std::string rawValue(const std::string& name, uint32_t* type) {
    vexa::reg::Key key = 0;
    vexa::reg::openKey(kLocalMachine, lumetra::settings::kKeyPath, &key);
    uint8_t data[64] = {};
    uint32_t size = sizeof data;
    vexa::reg::queryValue(key, name, type, data, &size);
    vexa::reg::closeKey(key);
    return std::string(reinterpret_cast<char*>(data), size);
}

// Twelve bytes written as REG_SZ are stored without a terminator and read back whole with a limit
// of 13. After a value with a trailing NUL is written, readText stops at that NUL.
TEST_F(Settings, TwelveByteTextIsStoredWithoutTerminatorAndReadBackToItsFirstNul) {
    const std::string preset = std::string("(*'\"  \"$%&(*") ;  // 12 gain characters
    lumetra::settings::writeBytes("EQPreset", vexa::reg::kRegSz, preset);
    uint32_t type = 0;
    EXPECT_EQ(rawValue("EQPreset", &type), preset);
    EXPECT_EQ(type, vexa::reg::kRegSz);
    EXPECT_EQ(lumetra::settings::readText("EQPreset", 13), preset);

    lumetra::settings::writeBytes("EQPreset", vexa::reg::kRegSz, std::string(11, ' ') + '\0');
    EXPECT_EQ(lumetra::settings::readText("EQPreset", 13), std::string(11, ' '));
}

// With "EF", a limit of 1 reads nothing and a limit of 2 reads both characters. The limit must
// cover the text's length, without counting a terminator.
TEST_F(Settings, TextLongerThanTheBufferCannotBeRead) {
    lumetra::settings::writeBytes("DefaultPlayer", vexa::reg::kRegSz, "EF");
    EXPECT_FALSE(lumetra::settings::readText("DefaultPlayer", 1));
    EXPECT_EQ(lumetra::settings::readText("DefaultPlayer", 2), "EF");
}

TEST_F(Settings, DwordsRoundTripAndMissingValuesReadNothing) {
    EXPECT_FALSE(lumetra::settings::readDword("Volume"));
    // 0x80000000, the kSpeedHighest marker, survives a write and read unchanged.
    lumetra::settings::writeDword("Speed", 0x80000000u);
    EXPECT_EQ(lumetra::settings::readDword("Speed"), 0x80000000u);
    // A one-byte value is no 32-bit number.
    lumetra::settings::writeBytes("Scope", vexa::reg::kRegBinary, std::string(1, '\1'));
    EXPECT_FALSE(lumetra::settings::readDword("Scope"));
    EXPECT_EQ(lumetra::settings::readText("Scope", 2), std::string(1, '\1'));
}

// With no key, writeDword stores nothing and does not create the key.
TEST(SettingsWithoutKey, WritesAreLostAndNothingIsCreated) {
    vexa::testing::TempRoot root;
    lumetra::settings::writeDword("WinMode", 2);
    EXPECT_FALSE(lumetra::settings::readDword("WinMode"));
    vexa::reg::Key key = 0;
    EXPECT_EQ(vexa::reg::openKey(kLocalMachine, lumetra::settings::kKeyPath, &key),
              vexa::reg::kErrorFileNotFound);
}

// OpenOrCreateKey makes the web links key in a fresh root, and the key can be opened afterwards.
TEST(SettingsWithoutKey, OpenOrCreateKeyMakesTheSubkey) {
    vexa::testing::TempRoot root;
    vexa::reg::Key key = 0;
    EXPECT_EQ(lumetra::settings::OpenOrCreateKey(kLocalMachine, lumetra::settings::kWebLinksPath,
                                                 &key),
              0u);
    vexa::reg::closeKey(key);
    EXPECT_EQ(vexa::reg::openKey(kLocalMachine, lumetra::settings::kWebLinksPath, &key), 0u);
    vexa::reg::closeKey(key);
}

}  // namespace
