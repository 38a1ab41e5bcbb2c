// Shared vocabulary of the skinnable controls: the property bag a host stores with its form and
// the error codes the property writes answer.
#pragma once

#include <QVariantMap>

// The properties of one control as the host's form keeps them, by property name. A control
// writes only the properties that differ from their defaults and reads a missing one as its
// default; the host may keep the map wherever it keeps its form (QSettings streams it whole).
using HlvPropertyBag = QVariantMap;

// Results of property writes that can fail, with the numbers of the run-time errors they stand
// for.
enum class HlvError : int {
    None = 0,
    Overflow = 6,           // an arithmetic error: the range is empty (Max equals Min)
    SetNotPermitted = 387,  // the host is in design mode
};

// Shift states in events: the sum of these.
enum HlvShift : int { hlvShiftMask = 1, hlvCtrlMask = 2, hlvAltMask = 4 };
// Mouse buttons in events: the sum of these (a pressed or released button alone).
enum HlvButton : int { hlvLeftButton = 1, hlvRightButton = 2, hlvMiddleButton = 4 };
