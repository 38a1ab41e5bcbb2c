// The main window's panes: which are shown in each window mode, where they lie, and how the
// pane toggles move between modes. Pure layout rules, in logical pixels.
#pragma once

namespace lumetra {

// "WinMode": the panes shown below the top section.
enum WinMode : int { kTopOnly = 0, kWithEqualizer = 1, kWithLists = 2, kAllPanes = 4 };

struct PaneHeights {
    static constexpr int kWidth = 466;
    static constexpr int kTop = 172;
    static constexpr int kEqualizer = 99;
    static constexpr int kLists = 274;
    static constexpr int kBottom = 19;
    static constexpr int kFull = kTop + kEqualizer + kLists + kBottom;  // 564
};

struct PaneLayout {
    int windowHeight;
    bool equalizerShown;
    bool listsShown;
    int equalizerTop;
    int listsTop;
    int bottomTop;
};

bool isWindowMode(int mode);
// The mode a request turns into: -1 for a value that is no mode; on a screen shorter than the
// whole window the stored mode first limits the window to one pane at most.
int resolveWindowMode(int requested, int stored, int screenHeight);
PaneLayout paneLayout(int mode);
// The stored mode after the equalizer or the lists pane is toggled.
int toggleEqualizer(int stored);
int toggleLists(int stored);

}  // namespace lumetra
