/*
 * Splits a moment into whole seconds, which the C library turns into local calendar fields, and
 * the milliseconds left over.
 */
#include <cmath>
#include <ctime>

#include "player/LocalTime.h"

namespace tolvane {

bool ToLocalTime(double msSince1970, CivilTime* out) {
    // Keeps the cast below defined: 1e17 ms is 1e14 s, which fits a 64-bit time_t.
    if (!std::isfinite(msSince1970) || std::fabs(msSince1970) > 1e17) {
        return false;
    }
    const double wholeMs = std::floor(msSince1970);
    // Floor, not truncation, keeps milliseconds in 0..999 before 1970: -1 ms gives second -1 and
    // millisecond 999.
    const double seconds = std::floor(wholeMs / 1000.0);
    const auto t = static_cast<time_t>(seconds);
    tzset(); // a TZ set since the last call is taken
    std::tm parts{};
    if (!localtime_r(&t, &parts)) {
        return false;
    }
    out->year = parts.tm_year + 1900;
    out->month = parts.tm_mon + 1;
    out->day = parts.tm_mday;
    out->hour = parts.tm_hour;
    out->minute = parts.tm_min;
    out->second = parts.tm_sec;
    out->millisecond = static_cast<int32_t>(wholeMs - seconds * 1000.0);
    return true;
}

} // namespace tolvane
