/*
 * Implements a horizontal and a vertical slider as one class driven by an HlvSliderAxis table that
 * holds each orientation's range, default sizes and direction. Lengths are kept in twips:
 * computeGeometry derives the track and thumb lengths from the pictures or the defaults,
 * placeThumbForValue maps the value to a thumb position, and follow maps a dragged pointer back to
 * a value, so every picture or size change passes through computeGeometry. Mouse and key events
 * are passed on as host-style signals such as MouseDown, MouseMove, Click and KeyDown, and
 * property setters report their names through propertyChanged.
 */
#include "controls/include/hlvcontrols/slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/src/support.h"

// What tells the two sliders apart.
struct HlvSliderAxis {
    bool horizontal;
    // Default Min and Max: the control starts with them, and they are the defaults for reading and
    // writing properties.
    int defaultMin;
    int defaultMax;
    int defaultLengthPixels;  // without a background picture
    int defaultThumbPixels;   // without a thumb picture
    QSize defaultSize;
    bool startIsMax;        // the vertical slider's top end means Max
    bool scrollOnlyInside;  // the horizontal slider raises no Scroll at or beyond its edges
};

namespace {

// The horizontal slider runs 0 to 100 over 302 pixels with a 19-pixel thumb; the vertical one runs
// from 15 at the top to -15 at the bottom over 64 pixels with a 12-pixel thumb.
constexpr HlvSliderAxis kHorizontal{true, 0, 100, 302, 19, QSize(302, 12), false, true};
constexpr HlvSliderAxis kVertical{false, -15, 15, 64, 12, QSize(12, 64), true, false};

// The pointer may stray this far above or below the control while the thumb follows it.
constexpr double kTrackingBandTwips = 120;

// Shared by readProperties and writeProperties, so stored and restored values are measured against
// the same defaults.
hlv::PropertyDefaults propertyDefaults(const HlvSliderAxis& axis) {
    return {{"Value", 0},       {"Min", axis.defaultMin},    {"Max", axis.defaultMax},
            {"Enabled", true},  {"ThumbPicture", QPixmap()}, {"BackgroundPicture", QPixmap()},
            {"AutoSize", false}};
}

}  // namespace

// Mouse tracking is on so that follow emits MouseMove even with no button held; computeGeometry
// runs after the default size is set.
HlvSlider::HlvSlider(const HlvSliderAxis& axis, QWidget* parent)
    : QWidget(parent), axis_(axis), min_(axis.defaultMin), max_(axis.defaultMax) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(axis_.defaultSize);
    computeGeometry();
}

HlvHSlider::HlvHSlider(QWidget* parent) : HlvSlider(kHorizontal, parent) {}
HlvVSlider::HlvVSlider(QWidget* parent) : HlvSlider(kVertical, parent) {}

HlvError HlvSlider::setValue(int value) {
    // Outside user mode the value cannot be set; a value out of range is dropped yet reported as
    // no error, and an empty range gives Overflow. Only an accepted value moves the thumb and is
    // reported as changed.
    if (!userMode_) return HlvError::SetNotPermitted;
    if (value < min_ || value > max_) return HlvError::None;
    if (max_ == min_) return HlvError::Overflow;
    value_ = value;
    placeThumbForValue();
    changed("Value");
    return HlvError::None;
}

void HlvSlider::setMin(int min) {
    // Neither the value nor the thumb is adjusted to the new range here.
    min_ = min;
    changed("Min");
}

void HlvSlider::setMax(int max) {
    max_ = max;
    changed("Max");
}

void HlvSlider::setEnabledState(bool enabled) {
    enabled_ = enabled;
    update();
    changed("Enabled");
}

void HlvSlider::setThumbPicture(const QPixmap& picture) {
    thumbPicture_ = picture;
    computeGeometry();
    changed("ThumbPicture");
}

void HlvSlider::setBackgroundPicture(const QPixmap& picture) {
    backgroundPicture_ = picture;
    computeGeometry();
    changed("BackgroundPicture");
}

void HlvSlider::setAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    // Turning AutoSize off keeps the current size.
    if (autoSize_) computeGeometry();
    changed("AutoSize");
}

void HlvSlider::Refresh() {
    // Paints at once, unlike the setters' update, which schedules a paint.
    repaint();
}

double HlvSlider::twipsPerPixel() const {
    // Twips per pixel along the slider's own axis.
    return axis_.horizontal ? hlv::twipsPerPixelX(this) : hlv::twipsPerPixelY(this);
}

