/*
 * Tests the M3U helpers. splitFields breaks one line into comma-separated fields and honours
 * double quotes. format writes entries as quoted "path >length" lines, each ending in CRLF. parse
 * reads text back into entries with a path and an optional length.
 */
#include "player/core/m3u.h"

#include <gtest/gtest.h>

namespace {

// Quotes keep commas and spaces inside one field. Spaces before a field are dropped but spaces
// after it stay ("two "). An unterminated quote runs to the end of the line. Blank and empty lines
// give no fields, and an empty field between two commas is kept.
TEST(M3u, FieldsOfALine) {
    const struct {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"\"Z:\\music\\a b.mp3 >1000\"", {"Z:\\music\\a b.mp3 >1000"}},
        {"  \"one\",  two ,\"three, with comma\"", {"one", "two ", "three, with comma"}},
        {"C:\\music\\x.mp3", {"C:\\music\\x.mp3"}},
        {"C:\\a,b.mp3", {"C:\\a", "b.mp3"}},
        {"#EXTM3U", {"#EXTM3U"}},
        {"\"unterminated", {"unterminated"}},
        {"   ", {}},
        {"", {}},
        {"a,,b", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lumetra::m3u::splitFields(c.line), c.fields) << c.line;
}

// The spaces around the first path are trimmed on writing. parse then splits each quoted field at
// " >" into path and length, so a written list reads back unchanged.
TEST(M3u, WrittenListsReadBack) {
    const std::string text = lumetra::m3u::format(
        {{"  Z:\\music\\First Song.mp3 ", "215000"}, {"D:\\x.wav", "4000"}});
    EXPECT_EQ(text, "\"Z:\\music\\First Song.mp3 >215000\"\r\n\"D:\\x.wav >4000\"\r\n");
    const auto fields = lumetra::m3u::parse(text);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].path, "Z:\\music\\First Song.mp3");
    EXPECT_EQ(fields[0].length, "215000");
    EXPECT_EQ(fields[1].path, "D:\\x.wav");
    EXPECT_EQ(fields[1].length, "4000");
}

// parse gives one entry per field, not per line, so "#EXTINF:10,Title" counts twice. A field
// without " >length" has no length.
TEST(M3u, LinesOfOtherProgramsHaveNoLength) {
    const auto fields = lumetra::m3u::parse("#EXTM3U\n#EXTINF:10,Title\nmusic/a.mp3\n");
    ASSERT_EQ(fields.size(), 4u);  // the comment line splits at its comma
    EXPECT_EQ(fields[3].path, "music/a.mp3");
    EXPECT_FALSE(fields[3].length);
}

}  // namespace
