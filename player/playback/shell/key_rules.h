// The main window's keyboard rules: held keys do not repeat their shortcuts, and the shortcuts
// of the window.
#pragma once

#include <Qt>

namespace lumetra {

enum class KeyAction { None, ToggleEqualizer, ToggleLists, Exit, OpenMenu };

class KeyRules {
  public:
    // A key went down: ignored when it repeats the last key-down with no key-up between.
    KeyAction keyDown(int key, Qt::KeyboardModifiers modifiers);
    // A key came up; a lone Alt (no other key down since it went down) opens the menu.
    KeyAction keyUp(int key);

  private:
    int lastKeyDown_ = 0;
};

}  // namespace lumetra
