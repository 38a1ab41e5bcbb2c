/*
 * Tests HlvHSlider and HlvVSlider on a 96 dots-per-inch screen, where a pixel is 15 twips. The
 * twips figures below are pixel counts times 15. EventLog connects to the mouse and scroll signals
 * and records their names in order, so tests can compare whole event sequences. The tests cover
 * property order and defaults, geometry taken from the pictures, thumb placement for values,
 * pointer tracking with half-even rounding, the behaviour at the ends and in the band around the
 * control, disabled and keyboard behaviour, persistence, and drawing.
 */
#include "controls/include/hlvcontrols/slider.h"

#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QPainter>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "controls/tests/widget_events.h"

namespace {

using namespace hlv::testing;

// The events a slider raised while the log lived, by name, in order.
struct EventLog {
    explicit EventLog(HlvSlider& slider) {
        // log builds one handler per signal; each ignores the signal's arguments and appends the
        // name.
        auto log = [this](const char* name) {
            return [this, name](auto...) { names.push_back(name); };
        };
        QObject::connect(&slider, &HlvSlider::Scroll, &context, log("Scroll"));
        QObject::connect(&slider, &HlvSlider::Click, &context, log("Click"));
        QObject::connect(&slider, &HlvSlider::MouseDown, &context, log("MouseDown"));
        QObject::connect(&slider, &HlvSlider::MouseMove, &context, log("MouseMove"));
        QObject::connect(&slider, &HlvSlider::MouseUp, &context, log("MouseUp"));
    }
    QObject context;  // ends the connections with the log
    std::vector<std::string> names;
};

// Only the size matters to the slider's geometry; the grey fill just makes the picture non-null.
QPixmap picture(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::darkGray);
    return pixmap;
}

class SliderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every twips figure in these tests assumes 1440 / 96 = 15 twips per pixel.
        ASSERT_DOUBLE_EQ(HlvHSlider().twipsPerPixel(), 15.0) << "tests assume 96 dots per inch";
    }
};

TEST_F(SliderTest, PropertiesFollowTheInterfaceOrderWithEachSlidersDefaults) {
    struct Case {
        std::unique_ptr<HlvSlider> slider;
        int min;
        int max;
    };
    // The horizontal slider defaults to the range 0 to 100, and the vertical one to -15 to 15.
    Case cases[] = {{std::make_unique<HlvHSlider>(), 0, 100},
                    {std::make_unique<HlvVSlider>(), -15, 15}};
    const char* order[] = {"Value",   "Min", "Max", "Enabled", "ThumbPicture", "BackgroundPicture",
                           "AutoSize"};
    for (const Case& c : cases) {
        const QMetaObject* meta = c.slider->metaObject();
        const int first = HlvSlider::staticMetaObject.propertyOffset();
        // Checks the first seven properties declared by HlvSlider, in order.
        for (int i = 0; i < 7; ++i) EXPECT_STREQ(meta->property(first + i).name(), order[i]);
        EXPECT_EQ(c.slider->Value(), 0);
        EXPECT_EQ(c.slider->Min(), c.min);
        EXPECT_EQ(c.slider->Max(), c.max);
        EXPECT_TRUE(c.slider->Enabled());
        EXPECT_FALSE(c.slider->AutoSize());
        EXPECT_TRUE(c.slider->writeProperties().isEmpty()) << "defaults are not stored";
    }
}

TEST_F(SliderTest, GeometryComesFromThePicturesOrTheDefaults) {
    HlvHSlider horizontal;
    // Without pictures the horizontal slider is 302 pixels long with a 19-pixel thumb, and the
    // vertical one 64 with 12.
    EXPECT_DOUBLE_EQ(horizontal.length(), 302 * 15);
    EXPECT_DOUBLE_EQ(horizontal.thumbSize(), 19 * 15);
    HlvVSlider vertical;
    EXPECT_DOUBLE_EQ(vertical.length(), 64 * 15);
    EXPECT_DOUBLE_EQ(vertical.thumbSize(), 12 * 15);

    horizontal.setBackgroundPicture(picture(300, 12));
    horizontal.setThumbPicture(picture(8, 12));
    // A 300-pixel background gives 4500 twips. The track is that less the 8-pixel thumb: 4500 -
    // 120 = 4380.
    EXPECT_DOUBLE_EQ(horizontal.length(), 4500);
    EXPECT_DOUBLE_EQ(horizontal.track(), 4380);
    EXPECT_EQ(horizontal.size(), QSize(302, 12)) << "the size is the host's without AutoSize";
    horizontal.setAutoSize(true);
    EXPECT_EQ(horizontal.size(), QSize(300, 12));
}

