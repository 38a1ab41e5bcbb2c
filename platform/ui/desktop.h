// The Qt side of the boxes and key states; the rest of this layer never touches Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::ui::desktop {

// Whether a box can be shown to a user now (starting a QApplication when none runs).
bool available();
// Shows a message box with these buttons (kId* values, in order) and answers the one chosen.
int32_t showMessageBox(const std::string& text, const std::string& title, uint32_t icon,
                       const std::vector<int32_t>& buttons, int32_t defaultButton);
std::optional<std::string> showInputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText);
// Shift and Ctrl from a running application; false without one.
bool modifierDown(bool shift);

}  // namespace vexa::ui::desktop