void HlvSlider::readProperties(const HlvPropertyBag& bag) {
    const hlv::PropertyDefaults defaults = propertyDefaults(axis_);
    auto read = [&](const char* name) { return hlv::bagValue(bag, defaults, name); };
    // Fields are set directly, so reading emits no propertyChanged, and setValue's user-mode and
    // range checks are not applied.
    value_ = read("Value").toInt();
    min_ = read("Min").toInt();
    max_ = read("Max").toInt();
    enabled_ = read("Enabled").toBool();
    thumbPicture_ = read("ThumbPicture").value<QPixmap>();
    backgroundPicture_ = read("BackgroundPicture").value<QPixmap>();
    autoSize_ = read("AutoSize").toBool();
    // The stored pictures decide the geometry and the stored value the thumb's place, so that
    // a control read back looks and tracks as the one that was stored.
    computeGeometry();
    update();
}

HlvPropertyBag HlvSlider::writeProperties() const {
    return hlv::changedProperties(this, propertyDefaults(axis_));
}

QSize HlvSlider::sizeHint() const {
    return backgroundPicture_.isNull() ? axis_.defaultSize
                                       : backgroundPicture_.deviceIndependentSize().toSize();
}

void HlvSlider::computeGeometry() {
    const double twips = twipsPerPixel();
    lengthTwips_ =
        twips * (backgroundPicture_.isNull() ? axis_.defaultLengthPixels : alongPixels(sizeHint()));
    thumbTwips_ = twips * (thumbPicture_.isNull()
                               ? axis_.defaultThumbPixels
                               : alongPixels(thumbPicture_.deviceIndependentSize().toSize()));
    // Resizes only with AutoSize on and a background picture, and always places the thumb again,
    // since the track length may have changed.
    if (autoSize_ && !backgroundPicture_.isNull()) resize(sizeHint());
    placeThumbForValue();
}

// The thumb's place for the stored value; with an empty range the thumb stays where it is.
void HlvSlider::placeThumbForValue() {
    // start is the value at position 0, the left or top end, and the vertical slider's top is Max.
    // Vertically, with range 15 to -15 and value 0, the fraction is (0 - 15) / (-30) = 0.5, the
    // middle of the track; values outside the range are clamped to the ends.
    const int start = axis_.startIsMax ? max_ : min_;
    const int end = axis_.startIsMax ? min_ : max_;
    if (start == end) return;
    const double fraction = std::clamp(double(value_ - start) / (end - start), 0.0, 1.0);
    thumbPosTwips_ = fraction * track();
    update();
}

bool HlvSlider::follows(const QMouseEvent* event, QPointF twips) const {
    // Follows only while the left button alone is held and the slider is enabled, and while the
    // pointer's y lies within 120 twips above or below the control, on either slider.
    const double height = hlv::twipsPerPixelY(this) * this->height();
    return event->buttons() == Qt::LeftButton && enabled_ && twips.y() >= -kTrackingBandTwips &&
           twips.y() <= height + kTrackingBandTwips;
}

void HlvSlider::follow(QMouseEvent* event) {
    const QPointF twips = toTwips(event->position());
    // MouseMove is emitted for every move, whether the thumb follows or not.
    emit MouseMove(hlv::buttonState(event->buttons()), hlv::shiftState(event->modifiers()),
                   twips.x(), twips.y());
    if (!follows(event, twips)) return;

    const int start = axis_.startIsMax ? max_ : min_;
    const int end = axis_.startIsMax ? min_ : max_;
    // The pointer is taken as the thumb's centre: within half a thumb of the start it pins the
    // start value, and past the track end plus half a thumb it pins the end value.
    const double pointer = along(twips);
    const double half = thumbTwips_ / 2;
    if (pointer < half) {
        thumbPosTwips_ = 0;
        value_ = start;
    } else if (pointer > half + track()) {
        thumbPosTwips_ = track();
        value_ = end;
    } else {
        // With a 1000-twip track and a 200-twip thumb, a horizontal pointer at 600 puts the thumb
        // at 500 and the value at 0 + 500 * 100 / 1000 = 50; the vertical slider from 15 to -15
        // gives 15 + 500 * (-30) / 1000 = 0.
        thumbPosTwips_ = pointer - half;
        // (position / track) x range, multiplied first so that exact halves stay exact.
        const double offset = track() > 0 ? thumbPosTwips_ * (end - start) / track() : 0;
        value_ = hlv::roundHalfEven(start + offset);
    }
    // Unlike setValue, a dragged value emits no propertyChanged; Scroll below is the only signal.
    update();

    const double width = hlv::twipsPerPixelX(this) * this->width();
    // The horizontal slider emits Scroll only with the pointer strictly between its left and right
    // edges; the vertical one emits it on every move the thumb follows.
    if (!axis_.scrollOnlyInside || (twips.x() > 0 && twips.x() < width)) emit Scroll();
}

