#include "player/PlaybackValues.h"

#include <cstdint>
#include <cstdio>

namespace tolvane {

std::u16string BuildRequestPath(const PlayerSettings& settings, uint32_t frameStart) {
    char text[128];
    const int n = std::snprintf(
        text, sizeof text, "ovisto/cgi/player_src.cgi?eventid=%u&framestart=%u&timestamp=%llu",
        static_cast<unsigned>(settings.EventID), static_cast<unsigned>(frameStart),
        static_cast<unsigned long long>(settings.EventTimeStamp));
    std::u16string path;
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) {
        path.push_back(static_cast<char16_t>(text[i]));
    }
    return path;
}

uint32_t RequestStartFrame(const PlayerSettings& settings) {
    if (settings.FrameCount != 0 && settings.StartFrame >= settings.FrameCount) {
        return settings.FrameCount - 1;
    }
    return settings.StartFrame;
}

int32_t ComputeFrameInterval(const PlayerSettings& settings, int32_t current) {
    return PaceInterval(EventLength(settings), settings.FrameCount, current);
}

int32_t SliderMaximum(const PlayerSettings& settings) {
    return settings.FrameCount > static_cast<uint32_t>(INT32_MAX)
               ? INT32_MAX
               : static_cast<int32_t>(settings.FrameCount);
}

int32_t StartSliderPosition(const PlayerSettings& settings) {
    const int32_t maximum = SliderMaximum(settings);
    return settings.StartFrame > static_cast<uint32_t>(maximum)
               ? maximum
               : static_cast<int32_t>(settings.StartFrame);
}

} // namespace tolvane
