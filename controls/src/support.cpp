/*
 * Converts widget metrics, Qt modifier and button flags, and fractional values into the controls'
 * twips, bit sums and integers, and persists properties against a defaults table.
 * changedProperties reads each listed property off an object and keeps only those that differ from
 * the table's default under sameValue. bagValue reads one back, falling back to that same table's
 * default. fitText shortens a text to a width using a measure the caller supplies.
 */
#include "controls/src/support.h"

#include <QWidget>
#include <algorithm>
#include <cfenv>
#include <cmath>

namespace hlv {
namespace {

constexpr double kTwipsPerInch = 1440.0;

template <typename Flag>
struct FlagBit {
    Flag flag;
    int bit;
};

// Each listed Qt flag maps to one bit of the control's sum; flags that are not listed contribute
// nothing.
constexpr FlagBit<Qt::KeyboardModifier> kShiftBits[] = {
    {Qt::ShiftModifier, hlvShiftMask},
    {Qt::ControlModifier, hlvCtrlMask},
    {Qt::AltModifier, hlvAltMask},
};
constexpr FlagBit<Qt::MouseButton> kButtonBits[] = {
    {Qt::LeftButton, hlvLeftButton},
    {Qt::RightButton, hlvRightButton},
    {Qt::MiddleButton, hlvMiddleButton},
};

// ORs in the bit of every table entry whose flag is set, so Shift plus Alt gives hlvShiftMask |
// hlvAltMask.
template <typename Flags, typename Table>
int bitSum(Flags flags, const Table& table) {
    int sum = 0;
    for (const auto& entry : table) {
        if (flags & entry.flag) sum |= entry.bit;
    }
    return sum;
}

}  // namespace

// 1440 twips make an inch, so a 96 dots-per-inch screen gives 1440 / 96 = 15 twips per pixel.
double twipsPerPixelX(const QWidget* widget) {
    return kTwipsPerInch / widget->logicalDpiX();
}
double twipsPerPixelY(const QWidget* widget) {
    return kTwipsPerInch / widget->logicalDpiY();
}

int shiftState(Qt::KeyboardModifiers modifiers) {
    return bitSum(modifiers, kShiftBits);
}
int buttonState(Qt::MouseButtons buttons) {
    return bitSum(buttons, kButtonBits);
}

int roundHalfEven(double value) {
    // Saves and restores the caller's rounding mode around nearbyint. Under FE_TONEAREST, 2.5
    // rounds to 2 and 3.5 rounds to 4.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return static_cast<int>(rounded);
}

bool sameValue(const QVariant& a, const QVariant& b) {
    // Pixmaps are compared by cacheKey rather than by pixel content, and two null pixmaps count as
    // equal even when their keys differ.
    if (a.metaType() == QMetaType::fromType<QPixmap>() ||
        b.metaType() == QMetaType::fromType<QPixmap>()) {
        const QPixmap pa = a.value<QPixmap>();
        const QPixmap pb = b.value<QPixmap>();
        return (pa.isNull() && pb.isNull()) || pa.cacheKey() == pb.cacheKey();
    }
    return a == b;
}

QVariant bagValue(const HlvPropertyBag& bag, const PropertyDefaults& defaults, const char* name) {
    const auto entry =
        std::find_if(defaults.begin(), defaults.end(),
                     [&](const PropertyDefault& d) { return qstrcmp(d.name, name) == 0; });
    // The name must appear in defaults; entry is dereferenced right after this check.
    Q_ASSERT(entry != defaults.end());
    return bag.value(QString::fromLatin1(name), entry->value);
}

HlvPropertyBag changedProperties(const QObject* object, const PropertyDefaults& defaults) {
    HlvPropertyBag bag;
    for (const PropertyDefault& entry : defaults) {
        const QVariant value = object->property(entry.name);
        // Equal values are left out, so an object that is still at its defaults produces an empty
        // bag.
        if (!sameValue(value, entry.value)) bag.insert(QString::fromLatin1(entry.name), value);
    }
    return bag;
}

QString fitText(QString text, int width, const std::function<int(const QString&)>& measure) {
    static const QString kEllipsis = QStringLiteral("...");
    // A text that already fits is returned whole. Otherwise it loses one character at a time until
    // the text plus "..." fits. At 10 per character, "Hello world" in 60 stops at "Hel", because
    // "Hel..." measures 60.
    if (measure(text) <= width) return text;
    while (measure(text + kEllipsis) > width && text.size() >= 2) text.chop(1);
    if (text.size() > 1) text += kEllipsis;
    return text;
}

}  // namespace hlv
