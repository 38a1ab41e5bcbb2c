/*
 * Checks the engine's error texts at the ends of their range and at its gaps, and checks the
 * wording of the failure messages built from those texts.
 */
#include "player/core/engine_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineTexts, TableEndsAndGaps) {
    // Codes -1 to -27 have texts, except -7, which gives an empty text. The codes -28, 0, 78 and
    // INT32_MIN fall outside the range and also give an empty text.
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {-1, "ASPI layer failed to load"},
        {-6, "invalid event handle"},
        {-7, ""},
        {-8, "ASPI error"},
        {-13, "specified CD-R/CD-RW does not support this command"},
        {-24, "buffer underrun (forced)"},
        {-27, "medium error writing disc"},
        {-28, ""},
        {0, ""},
        {78, ""},
        {INT32_MIN, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lumetra::EngineErrorText(c.code), c.text) << c.code;
}

TEST(EngineTexts, Messages) {
    EXPECT_EQ(lumetra::writeFailureMessage(true, -20),
              "The test failed due to an error of type -20 (invalid format)");
    // An empty text still leaves its parentheses, as -7 shows. The test pass and the disc pass
    // differ only in their opening words.
    EXPECT_EQ(lumetra::writeFailureMessage(false, -7),
              "The disc failed to be written due to an error of type -7 ()");
    EXPECT_EQ(lumetra::startFailureMessage(lumetra::StartStep::Session, -11),
              "Unable to start recording.\nHandle error: -11 - too many values");
    EXPECT_EQ(lumetra::startFailureMessage(lumetra::StartStep::CloseWrite, -25),
              "Unable to start recording.\nCloseWrite error: -25 - buffer underrun");
}

}  // namespace
