/*
 * Turns key-down and key-up events into window actions, using lastKeyDown_ both to drop repeated
 * downs and to spot a lone Alt.
 */
#include "player/playback/shell/key_rules.h"

namespace lumetra {

KeyAction KeyRules::keyDown(int key, Qt::KeyboardModifiers modifiers) {
    // A held key repeats the same code; only the first down counts until keyUp clears
    // lastKeyDown_.
    if (key == lastKeyDown_) return KeyAction::None;
    lastKeyDown_ = key;
    const bool control = modifiers & Qt::ControlModifier;
    if (control && key == Qt::Key_E) return KeyAction::ToggleEqualizer;
    if (control && key == Qt::Key_L) return KeyAction::ToggleLists;
    if (control && key == Qt::Key_X) return KeyAction::Exit;
    if ((modifiers & Qt::AltModifier) && key == Qt::Key_F4) return KeyAction::Exit;
    if (key == Qt::Key_Menu) return KeyAction::OpenMenu;
    return KeyAction::None;
}

KeyAction KeyRules::keyUp(int key) {
    // Alt down then up gives OpenMenu. After Alt then F4, lastKeyDown_ holds F4, so releasing Alt
    // does nothing.
    const bool loneAlt = key == Qt::Key_Alt && lastKeyDown_ == Qt::Key_Alt;
    lastKeyDown_ = 0;
    return loneAlt ? KeyAction::OpenMenu : KeyAction::None;
}

}  // namespace lumetra
