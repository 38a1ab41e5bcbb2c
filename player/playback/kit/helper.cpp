/*
 * Text and decibel conversions for the kit's displays and volume controls.
 */
#include "player/playback/kit/helper.h"

#include <cmath>
#include <cstdio>

namespace lumetra::kit {

std::string timeText(int64_t milliseconds) {
    // 125400 ms is 1254 tenths: 2 minutes, 125 % 60 = 5 s, 4 tenths, giving "2:05.4"; minutes
    // never wrap into hours.
    const int64_t tenths = milliseconds > 0 ? milliseconds / 100 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

double decibels(double volume, double reference) {
    return 20.0 * std::log10(volume / reference);
}

double volumeFor(double decibels, double reference) {
    return reference * std::pow(10.0, decibels / 20.0);
}

}  // namespace lumetra::kit
