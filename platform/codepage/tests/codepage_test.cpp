/*
 * Checks the code-page conversions. These are UTF-8 to UTF-16 and back, with a character outside
 * the basic plane kept as a surrogate pair, replacement of malformed UTF-8, and the single-byte
 * OEM table in both directions.
 */
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

namespace vexa::codepage {
namespace {

TEST(Codepage, WideRoundTripIncludingSurrogatePairs) {
    std::string text = "Caf\xC3\xA9 \xF0\x9F\x8E\xB5 \xE6\x97\xA5";
    std::u16string wide = ansiToWide(text);
    EXPECT_EQ(wide.size(), 9u);  // "Café " 5, the note as a pair 2, space, one CJK
    EXPECT_EQ(wideToAnsi(wide), text);
}

// Each malformed byte becomes U+FFFD while valid neighbours survive. The overlong pair yields one
// replacement per byte, not one per sequence.
TEST(Codepage, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(ansiToWide("a\xFF" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(ansiToWide("\xC3"), std::u16string(1, 0xFFFD));      // cut short
    EXPECT_EQ(ansiToWide("\xC0\x80"), (std::u16string{0xFFFD, 0xFFFD}));  // overlong
}

TEST(Codepage, OemTable) {
    struct Case {
        const char* ansi;
        const char* oem;
    } cases[] = {
        {"ABC", "ABC"},
        {"\xC3\xA9", "\x82"},      // é
        {"\xC3\x84", "\x8E"},      // Ä
        {"\xE2\x96\x91", "\xB0"},  // light shade
        {"\xE6\x97\xA5", "_"},     // no CP437 form
    };
    for (const auto& c : cases) EXPECT_EQ(ansiToOem(c.ansi), c.oem) << c.ansi;
    EXPECT_EQ(oemToAnsi("\x82\x8E"), "\xC3\xA9\xC3\x84");
    // oemByte has no value for a code point the table lacks, while ansiToOem writes "_" for such a
    // character, as the last case above shows.
    EXPECT_FALSE(oemByte(U'\u65E5').has_value());
}

}  // namespace
}  // namespace vexa::codepage
