// Helpers shared by the controls: units, event arguments, rounding, the property bag and the
// fitting of texts into columns.
#pragma once

#include <QPixmap>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include "controls/include/hlvcontrols/common.h"

class QWidget;
class QMouseEvent;

namespace hlv {

// Twips per pixel of the widget's screen: 1440 divided by its logical dots per inch.
double twipsPerPixelX(const QWidget* widget);
double twipsPerPixelY(const QWidget* widget);

// The shift state (HlvShift sum) of Qt's keyboard modifiers.
int shiftState(Qt::KeyboardModifiers modifiers);
// The button sum (HlvButton) of Qt's mouse buttons.
int buttonState(Qt::MouseButtons buttons);

// Nearest integer, halves to the even one.
int roundHalfEven(double value);

// A persisted property and its default.
struct PropertyDefault {
    const char* name;
    QVariant value;
};
using PropertyDefaults = std::vector<PropertyDefault>;

// The bag's value for the property, or the property's default when the bag has none.
QVariant bagValue(const HlvPropertyBag& bag, const PropertyDefaults& defaults, const char* name);
// The object's properties that differ from their defaults.
HlvPropertyBag changedProperties(const QObject* object, const PropertyDefaults& defaults);

// Whether two property values are the same; pictures are the same when both are none or they
// share their pixels.
bool sameValue(const QVariant& a, const QVariant& b);

// A text fitted into a width: when it is wider, characters are dropped from its end while the
// text followed by "..." is still too wide and at least two characters remain, and "..." is
// appended when more than one character remains.
QString fitText(QString text, int width, const std::function<int(const QString&)>& measure);

}  // namespace hlv
