/*
 * Runs the skin against its own tables: every listed number renders a non-null pixmap at its
 * layout size with some visible pixel, a density of 2 doubles the device pixels but keeps the
 * logical size, numbers outside the table give null pixmaps, and the pane pictures have their pane
 * sizes. Each test first calls the shared application helper.
 */
#include "player/skin/skin.h"

#include <gtest/gtest.h>

#include "platform/testing/qt_application.h"

#include <QGuiApplication>
#include <QImage>

namespace {

// A picture that is there and shows something: some pixel is not transparent.
bool hasInk(const QPixmap& pixmap) {
    // Converting to ARGB32 lets qAlpha read the alpha straight from each pixel, whatever format
    // the pixmap held.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) return true;
        }
    }
    return false;
}

TEST(Skin, EveryNumberRendersAtItsLayoutSize) {
    vexa::testing::qtApplication();
    for (int number : lumetra::Skin::numbers()) {
        const QPixmap pixmap = lumetra::Skin::image(number);
        ASSERT_FALSE(pixmap.isNull()) << number;
        // At the default ratio of 1.0 the pixmap's pixel size equals the logical size, so it can
        // be compared with imageSize directly.
        EXPECT_EQ(pixmap.size(), lumetra::Skin::imageSize(number)) << number;
        EXPECT_TRUE(hasInk(pixmap)) << number;
    }
}

TEST(Skin, HigherDensityKeepsTheLogicalSize) {
    vexa::testing::qtApplication();
    // Number 101 lies in the group 101 to 103 of 43 by 30; at ratio 2.0 the image is 86 by 60
    // device pixels and carries ratio 2, so dividing back gives 43 by 30.
    const QPixmap pixmap = lumetra::Skin::image(101, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(86, 60));
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(43, 30));
}

TEST(Skin, UnknownNumbersHaveNoImage) {
    vexa::testing::qtApplication();
    // Each number falls outside every group: 14 follows 10 to 13, 100 and 104 border 101 to 103,
    // and 255 lies between 251 to 254 and 261 to 264.
    for (int number : {0, 14, 100, 104, 255, 999}) {
        EXPECT_TRUE(lumetra::Skin::image(number).isNull()) << number;
    }
}

TEST(Skin, PaneBackgroundsHaveThePaneSizes) {
    vexa::testing::qtApplication();
    const struct {
        lumetra::SkinPicture picture;
        QSize size;
    } cases[] = {
        {lumetra::SkinPicture::TopBackground, {466, 172}},
        {lumetra::SkinPicture::EqualizerBackground, {466, 99}},
        {lumetra::SkinPicture::ListsBackground, {466, 274}},
        {lumetra::SkinPicture::BottomFileMode, {466, 19}},
        {lumetra::SkinPicture::BottomCdMode, {466, 19}},
        {lumetra::SkinPicture::PositionSliderBackground, {300, 12}},
        {lumetra::SkinPicture::BandSliderBackground, {12, 64}},
        {lumetra::SkinPicture::Splash, {506, 306}},
    };
    for (const auto& c : cases) {
        const QPixmap pixmap = lumetra::Skin::picture(c.picture);
        EXPECT_EQ(pixmap.size(), c.size) << static_cast<int>(c.picture);
        EXPECT_TRUE(hasInk(pixmap)) << static_cast<int>(c.picture);
    }
}

}  // namespace
