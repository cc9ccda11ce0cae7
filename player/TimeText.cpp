/*
 * Makes the texts of the time label from the event's length and a frame index. ElapsedSeconds
 * turns the index into seconds, FormatSpan lays seconds out as a clock, and FormatTimeText joins
 * the elapsed and total parts.
 */
#include "player/TimeText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tolvane {

std::u16string WidenAscii(const char* text) {
    std::u16string out;
    for (; *text; ++text) {
        // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9
        // becomes 0x00E9, not 0xFFE9.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

namespace {

// Seconds as FormatSpan takes them; a length beyond its range is never shown as negative.
int64_t ToSpan(uint64_t seconds) {
    return seconds > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(seconds);
}

} // namespace

std::u16string FormatSpan(int64_t t) {
    // Whole days are dropped: 90061 seconds are 25 hours, less 24, and so give "01:01:01".
    const long long hours = t / 3600 - (t / 86400) * 24;
    const long long minutes = t / 60 - (t / 3600) * 60;
    const long long seconds = t - (t / 60) * 60;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    return WidenAscii(text);
}

uint64_t ElapsedSeconds(const PlayerSettings& settings, int32_t frameIndex) {
    const uint64_t total = EventLength(settings);
    if (settings.FrameCount == 0 || frameIndex < 0) {
        return frameIndex < 0 ? 0 : total;
    }
    // index x total / FrameCount without the product, which wraps for long events.
    const uint64_t index = static_cast<uint64_t>(frameIndex);
    // With 100 seconds, 30 frames and index 15, whole is 3 and rest 10: 45 + 150 / 30 = 50. The
    // product rest * index fits, both factors being below 2^32.
    const uint64_t whole = total / settings.FrameCount;
    const uint64_t rest = total % settings.FrameCount;
    return whole != 0 && index > UINT64_MAX / whole - 1
               ? UINT64_MAX
               : whole * index + rest * index / settings.FrameCount;
}

std::u16string FormatTimeText(const PlayerSettings& settings, int32_t frameIndex) {
    const uint64_t total = EventLength(settings);
    std::u16string text =
        frameIndex < 0 ? u"--:--:--" : FormatSpan(ToSpan(ElapsedSeconds(settings, frameIndex)));
    text += u'/';
    text += FormatSpan(ToSpan(total));
    return text;
}

std::u16string RateSuffix(double rate) {
    if (rate == 1) {
        return {};
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, " x%g", rate);
    // snprintf returns the length it wanted, or a negative number on failure, so the count is held
    // to what the buffer can contain.
    return std::u16string(text, text + std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
}

} // namespace tolvane