TEST_F(SliderTest, ValueWritesPlaceTheThumbAndIgnoreValuesOutsideTheRange) {
    struct Case {
        int value;
        int expectedValue;
        double expectedThumb;
    };
    // The default track is 302 - 19 = 283 pixels, or 4245 twips, so value 50 places the thumb at
    // 2122.5. Values outside the range still return None but change nothing.
    const Case cases[] = {
        {100, 100, 4245},                     // the right end: the whole track
        {0, 0, 0},                            // the left end
        {50, 50, 2122.5}, {101, 50, 2122.5},  // Max + 1: nothing changes
        {-1, 50, 2122.5},
    };
    HlvHSlider slider;
    for (const Case& c : cases) {
        EXPECT_EQ(slider.setValue(c.value), HlvError::None) << c.value;
        EXPECT_EQ(slider.Value(), c.expectedValue) << c.value;
        EXPECT_DOUBLE_EQ(slider.thumbPosition(), c.expectedThumb) << c.value;
    }
}

TEST_F(SliderTest, VerticalThumbRunsFromMaxAtTheTopToMinAtTheBottom) {
    HlvVSlider slider;
    for (int value : {15, 0, -15, 7}) {
        ASSERT_EQ(slider.setValue(value), HlvError::None);
        // The vertical track is 64 - 12 = 52 pixels, or 780 twips, over 30 steps, which makes 26
        // twips per step. The thumb therefore sits at (15 - value) * 26, and 7 gives 208.
        EXPECT_DOUBLE_EQ(slider.thumbPosition(), 390 - 26 * value) << value;
    }
}

TEST_F(SliderTest, AnEmptyRangeOrADesignModeHostRefusesTheValue) {
    HlvHSlider slider;
    slider.setValue(40);
    const double thumb = slider.thumbPosition();
    slider.setMin(40);
    slider.setMax(40);
    // With Min equal to Max the value is refused with Overflow, and the thumb stays where it was.
    EXPECT_EQ(slider.setValue(40), HlvError::Overflow);
    EXPECT_DOUBLE_EQ(slider.thumbPosition(), thumb);

    slider.setMax(100);
    slider.setUserMode(false);
    // In design mode the write is refused and the value kept; it succeeds once the host is back in
    // user mode.
    EXPECT_EQ(slider.setValue(60), HlvError::SetNotPermitted);
    EXPECT_EQ(slider.Value(), 40);
    slider.setUserMode(true);
    EXPECT_EQ(slider.setValue(60), HlvError::None);
    EXPECT_EQ(slider.Value(), 60);
}

TEST_F(SliderTest, APressThreeQuartersAlongTheTrackSetsThreeQuartersOfTheRange) {
    HlvHSlider slider;
    EventLog log(slider);
    press(&slider, QPointF(0.75 * 302, 6));
    // (226.5 - 9.5) px of 283: 76.68 of 100.
    EXPECT_EQ(slider.Value(), 77);
    // The thumb follows the pointer exactly, 217 pixels, rather than the position of the rounded
    // value 77.
    EXPECT_DOUBLE_EQ(slider.thumbPosition(), (226.5 - 9.5) * 15);
    // A press off the thumb raises MouseDown, then MouseMove and Scroll; the release adds Click.
    EXPECT_EQ(log.names, (std::vector<std::string>{"MouseDown", "MouseMove", "Scroll"}));
    release(&slider, QPointF(0.75 * 302, 6));
    EXPECT_EQ(log.names.back(), "Click");
}

TEST_F(SliderTest, APressOnTheThumbMovesItWithoutAMouseDown) {
    HlvHSlider slider;
    slider.setValue(50);
    EventLog log(slider);
    // Value 50 puts the thumb's left edge at 141.5 pixels, so 153.5 lands on the 19-pixel thumb.
    press(&slider, QPointF(2122.5 / 15 + 12, 6));
    EXPECT_EQ(log.names, (std::vector<std::string>{"MouseMove", "Scroll"}));
    // The thumb centres on the pointer: (153.5 - 9.5) / 283 of 100 = 50.9.
    EXPECT_EQ(slider.Value(), 51);
}

