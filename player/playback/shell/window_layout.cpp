/*
 * Builds, once, the static table from which the main window creates its controls. Each entry holds
 * a pane, object name, kind, rectangle relative to its pane and tooltip, plus kind-specific data:
 * push faces, skin picture, label style and text, and whether it starts hidden. One small helper
 * per kind fills an entry. Four add functions append the top section, the equalizer pane, the
 * lists pane and the bottom strip, in that order. The object names are the ones the window and the
 * tests look controls up by.
 */
#include "player/playback/shell/window_layout.h"

namespace lumetra {
namespace {

constexpr auto kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr auto kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr auto kCentre = Qt::AlignCenter;

// Faces are three picture numbers. For imgPlay, 101 is shown at rest and 102 while pressed, and
// imgDelete shows its third face, 312, when unavailable.
ControlEntry push(Pane pane, const char* name, QRect place, const char* tip, PushFaces faces,
                 bool hidden = false) {
    ControlEntry entry{pane, name, ControlKind::PushButton, place, tip, faces};
    entry.hiddenAtStart = hidden;
    return entry;
}

// The single face goes in the first of the three face slots, and the other two stay 0.
ControlEntry area(Pane pane, const QString& name, QRect place, const char* tip, int face = 0,
                 bool hidden = false) {
    ControlEntry entry{pane, name, ControlKind::Area, place, tip, {face, 0, 0}};
    entry.hiddenAtStart = hidden;
    return entry;
}

// The tooltip is left empty. The skin picture is set after the aggregate part, since it is not
// among the leading fields.
ControlEntry picture(Pane pane, const QString& name, QRect place, SkinPicture skinPicture,
                    bool hidden = false) {
    ControlEntry entry{pane, name, ControlKind::Picture, place, {}};
    entry.picture = skinPicture;
    entry.hiddenAtStart = hidden;
    return entry;
}

// The text is converted from UTF-8. The hidden flag comes before the text, so callers that want
// text must also pass hidden.
ControlEntry label(Pane pane, const QString& name, QRect place, LabelStyle style,
                  const char* tip = "", bool hidden = false, const char* text = "") {
    ControlEntry entry{pane, name, ControlKind::Label, place, tip};
    entry.label = style;
    entry.hiddenAtStart = hidden;
    entry.text = QString::fromUtf8(text);
    return entry;
}

// Only the leading fields are set, so everything else keeps its default, including hiddenAtStart.
ControlEntry control(Pane pane, const QString& name, ControlKind kind, QRect place,
                    const char* tip = "") {
    return {pane, name, kind, place, tip};
}

// For example, indexed("EQSlider", 10) gives "EQSlider(10)", the form the tests use.
QString indexed(const char* name, int index) { return QStringLiteral("%1(%2)").arg(name).arg(index); }

// The volume areas cover the two halves of the dial's crescent beside the seek rocker.
const QRect kVolumeUpAreas[] = {{52, 27, 47, 14}, {43, 33, 43, 8}, {39, 41, 47, 12},
                                {38, 53, 48, 12}, {99, 30, 12, 11}};
const QRect kVolumeDownAreas[] = {{38, 65, 48, 12}, {39, 77, 47, 12}, {43, 89, 43, 9},
                                  {52, 98, 47, 6}};

// Several controls share one rectangle with one of them hidden at start, such as lblTime with
// lblRecordTime and imgPlay with imgPause, so that the window can swap them.
void addTopSection(std::vector<ControlEntry>& all) {
    const Pane p = Pane::Top;
    all.push_back(area(p, "imgPopUpMenu", {10, 6, 15, 15}, "Menu"));
    all.push_back(area(p, "imgMinimize", {427, 6, 18, 13}, "Minimize"));
    all.push_back(push(p, "imgClose", {445, 5, 16, 16}, "Exit", {20, 21, 0}));
    for (int i = 0; i < 5; ++i) {
        all.push_back(area(p, indexed("imgVolUp", i), kVolumeUpAreas[i], "Increase volume"));
    }
    for (int i = 0; i < 4; ++i) {
        all.push_back(area(p, indexed("imgVolDown", i), kVolumeDownAreas[i], "Decrease volume"));
    }
    all.push_back(picture(p, "imgVolPlus", {39, 26, 73, 39}, SkinPicture::VolumeUp, true));
    all.push_back(picture(p, "imgVolMinus", {39, 65, 72, 39}, SkinPicture::VolumeDown, true));
    all.push_back(area(p, "imgSeekUp", {86, 41, 47, 24}, "Seek forward"));
    all.push_back(area(p, "imgSeekDown", {86, 65, 47, 23}, "Seek backward"));
    all.push_back(label(p, "lblTime", {130, 50, 58, 21}, {14.25, kRight, false}, "Elapsed time",
                        false, "0:00"));
    all.push_back(label(p, "lblRecordTime", {130, 50, 58, 21}, {14.25, kRight, false}, "", true));
    all.push_back(picture(p, "imgRemaining", {144, 79, 46, 11}, SkinPicture::Remaining, true));
    all.push_back(area(p, "imgPlayStatus", {176, 24, 9, 10}, "", 50));
    all.push_back(label(p, "lblPlaying", {186, 19, 220, 20}, {11.25, kLeft, false}));
    all.push_back(control(p, "Spectrum", ControlKind::Display, {191, 49, 208, 40},
                          "Click to toggle display"));
    all.push_back(control(p, "Scope", ControlKind::Display, {191, 91, 207, 20},
                          "Click to toggle on/off"));
    all.push_back(label(p, "lblFrequency", {281, 36, 51, 14}, {8.25, kRight, false}, "Sample rate"));
    all.push_back(label(p, "lblBitRate", {333, 36, 42, 14}, {8.25, kRight, false},
                        "Bits per sample"));
    all.push_back(picture(p, "imgSpkLeft", {380, 37, 11, 11}, SkinPicture::LeftChannelOff));
    all.push_back(picture(p, "imgSpkRight", {392, 37, 11, 11}, SkinPicture::RightChannelOff));
    all.push_back(area(p, "imgScan", {410, 24, 18, 25}, "Preview (5 Sec.)"));
    all.push_back(area(p, "imgRpt", {410, 54, 18, 23}, "Repeat"));
    all.push_back(area(p, "imgRnd", {410, 82, 18, 25}, "Shuffle"));
    all.push_back(label(p, "lblCDType", {192, 35, 88, 14}, {8.25, kCentre, false}, "", true));
    all.push_back(area(p, "imgCDPlay", {208, 50, 50, 39}, "", 10, true));
    for (int i = 0; i < 16; ++i) {
        // A 4×4 grid filled row by row, with 13-pixel columns and 12-pixel rows. For example, i=5
        // lands at 292+13=305, 44+12=56 and is labelled "6".
        const QRect place(292 + 13 * (i % 4), 44 + 12 * (i / 4), 12, 13);
        all.push_back(label(p, indexed("lblCDTrack", i + 1), place, {8.25, kCentre, false}, "",
                            true, QByteArray::number(i + 1).constData()));
    }
    all.push_back(label(p, "lblWriteSpeed", {158, 39, 30, 14}, {8.25, kRight, false}, "", true));
    all.push_back(label(p, "lblMode", {270, 46, 0, 20}, {12, kLeft, true}, "", true));
    all.push_back(control(p, "shpProgress", ControlKind::Area, {191, 95, 0, 13}));
    // control() takes no hidden argument, so the flag is set on the entry just added.
    all.back().hiddenAtStart = true;
    all.push_back(label(p, "lblVolume", {150, 90, 0, 14}, {8.25, kCentre, true}, "", true));
    all.push_back(control(p, "Slider", ControlKind::HSlider, {114, 120, 300, 12}));
    all.push_back(push(p, "imgPrev", {104, 136, 43, 30}, "Previous track", {150, 151, 152}));
    all.push_back(push(p, "imgPlay", {160, 136, 43, 30}, "Play", {101, 102, 103}));
    all.push_back(push(p, "imgPause", {160, 136, 43, 30}, "Pause", {110, 111, 0}, true));
    all.push_back(push(p, "imgStop", {215, 136, 43, 30}, "Stop", {120, 121, 122}));
    all.push_back(push(p, "imgRecord", {272, 136, 43, 30}, "Record an Audio CD", {130, 131, 132}));
    all.push_back(push(p, "imgNext", {326, 136, 43, 30}, "Next track", {160, 161, 162}));
    all.push_back(push(p, "imgEject", {382, 136, 43, 30}, "Add a file to the Playlist",
                       {140, 141, 142}));
}

void addEqualizerPane(std::vector<ControlEntry>& all) {
    const Pane p = Pane::Equalizer;
    // Eleven sliders, 32 pixels apart, from x 106 to 106+32·10=426.
    for (int i = 0; i < 11; ++i) {
        all.push_back(control(p, indexed("EQSlider", i), ControlKind::VSlider,
                              {106 + 32 * i, 10, 12, 64}));
    }
    // Four preset rows 16 pixels apart (y 11, 27, 43, 59) in two columns, at x 29 for the built-in
    // presets and x 60 for the user presets.
    for (int n = 1; n <= 4; ++n) {
        all.push_back(area(p, indexed("imgPreset", n), {29, 11 + 16 * (n - 1), 29, 14}, ""));
        all.push_back(area(p, indexed("imgUserPreset", n), {60, 11 + 16 * (n - 1), 29, 14}, ""));
    }
    all.push_back(area(p, "imgEQDefeat", {29, 75, 60, 14}, ""));
    all.push_back(label(p, "lblEQValue", {0, 0, 24, 14}, {8.25, kCentre, false}, "", true));
}

void addListsPane(std::vector<ControlEntry>& all) {
    const Pane p = Pane::Lists;
    all.push_back(picture(p, "imgPLHilited", {70, 22, 90, 20}, SkinPicture::PlayListTitleLit, true));
    all.push_back(picture(p, "imgRLHilited", {302, 22, 90, 20}, SkinPicture::RecordListTitleLit,
                          true));
    all.push_back(control(p, "lvPlayList", ControlKind::List, {32, 42, 170, 205}));
    all.push_back(control(p, "lvRecordList", ControlKind::List, {262, 42, 170, 205}));
    all.push_back(push(p, "imgAddFile", {211, 62, 42, 27}, "Add file to playlist", {300, 301, 302}));
    all.push_back(push(p, "imgDelete", {211, 94, 42, 27}, "Delete selected item(s)",
                       {310, 311, 312}));
    all.push_back(push(p, "imgListMove", {211, 126, 42, 27}, "Copy selected item(s) to record list",
                       {320, 321, 322}));
    all.push_back(push(p, "imgPromote", {211, 158, 42, 27}, "Promote selected item",
                       {330, 331, 332}));
    all.push_back(push(p, "imgDemote", {211, 189, 42, 27}, "Demote selected item", {340, 341, 342}));
    all.push_back(push(p, "imgLoadList", {34, 24, 20, 18}, "Load Playlist", {0, 351, 0}));
    all.push_back(push(p, "imgSaveList", {180, 24, 20, 18}, "Save Playlist", {0, 361, 0}));
    all.push_back(label(p, "lblPLUpdating", {68, 24, 110, 18}, {8.25, kLeft, false}, "", true,
                        "Updating List..."));
    // The selected and total times of both lists share the row at y 250.
    for (auto [name, left] : {std::pair{"lblPLSelected", 91}, {"lblPLTotal", 164},
                              {"lblRLSelected", 322}, {"lblRLTotal", 395}}) {
        all.push_back(label(p, name, {left, 250, 37, 12}, {8.25, kLeft, false}, "", false,
                            "0:00"));
    }
}

// The two borders fill the whole 466×19 strip. The file-mode border shows at start and the CD-mode
// border is hidden. The strip's 19-pixel height is what the layout subtracts to place it.
void addBottomStrip(std::vector<ControlEntry>& all) {
    const Pane p = Pane::Bottom;
    all.push_back(picture(p, indexed("imgBottomBorder", 0), {0, 0, 466, 19},
                          SkinPicture::BottomFileMode));
    all.push_back(picture(p, indexed("imgBottomBorder", 1), {0, 0, 466, 19},
                          SkinPicture::BottomCdMode, true));
    all.push_back(picture(p, "imgEQMinimize", {4, 0, 25, 19}, SkinPicture::PaneShown));
    all.push_back(picture(p, "imgListsMinimize", {435, 0, 25, 19}, SkinPicture::PaneShown));
    all.push_back(area(p, "imgShowHideEQ", {7, 0, 88, 19}, ""));
    all.push_back(area(p, "imgShowHideLists", {393, 0, 65, 19}, ""));
}

}  // namespace

// A function-local static, so the table is built on the first call and every call returns the same
// vector. The panes follow the order of the add calls.
const std::vector<ControlEntry>& windowControls() {
    static const std::vector<ControlEntry> all = [] {
        std::vector<ControlEntry> list;
        addTopSection(list);
        addEqualizerPane(list);
        addListsPane(list);
        addBottomStrip(list);
        return list;
    }();
    return all;
}

}  // namespace lumetra
