#include <windows.h>

#include <cmath>

#include "player/LocalTime.h"

namespace tolvane {

namespace {

// FILETIME counts 100 ns from 1601-01-01; 1970-01-01 is this many milliseconds later.
constexpr double kMsFrom1601To1970 = 11644473600000.0;

} // namespace

bool ToLocalTime(double msSince1970, CivilTime* out) {
    if (!std::isfinite(msSince1970)) {
        return false;
    }
    const double ms = std::floor(msSince1970) + kMsFrom1601To1970;
    if (ms < 0 || ms > 9e15) {
        return false;
    }
    const auto ticks = static_cast<ULONGLONG>(ms) * 10000u;
    FILETIME utcFile;
    utcFile.dwLowDateTime = static_cast<DWORD>(ticks);
    utcFile.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    // The zone's own rule for the moment's year (a zone whose rules changed over the years
    // keeps each year's), not today's offset.
    TIME_ZONE_INFORMATION zone;
    if (!::FileTimeToSystemTime(&utcFile, &utc) ||
        !::GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) ||
        !::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) {
        return false;
    }
    out->year = local.wYear;
    out->month = local.wMonth;
    out->day = local.wDay;
    out->hour = local.wHour;
    out->minute = local.wMinute;
    out->second = local.wSecond;
    out->millisecond = local.wMilliseconds;
    return true;
}

} // namespace tolvane
