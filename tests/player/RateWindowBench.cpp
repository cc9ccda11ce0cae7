// The playback rate through the whole player window under Wine, against the sample recording
// server (scripts/bench runs it beside scripts/with-server): for each rate, the time from
// StartPlayback to the event's last frame on screen (frame 0 backward) against
// frames / |rate| x interval, with the frames the picture showed and those the worker passed
// over or skipped. The same rows as rate_bench's, which drives the worker natively.
#include <windows.h>

#include <ole2.h>

#include <cmath>
#include <cstdio>

#include "playback/StreamContext.h"
#include "tests/player/PlayerHarness.h"

namespace tolvane::test {
namespace {

struct Row {
    int32_t event;
    int32_t width;
    int32_t height;
    int32_t frames; // the first frames of the event only, at its own interval
    double rate;
};

void PacingRow(const Row& row) {
    SampleEvent event;
    if (!LoadSampleEvent(row.event, &event)) {
        std::printf("pacing: no event %d\n", row.event);
        return;
    }
    PlayerHost host;
    host.UseEvent(event, 0);
    const double interval =
        static_cast<double>(event.End - event.Start) * 1000.0 / static_cast<double>(event.Frames);
    PlayerSettings& s = host.Settings();
    s.FrameCount = static_cast<uint32_t>(row.frames);
    s.EventEndTime = event.Start + static_cast<uint64_t>(row.frames * interval / 1000.0);
    s.ViewWidth = row.width;
    s.ViewHeight = row.height;
    s.PlaybackRate = row.rate;
    if (!host.CreatePlayer()) {
        std::printf("pacing: the player window could not be made\n");
        return;
    }
    CMainDialog& player = host.Player();
    const int32_t last = row.rate < 0 ? 0 : row.frames - 1;
    int32_t shown = 0;
    int32_t before = player.GetShownFrame();
    const double due = row.frames * interval / std::abs(row.rate);
    const double start = NowMs();
    player.StartPlayback();
    double reached = 0;
    PumpUntil(
        [&] {
            const int32_t now = player.GetShownFrame();
            if (now != before) {
                ++shown;
                before = now;
            }
            if (now == last && reached == 0) {
                reached = NowMs();
            }
            return reached != 0;
        },
        static_cast<int>(due * 3 + 10000));
    const StreamContext* context = player.GetStreamContext();
    const double took = reached - start;
    std::printf("pacing event %d at %dx%d, %d frames, rate %g: ratio %.3f (%.0f ms / %.0f ms), "
                "shown %d, passed over %u, skipped %u, requests %u%s\n",
                row.event, row.width, row.height, row.frames, row.rate, took / due, took, due,
                shown, context->FramesPassedOver.load(), context->FramesSkipped.load(),
                context->StreamsOpened.load(), reached == 0 ? " (THE END NEVER CAME)" : "");
}

} // namespace
} // namespace tolvane::test

int main() {
    using namespace tolvane::test;
    ::OleInitialize(nullptr);
    if (ServerPort() == 0) {
        std::printf("player_rate_bench: skipped, needs scripts/with-server\n");
        return 0;
    }
    const Row rows[] = {
        {1, 320, 240, 20, 0.25}, {1, 320, 240, 100, 2},   {1, 320, 240, 100, 4},
        {1, 320, 240, 100, 16},  {4, 1920, 1080, 50, 2},  {4, 1920, 1080, 50, 4},
        {4, 640, 360, 50, 2},    {4, 640, 360, 50, 4},    {1, 320, 240, 100, -1},
        {1, 320, 240, 100, -4},  {4, 1920, 1080, 50, -1}, {4, 1920, 1080, 50, -4},
    };
    for (const Row& row : rows) {
        PacingRow(row);
    }
    ::OleUninitialize();
    return 0;
}
