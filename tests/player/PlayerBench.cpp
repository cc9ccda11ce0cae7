// Figures of the player window under Wine against the sample recording server (scripts/bench
// runs it beside scripts/with-server): pacing of a whole event, time to the first frame, and the
// user-interface thread's time per 640x480 frame against the bare decode and render of it.
#include <windows.h>

#include <ole2.h>
#include <olectl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "player/PlaybackValues.h"
#include "stream/StreamContext.h"
#include "tests/player/PlayerHarness.h"

namespace tolvane::test {
namespace {

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

bool IsWithin(HWND window, HWND ancestor) {
    return window == ancestor || ::IsChild(ancestor, window);
}

// Pacing: 100 frames over 10 s, from StartPlayback to the slider at 100.
void BenchPacing(const SampleEvent& event) {
    PlayerHost host;
    host.UseEvent(event, 0);
    if (!host.CreatePlayer()) {
        std::printf("pacing: the player window could not be made\n");
        return;
    }
    const int32_t interval = ComputeFrameInterval(host.Settings(), 400);
    const double eventMs = static_cast<double>(event.End - event.Start) * 1000.0;
    const double start = NowMs();
    host.Player().StartPlayback();
    const bool done = PumpUntil([&] { return host.Player().GetPlaybackProgress() >= 100; },
                                static_cast<int>(eventMs * 3));
    const double took = NowMs() - start;
    const double allowed = eventMs * 0.01 + interval;
    std::printf("pacing: %u frames over %.0f ms played in %.1f ms (ratio %.4f to the event's "
                "length; allowed %.0f ms either side: %s)\n",
                event.Frames, eventMs, took, took / eventMs, allowed,
                done && took >= eventMs - allowed && took <= eventMs + allowed ? "within"
                                                                               : "OUTSIDE");
}

// Time to the first frame: StartPlayback to the first frame presented, 20 starts.
void BenchFirstFrame(const SampleEvent& event) {
    PlayerHost host;
    host.UseEvent(event, 0);
    if (!host.CreatePlayer()) {
        std::printf("first frame: the player window could not be made\n");
        return;
    }
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        host.Player().StopPlayback(false);
        Pump(150);
        const double start = NowMs();
        host.Player().StartPlayback();
        // Presented: the frame message handled and the picture view painted.
        if (PumpUntil([&] { return host.Player().GetPlaybackProgress() >= 1; }, 5000)) {
            ::UpdateWindow(host.PictureWindow());
            times.push_back(NowMs() - start);
        }
    }
    if (times.empty()) {
        std::printf("first frame: no frame arrived\n");
        return;
    }
    std::printf("time to first frame over %zu starts: median %.2f ms, p95 %.2f ms, min %.2f ms, "
                "max %.2f ms\n",
                times.size(), Percentile(times, 0.5), Percentile(times, 0.95),
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
}

// One decode of a JPEG from global memory and its render to a window-compatible surface copied
// to the window: what showing a frame costs at the least.
double BareDecodeAndRender(const std::string& bytes, HWND window, int32_t width, int32_t height) {
    const double start = NowMs();
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, bytes.size());
    std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
    ::GlobalUnlock(block);
    IStream* stream = nullptr;
    IPicture* picture = nullptr;
    if (SUCCEEDED(::CreateStreamOnHGlobal(block, FALSE, &stream))) {
        ::OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                         reinterpret_cast<void**>(&picture));
        stream->Release();
    }
    if (picture) {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        picture->get_Width(&w);
        picture->get_Height(&h);
        HDC windowDc = ::GetDC(window);
        HDC memory = ::CreateCompatibleDC(windowDc);
        HBITMAP bitmap = ::CreateCompatibleBitmap(windowDc, width, height);
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        picture->Render(memory, 0, 0, width, height, 0, h, w, -h, nullptr);
        ::BitBlt(windowDc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        ::ReleaseDC(window, windowDc);
        picture->Release();
    }
    ::GlobalFree(block);
    ::GdiFlush();
    return NowMs() - start;
}

// The user-interface thread's time per 640x480 frame shown: the frame message (decode, draw,
// slider, label) and the paints it causes, against the bare decode and render.
void BenchFrameCost(const SampleEvent& event) {
    PlayerHost host;
    host.UseEvent(event, 0);
    host.Settings().ViewWidth = event.Width;
    host.Settings().ViewHeight = event.Height;
    if (!host.CreatePlayer()) {
        std::printf("frame cost: the player window could not be made\n");
        return;
    }
    HWND player = host.Player().GetSafeHwnd();
    host.Player().StartPlayback();
    double frameMs = 0;
    double paintMs = 0;
    int frames = 0;
    const double end = NowMs() + 6000;
    while (NowMs() < end && frames < 40) {
        MSG msg;
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            continue;
        }
        const bool frame = msg.message == WM_FRAME_READY && msg.hwnd == player;
        const bool paint = msg.message == WM_PAINT && IsWithin(msg.hwnd, player);
        const double start = NowMs();
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
        const double took = NowMs() - start;
        if (frame) {
            frameMs += took;
            ++frames;
        } else if (paint) {
            paintMs += took;
        }
    }
    host.Player().PausePlayback();
    if (frames == 0) {
        std::printf("frame cost: no frame arrived\n");
        return;
    }
    const std::string bytes = ReadFileBytes(FramePath(event.Id, 0));
    std::vector<double> bare;
    for (int i = 0; i < 40 && !bytes.empty(); ++i) {
        bare.push_back(BareDecodeAndRender(bytes, host.PictureWindow(), event.Width, event.Height));
    }
    double bareMean = 0;
    for (double b : bare) {
        bareMean += b / static_cast<double>(bare.size());
    }
    const double perFrame = (frameMs + paintMs) / frames;
    std::printf("UI thread per %dx%d frame over %d frames: %.3f ms (frame message %.3f ms, paints "
                "%.3f ms); bare decode and render %.3f ms; ratio %.2f\n",
                event.Width, event.Height, frames, perFrame, frameMs / frames, paintMs / frames,
                bareMean, bareMean > 0 ? perFrame / bareMean : 0.0);
}

} // namespace
} // namespace tolvane::test

int main() {
    using namespace tolvane::test;
    ::OleInitialize(nullptr);
    SampleEvent small;
    SampleEvent large;
    if (ServerPort() == 0 || !LoadSampleEvent(1, &small) || !LoadSampleEvent(2, &large)) {
        std::printf("player_bench: needs the recording server (run it with scripts/with-server)\n");
        ::OleUninitialize();
        return 1;
    }
    BenchFirstFrame(small);
    BenchFrameCost(large);
    BenchPacing(small);
    ::OleUninitialize();
    return 0;
}
