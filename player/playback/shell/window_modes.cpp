/*
 * Computes which panes the main window shows and how tall it is in each mode, and how the pane
 * toggles and a short screen change the mode. Every function is a pure mapping from integers.
 */
#include "player/playback/shell/window_modes.h"

namespace lumetra {

bool isWindowMode(int mode) {
    return mode == kTopOnly || mode == kWithEqualizer || mode == kWithLists || mode == kAllPanes;
}

int resolveWindowMode(int requested, int stored, int screenHeight) {
    if (!isWindowMode(requested)) return -1;
    // When the whole window fits, the request stands. Otherwise the stored mode steers it: for
    // example, on a 500-pixel screen a request for all panes with lists stored gives the equalizer
    // mode.
    if (PaneHeights::kFull <= screenHeight) return requested;
    if (stored == kAllPanes) return kTopOnly;
    if (requested == kAllPanes && stored == kWithLists) return kWithEqualizer;
    if (requested == kAllPanes && stored == kWithEqualizer) return kWithLists;
    return requested;
}

PaneLayout paneLayout(int mode) {
    using H = PaneHeights;
    const bool equalizer = mode == kAllPanes || mode == kWithEqualizer;
    const bool lists = mode == kAllPanes || mode == kWithLists;
    const int height = H::kTop + H::kBottom + (equalizer ? H::kEqualizer : 0) +
                       (lists ? H::kLists : 0);
    // The lists top is counted up from the bottom pane, so with all panes (564 high) the lists
    // start at 271 and the bottom pane at 545.
    return {height, equalizer, lists, H::kTop, height - H::kBottom - H::kLists,
            height - H::kBottom};
}

int toggleEqualizer(int stored) {
    // Each toggle flips one pane's presence. Any value that is not a mode with that pane counts as
    // having no panes.
    switch (stored) {
    case kAllPanes: return kWithLists;
    case kWithLists: return kAllPanes;
    case kWithEqualizer: return kTopOnly;
    default: return kWithEqualizer;
    }
}

int toggleLists(int stored) {
    switch (stored) {
    case kAllPanes: return kWithEqualizer;
    case kWithLists: return kTopOnly;
    case kWithEqualizer: return kAllPanes;
    default: return kWithLists;
    }
}

}  // namespace lumetra