QPointF HlvSlider::toTwips(QPointF pixels) const {
    return {pixels.x() * hlv::twipsPerPixelX(this), pixels.y() * hlv::twipsPerPixelY(this)};
}

double HlvSlider::along(QPointF point) const {
    return axis_.horizontal ? point.x() : point.y();
}

int HlvSlider::alongPixels(QSize size) const {
    return axis_.horizontal ? size.width() : size.height();
}

QRect HlvSlider::thumbRect() const {
    const QSize picture = thumbPicture_.deviceIndependentSize().toSize();
    // The thumb in pixels: along the axis its length comes from thumbTwips_; across it the thumb
    // takes the control's full extent without a picture, or the picture's size centred, so an
    // 8-pixel-high picture on a 12-pixel horizontal slider starts 2 pixels down.
    const int alongLength = qRound(thumbTwips_ / twipsPerPixel());
    const int crossExtent = axis_.horizontal ? height() : width();
    const int crossLength = thumbPicture_.isNull()
                                ? crossExtent
                                : (axis_.horizontal ? picture.height() : picture.width());
    const int alongStart = qRound(thumbPosTwips_ / twipsPerPixel());
    const int crossStart = (crossExtent - crossLength) / 2;
    return axis_.horizontal ? QRect(alongStart, crossStart, alongLength, crossLength)
                            : QRect(crossStart, alongStart, crossLength, alongLength);
}

void HlvSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background is drawn at its own size at the origin, before the opacity drop, so only the
    // thumb and the default face dim when disabled.
    if (!backgroundPicture_.isNull()) painter.drawPixmap(0, 0, backgroundPicture_);
    if (!enabled_) painter.setOpacity(0.5);
    // The default face fills in whichever picture is missing.
    if (thumbPicture_.isNull() || backgroundPicture_.isNull()) {
        paintDefaultFace(painter);
    }
    if (!thumbPicture_.isNull()) painter.drawPixmap(thumbRect().topLeft(), thumbPicture_);
}

// Without pictures the slider draws a plain groove and thumb in the palette's colours.
void HlvSlider::paintDefaultFace(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    if (backgroundPicture_.isNull()) {
        const QRectF groove = axis_.horizontal ? QRectF(0, height() / 2.0 - 2, width(), 4)
                                               : QRectF(width() / 2.0 - 2, 0, 4, height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().mid());
        painter.drawRoundedRect(groove, 2, 2);
    }
    if (thumbPicture_.isNull()) {
        painter.setPen(palette().dark().color());
        painter.setBrush(palette().button());
        painter.drawRoundedRect(QRectF(thumbRect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
}

void HlvSlider::mousePressEvent(QMouseEvent* event) {
    // Remembers that the press began on the control, for Click on release.
    pressedInside_ = true;
    // A press on the thumb only moves it; a press on the rest of the control is a MouseDown.
    if (!thumbRect().contains(event->position().toPoint())) {
        const QPointF twips = toTwips(event->position());
        emit MouseDown(hlv::buttonState(event->button()), hlv::shiftState(event->modifiers()),
                       twips.x(), twips.y());
    }
    // follow runs for every press, so a press on the track also moves the thumb under the pointer
    // when the thumb follows.
    follow(event);
}

void HlvSlider::mouseMoveEvent(QMouseEvent* event) {
    follow(event);
}

void HlvSlider::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF twips = toTwips(event->position());
    emit MouseUp(hlv::buttonState(event->button()), hlv::shiftState(event->modifiers()), twips.x(),
                 twips.y());
    // Click needs both the press and the release on the control; pressedInside_ is cleared on
    // every release.
    if (pressedInside_ && rect().contains(event->position().toPoint())) emit Click();
    pressedInside_ = false;
}

void HlvSlider::mouseDoubleClickEvent(QMouseEvent*) {
    emit DblClick();
}

void HlvSlider::keyPressEvent(QKeyEvent* event) {
    emit KeyDown(event->key(), hlv::shiftState(event->modifiers()));
    // KeyPress gets the first UTF-16 unit of the typed text, and only when the key typed any.
    if (!event->text().isEmpty()) emit KeyPress(event->text().at(0).unicode());
    // Ignored so the key passes on to the parent widget; the slider has no keyboard movement of
    // its own.
    event->ignore();
}

void HlvSlider::keyReleaseEvent(QKeyEvent* event) {
    emit KeyUp(event->key(), hlv::shiftState(event->modifiers()));
    event->ignore();
}

void HlvSlider::changed(const char* name) {
    emit propertyChanged(QString::fromLatin1(name));
}
