// Message texts of the script filled with their arguments, and the boxes that show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::installer {

// Fills "%s", "%d", "%c" (with any flags or width between) in order from `args`, "%%" as "%".
// The templates come from setup scripts, so this never reads beyond the arguments given: a
// conversion without an argument stays as written.
std::string formatMessage(const std::string& templ, const std::vector<std::string>& args);

// A list of names, each followed by CR LF.
std::string listLines(const std::vector<std::string>& names);

}  // namespace vexa::installer