TEST_F(SliderTest, TrackingRoundsHalvesToTheEvenValue) {
    // With Max 283 on a 283-pixel track every whole-pixel pointer lands on a half.
    struct Case {
        double x;
        int value;
    };
    // The value is the pointer x less the half-thumb 9.5, rounded half to even. 11 gives 1.5,
    // rounded to 2. 12 gives 2.5, rounded to 2. 14 gives 4.5, rounded to 4.
    const Case cases[] = {{10, 0}, {11, 2}, {12, 2}, {13, 4}, {14, 4}};
    HlvHSlider slider;
    slider.setMax(283);
    for (const Case& c : cases) {
        press(&slider, QPointF(c.x, 6));
        EXPECT_EQ(slider.Value(), c.value) << c.x;
        release(&slider, QPointF(c.x, 6));
    }
}

TEST_F(SliderTest, DraggingPastAHorizontalEndSetsTheEndButRaisesNoScroll) {
    struct Case {
        double x;
        int value;
        bool scroll;
    };
    // At or beyond the horizontal slider's edges the value clamps to the end without Scroll.
    // Inside the control, even past the track's end, the drag still scrolls.
    const Case cases[] = {
        {350, 100, false},  // past the right edge
        {302, 100, false},  // at the right edge
        {301, 100, true},   // inside, past the track's end
        {150, 50, true},    // (150 - 9.5) / 283 of 100 = 49.6
        {0, 0, false},      // at the left edge
        {-40, 0, false},
    };
    HlvHSlider slider;
    // The press holds the left button for the drags that follow; at x 9 it clamps the value to 0.
    press(&slider, QPointF(9, 6));
    for (const Case& c : cases) {
        EventLog log(slider);
        dragTo(&slider, QPointF(c.x, 6));
        EXPECT_EQ(slider.Value(), c.value) << c.x;
        const std::vector<std::string> expected =
            c.scroll ? std::vector<std::string>{"MouseMove", "Scroll"}
                     : std::vector<std::string>{"MouseMove"};
        EXPECT_EQ(log.names, expected) << c.x;
    }
}

TEST_F(SliderTest, AVerticalSliderRaisesScrollAtBothEnds) {
    struct Case {
        double y;
        int value;
        double thumb;
    };
    // -5 is above the top, which is Max with the thumb at 0. 70 is below the bottom, which is Min
    // with the thumb at 780. 32 gives 32 - 6 = 26 pixels, or 390 twips, which is value 0. Every
    // case raises Scroll.
    const Case cases[] = {{-5, 15, 0}, {70, -15, 780}, {32, 0, 390}};
    HlvVSlider slider;
    press(&slider, QPointF(6, 32));
    for (const Case& c : cases) {
        EventLog log(slider);
        dragTo(&slider, QPointF(6, c.y));
        EXPECT_EQ(slider.Value(), c.value) << c.y;
        EXPECT_DOUBLE_EQ(slider.thumbPosition(), c.thumb) << c.y;
        EXPECT_EQ(log.names, (std::vector<std::string>{"MouseMove", "Scroll"})) << c.y;
    }
}

TEST_F(SliderTest, TheThumbFollowsOnlyTheLeftButtonWithinTheBandAroundTheControl) {
    struct Case {
        const char* name;
        double y;
        Qt::MouseButtons buttons;
        bool follows;
    };
    // The band reaches 8 pixels (120 twips) beyond the control's top and bottom. Only the left
    // button on its own moves the thumb.
    const Case cases[] = {
        {"8 px (120 twips) above", -8, Qt::LeftButton, true},
        {"8 px below", 12 + 8, Qt::LeftButton, true},
        {"9 px above", -9, Qt::LeftButton, false},
        {"9 px below", 12 + 9, Qt::LeftButton, false},
        {"right button", 6, Qt::RightButton, false},
        {"left and right", 6, Qt::LeftButton | Qt::RightButton, false},
        {"no button", 6, Qt::NoButton, false},
    };
    for (const Case& c : cases) {
        HlvHSlider slider;
        // A move with no earlier press: a following thumb jumps to about 50, so a non-zero value
        // means it followed.
        sendMouse(&slider, QEvent::MouseMove, QPointF(150, c.y), Qt::NoButton, c.buttons);
        EXPECT_EQ(slider.Value() != 0, c.follows) << c.name;
    }
}

