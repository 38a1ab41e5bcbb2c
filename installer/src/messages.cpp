/*
 * Expands printf-style templates by plain substitution: each recognised conversion takes the next
 * argument string unchanged, whatever its letter, so "%d" with "12" gives "12".
 */
#include "installer/src/messages.h"

#include <cstring>

namespace vexa::installer {

std::string formatMessage(const std::string& templ, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] != '%') {
            out += templ[i];
            continue;
        }
        if (i + 1 < templ.size() && templ[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < templ.size() && std::strchr("-+ #0123456789.l", templ[end])) ++end;
        if (end < templ.size() && std::strchr("sdc", templ[end]) && next < args.size()) {
            out += args[next++];
            i = end;
        } else {
            // Only the "%" is emitted here; the loop then continues at the next character, so the
            // rest of the conversion is copied as text.
            out += '%';
        }
    }
    return out;
}

std::string listLines(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += n + "\r\n";
    return out;
}

}  // namespace vexa::installer
