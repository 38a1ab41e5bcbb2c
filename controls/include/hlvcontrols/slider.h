// Skinnable sliders drawn from two pictures: a background (the control's face) and a thumb.
//
// `HlvHSlider` runs from Min at its left end to Max at its right end; `HlvVSlider` from Max at
// its top to Min at its bottom. Positions and sizes along the axis are held in twips (1440 an
// inch: 15 a pixel at 96 dots per inch, scaled by the screen's logical density otherwise).
//
// The sliders have no keyboard behaviour: key events are raised as signals and passed on to
// the parent. Mouse events are raised as signals with x and y in twips of the control.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "controls/include/hlvcontrols/common.h"

struct HlvSliderAxis;

class HlvSlider : public QWidget {
    Q_OBJECT
    // The control's interface, in its order.
    Q_PROPERTY(int Value READ Value WRITE setValue)
    Q_PROPERTY(int Min READ Min WRITE setMin)
    Q_PROPERTY(int Max READ Max WRITE setMax)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledState)
    Q_PROPERTY(QPixmap ThumbPicture READ ThumbPicture WRITE setThumbPicture)
    Q_PROPERTY(QPixmap BackgroundPicture READ BackgroundPicture WRITE setBackgroundPicture)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)

  public:
    int Value() const { return value_; }
    // Places the thumb for the value. A value outside Min..Max is ignored (None); an empty range
    // answers Overflow and a host in design mode SetNotPermitted, both leaving everything as it
    // was.
    HlvError setValue(int value);
    int Min() const { return min_; }
    // Min and Max only store; the thumb follows at the next Value write.
    void setMin(int min);
    int Max() const { return max_; }
    void setMax(int max);
    // The control's own enabled state: a disabled slider still raises its mouse events but its
    // thumb does not follow the mouse. (QWidget's enabled state is left to the host.)
    bool Enabled() const { return enabled_; }
    void setEnabledState(bool enabled);
    QPixmap ThumbPicture() const { return thumbPicture_; }
    void setThumbPicture(const QPixmap& picture);
    QPixmap BackgroundPicture() const { return backgroundPicture_; }
    void setBackgroundPicture(const QPixmap& picture);
    bool AutoSize() const { return autoSize_; }
    // With AutoSize the control takes the size of its background picture.
    void setAutoSize(bool autoSize);

    Q_INVOKABLE void Refresh();

    // The host's mode: a host that offers a design mode clears user mode while the user edits
    // the form, and Value writes are then refused. Hosts without a design mode leave it set.
    bool userMode() const { return userMode_; }
    void setUserMode(bool userMode) { userMode_ = userMode; }

    // Geometry in twips along the control's axis.
    double length() const { return lengthTwips_; }
    double thumbSize() const { return thumbTwips_; }
    double track() const { return lengthTwips_ - thumbTwips_; }
    // The thumb's start edge (left or top) from the control's start, in twips.
    double thumbPosition() const { return thumbPosTwips_; }
    double twipsPerPixel() const;

    // Persistence in the host's form: every property missing from the bag takes its default;
    // only properties that differ from their defaults are written.
    void readProperties(const HlvPropertyBag& bag);
    HlvPropertyBag writeProperties() const;

    QSize sizeHint() const override;

  signals:
    // The control's events, in their order.
    void Scroll();
    void Click();
    void DblClick();
    void KeyDown(int keyCode, int shift);
    void KeyPress(int keyAscii);
    void KeyUp(int keyCode, int shift);
    void MouseDown(int button, int shift, double x, double y);
    void MouseMove(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    // A property was written: the host's form has changed.
    void propertyChanged(const QString& name);

  protected:
    HlvSlider(const HlvSliderAxis& axis, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void computeGeometry();
    void placeThumbForValue();
    void follow(QMouseEvent* event);
    bool follows(const QMouseEvent* event, QPointF twips) const;
    QPointF toTwips(QPointF pixels) const;
    double along(QPointF point) const;
    int alongPixels(QSize size) const;
    QRect thumbRect() const;
    void paintDefaultFace(class QPainter& painter) const;
    void changed(const char* name);

    const HlvSliderAxis& axis_;
    int value_ = 0;
    int min_;
    int max_;
    bool enabled_ = true;
    QPixmap thumbPicture_;
    QPixmap backgroundPicture_;
    bool autoSize_ = false;
    bool userMode_ = true;
    double lengthTwips_ = 0;
    double thumbTwips_ = 0;
    double thumbPosTwips_ = 0;
    bool pressedInside_ = false;
};

class HlvHSlider : public HlvSlider {
    Q_OBJECT
  public:
    explicit HlvHSlider(QWidget* parent = nullptr);
};

class HlvVSlider : public HlvSlider {
    Q_OBJECT
  public:
    explicit HlvVSlider(QWidget* parent = nullptr);
};
