// The controls of the main window: where each lies, what it is, and what it shows, as one table
// per pane. Places are logical pixels within the pane.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

#include "player/playback/shell/image_button.h"

namespace lumetra {

enum class Pane { Top, Equalizer, Lists, Bottom };

enum class ControlKind {
    PushButton,  // shared push mechanics, faces by skin number
    Area,        // an image area without a face of its own (or one set by the logic)
    Picture,     // an unnumbered skin picture
    Label,       // light gray text on the skin
    Display,     // the spectrum and oscilloscope areas
    HSlider,
    VSlider,
    List,
};

struct LabelStyle {
    double pointSize;
    Qt::Alignment alignment;
    bool autoSize;
};

struct ControlEntry {
    Pane pane;
    QString name;
    ControlKind kind;
    QRect place;
    QString tooltip;
    PushFaces faces = {0, 0, 0};    // push buttons; faces.normal is also an area's first picture
    SkinPicture picture = SkinPicture::Remaining;  // pictures
    LabelStyle label = {8.25, Qt::AlignLeft | Qt::AlignVCenter, false};
    bool hiddenAtStart = false;
    QString text = {};
};

// Every control of the window, in creation order (later controls lie over earlier ones).
const std::vector<ControlEntry>& windowControls();

}  // namespace lumetra
