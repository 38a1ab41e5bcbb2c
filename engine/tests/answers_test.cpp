/*
 * Checks two parsers of unit answers against hand-built replies. unitName joins the INQUIRY
 * vendor, product and revision fields into one name. findCapabilitiesPage locates the capabilities
 * page (code 0x2A) in a MODE SENSE answer whose header length differs between SCSI and ATAPI units
 * and may be followed by a block descriptor.
 */
#include <gtest/gtest.h>

#include "engine/src/answers.h"
#include "engine/tests/fake_unit.h"

namespace vexa::xv {
namespace {

// Runs of blanks in vendor and product shrink to one space, while blanks in the revision become
// underscores, so "1 2" ends as "1_2_". All-empty fields still give one space and four
// underscores.
TEST(UnitName, SqueezesBlanksAndMarksRevisionBlanks) {
    struct Case {
        std::string vendor, product, revision, name;
    } cases[] = {
        {"VEXA", "VIRTUAL CD-RW", "1.00", "VEXA VIRTUAL CD-RW 1.00"},
        {"A  B", "C    D", "1 2", "A B C D 1_2_"},
        {"LONGVEND", "PRODUCT16CHARSXX", "REVI", "LONGVEND PRODUCT16CHARSXX REVI"},
        {"", "", "", " ____"},
    };
    for (const Case& c : cases) {
        Inquiry q;
        auto bytes = testing::inquiryOf(c.vendor, c.product, 5, c.revision);
        std::copy(bytes.begin(), bytes.end(), q.bytes.begin());
        EXPECT_EQ(unitName(q), c.name);
    }
}

TEST(CapabilitiesPage, FoundWhereverTheHeaderPutsIt) {
    auto normal = testing::capabilitiesAnswer(0x20, 0x20);
    std::vector<uint8_t> shortHeader(normal.begin() + 4, normal.end());
    shortHeader.resize(38, 0);
    std::vector<uint8_t> withDescriptor(38, 0);
    // A block descriptor length of 8 in byte 7 moves the page past the header and the descriptor,
    // to byte 16.
    withDescriptor[7] = 8;
    withDescriptor[16] = 0x2A;
    withDescriptor[16 + 6] = 0x00;
    withDescriptor[16 + 7] = 0x20;
    // A descriptor length of 200 points past the end of the answer, so no page may be found.
    std::vector<uint8_t> lyingDescriptor = normal;
    lyingDescriptor[7] = 200;
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        bool atapi, found;
        uint8_t mechanism;
        bool cdText;
    } cases[] = {
        {"SCSI header", normal, false, true, 1, true},
        {"ATAPI short header", shortHeader, true, true, 1, true},
        {"block descriptor", withDescriptor, false, true, 0, true},
        {"lying descriptor length", lyingDescriptor, false, false, 0, false},
        {"zero length", {}, true, false, 0, false},
        {"too short for the page", std::vector<uint8_t>(normal.begin(), normal.begin() + 20), false,
         false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = findCapabilitiesPage(c.answer, c.atapi);
        ASSERT_EQ(page.has_value(), c.found);
        if (!page) continue;
        EXPECT_EQ(page->bytes[0], 0x2A);
        EXPECT_EQ(page->loadingMechanism(), c.mechanism);
        EXPECT_EQ(page->cdTextReadable(), c.cdText);
    }
}

}  // namespace
}  // namespace vexa::xv
