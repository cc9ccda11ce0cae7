#include "player/TimeText.h"

#include <cstdio>

namespace tolvane {

namespace {

std::u16string Widen(const char* text) {
    std::u16string out;
    for (; *text; ++text) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

} // namespace

std::u16string FormatSpan(int64_t t) {
    const long long hours = t / 3600 - (t / 86400) * 24;
    const long long minutes = t / 60 - (t / 3600) * 60;
    const long long seconds = t - (t / 60) * 60;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    return Widen(text);
}

std::u16string FormatTimeText(const PlayerSettings& settings, int32_t frameIndex) {
    const uint64_t total = settings.EventEndTime - settings.EventStartTime;
    std::u16string text;
    if (frameIndex < 0) {
        text = u"--:--:--";
    } else {
        uint64_t elapsed = total;
        if (settings.FrameCount != 0) {
            elapsed = (static_cast<uint64_t>(frameIndex) * total) / settings.FrameCount;
        }
        text = FormatSpan(static_cast<int64_t>(elapsed));
    }
    text += u'/';
    text += FormatSpan(static_cast<int64_t>(total));
    return text;
}

} // namespace tolvane