TEST_F(SliderTest, ADisabledSliderRaisesMouseMoveButDoesNotMove) {
    HlvHSlider slider;
    // When disabled, the slider still raises MouseDown and MouseMove but never Scroll, and the
    // thumb stays at 0.
    slider.setEnabledState(false);
    EventLog log(slider);
    press(&slider, QPointF(200, 6));
    dragTo(&slider, QPointF(250, 6));
    EXPECT_EQ(slider.Value(), 0);
    EXPECT_DOUBLE_EQ(slider.thumbPosition(), 0);
    EXPECT_EQ(log.names, (std::vector<std::string>{"MouseDown", "MouseMove", "MouseMove"}));
}

TEST_F(SliderTest, KeysAreRaisedAndPassedOnToTheHost) {
    // The host records the key presses the slider passes on. The slider is its child, so the host
    // deletes it.
    struct Host : QWidget {
        std::vector<int> keys;
        void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
    } host;
    auto* slider = new HlvVSlider(&host);
    std::vector<std::string> raised;
    QObject::connect(slider, &HlvSlider::KeyDown, [&](int key, int shift) {
        raised.push_back("KeyDown " + std::to_string(key) + " " + std::to_string(shift));
    });
    QObject::connect(slider, &HlvSlider::KeyPress,
                     [&](int ascii) { raised.push_back("KeyPress " + std::to_string(ascii)); });
    QObject::connect(slider, &HlvSlider::KeyUp,
                     [&](int key, int) { raised.push_back("KeyUp " + std::to_string(key)); });
    auto click = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(slider, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(slider, &up);
    };
    click(Qt::Key_E, Qt::ControlModifier, QStringLiteral("\x05"));
    click(Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    // KeyDown gives the Qt key code with the shift sum, 2 for Ctrl and 1 for Shift. KeyPress gives
    // the typed character's code, and KeyUp follows each key.
    EXPECT_EQ(raised[0], "KeyDown 69 2");
    EXPECT_EQ(raised[1], "KeyPress 5");  // Ctrl+E types the control character
    EXPECT_EQ(raised[2], "KeyUp 69");
    EXPECT_EQ(raised[3], "KeyDown 65 1");
    EXPECT_EQ(raised[4], "KeyPress 65");
    EXPECT_EQ(host.keys, (std::vector<int>{Qt::Key_E, Qt::Key_A}));
    EXPECT_EQ(slider->Value(), 0);
}

TEST_F(SliderTest, OnlyPropertiesThatDifferFromTheirDefaultsAreStored) {
    HlvVSlider stored;
    std::vector<QString> marked;
    QObject::connect(&stored, &HlvSlider::propertyChanged,
                     [&](const QString& name) { marked.push_back(name); });
    stored.setBackgroundPicture(picture(12, 100));
    stored.setMax(20);
    stored.setValue(5);
    // propertyChanged fires for every write, even an unchanged one, but the bag stores only values
    // that differ from the defaults.
    stored.setEnabledState(true);  // written, but equal to its default
    EXPECT_EQ(marked, (std::vector<QString>{"BackgroundPicture", "Max", "Value", "Enabled"}));

    const HlvPropertyBag bag = stored.writeProperties();
    EXPECT_EQ(bag.keys(), (QStringList{"BackgroundPicture", "Max", "Value"}));

    HlvVSlider read;
    read.readProperties(bag);
    EXPECT_EQ(read.Value(), 5);
    EXPECT_EQ(read.Min(), -15);
    EXPECT_EQ(read.Max(), 20);
    EXPECT_TRUE(read.Enabled());
    // The 100-pixel background read back gives 1500 twips, and the thumb lands where the stored
    // slider's did.
    EXPECT_DOUBLE_EQ(read.length(), 1500);
    EXPECT_DOUBLE_EQ(read.thumbPosition(), stored.thumbPosition());
    EXPECT_EQ(read.writeProperties().keys(), bag.keys());
}

TEST_F(SliderTest, TheThumbIsDrawnAtItsPlace) {
    HlvHSlider slider;
    QPixmap background(302, 12);
    background.fill(Qt::black);
    QPixmap thumb(19, 12);
    thumb.fill(Qt::red);
    slider.setBackgroundPicture(background);
    slider.setThumbPicture(thumb);
    slider.setValue(100);
    const QImage image = slider.grab().toImage();
    // At value 100 the red thumb covers x 283 to 301, while x 10 still shows the black background.
    EXPECT_EQ(image.pixelColor(290, 6), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 6), QColor(Qt::black));
}

}  // namespace
