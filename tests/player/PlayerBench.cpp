// Figures of the player window under Wine against the sample recording server (scripts/bench
// runs it beside scripts/with-server): pacing of a whole event, time to the first frame, and the
// user-interface thread's time per 640x480 frame against the bare decode and render of it; for
// the camera events 4 (1920x1080) and 5 (3840x2160): pacing at 100 and 50 ms shown at 640x360
// and at their own size, the window thread's share of the frame interval, the worker's decode
// and scale per frame against the old OleLoadPicture and Render, and memory and GDI objects
// over 1,000 frames.
#include <windows.h>

#include <ole2.h>
#include <olectl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "player/PlaybackValues.h"
#include "player/ZoomView.h"
#include "playback/FrameBitmap.h"
#include "playback/StreamContext.h"
#include "tests/player/PlayerHarness.h"
#include "imaging/JpegDecoder.h"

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

// What the window's thread spent while the player plays: on frame messages and on the paints
// of the player's windows, until `maxFrames` frames or `maxMs` have passed; playback is paused
// at the end.
struct FrameWork {
    double frameMs = 0;
    double paintMs = 0;
    int frames = 0;
};

FrameWork MeasureFrameWork(PlayerHost& host, int maxFrames, double maxMs) {
    HWND player = host.Player().GetSafeHwnd();
    host.Player().StartPlayback();
    FrameWork work;
    const double end = NowMs() + maxMs;
    while (NowMs() < end && work.frames < maxFrames) {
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
            work.frameMs += took;
            ++work.frames;
        } else if (paint) {
            work.paintMs += took;
        }
    }
    host.Player().PausePlayback();
    return work;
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
    const FrameWork work = MeasureFrameWork(host, 40, 6000);
    const double frameMs = work.frameMs;
    const double paintMs = work.paintMs;
    const int frames = work.frames;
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

// Pacing of a camera event shown at width x height: StartPlayback to the 50th frame on the
// slider, against 49 frame intervals (the first frame is shown at once). An interval of 50 ms
// is had by announcing twice the frames over the same time (the server still sends 50).
void BenchCameraPacing(const SampleEvent& event, int32_t width, int32_t height, int32_t interval) {
    PlayerHost host;
    host.UseEvent(event, 0);
    host.Settings().ViewWidth = width;
    host.Settings().ViewHeight = height;
    const uint32_t nominalFrames =
        static_cast<uint32_t>((event.End - event.Start) * 1000 / static_cast<uint64_t>(interval));
    host.Settings().FrameCount = nominalFrames;
    if (!host.CreatePlayer()) {
        std::printf("camera pacing: the player window could not be made\n");
        return;
    }
    const int32_t used = ComputeFrameInterval(host.Settings(), 400);
    const double start = NowMs();
    host.Player().StartPlayback();
    const bool done =
        PumpUntil([&] { return host.Player().GetPlaybackProgress() >= 50; }, 60 * used + 20000);
    const double took = NowMs() - start;
    const double nominal = 49.0 * used;
    std::printf("pacing event %d (%dx%d) shown at %dx%d, %d ms: 50th frame after %.1f ms, "
                "nominal %.0f ms, ratio %.4f%s\n",
                event.Id, event.Width, event.Height, width, height, used, took, nominal,
                took / nominal, done ? "" : " (NOT REACHED)");
}

// The window thread's time per camera frame shown at its own size (frame message and paints)
// against a 50 ms frame interval.
void BenchCameraFrameCost(const SampleEvent& event) {
    PlayerHost host;
    host.UseEvent(event, 0);
    host.Settings().ViewWidth = event.Width;
    host.Settings().ViewHeight = event.Height;
    host.Settings().FrameCount = event.Frames * 2; // 50 ms
    if (!host.CreatePlayer()) {
        std::printf("camera frame cost: the player window could not be made\n");
        return;
    }
    const FrameWork work = MeasureFrameWork(host, 45, 20000);
    const double frameMs = work.frameMs;
    const double busyMs = work.frameMs + work.paintMs;
    const int frames = work.frames;
    if (frames == 0) {
        std::printf("camera frame cost: no frame arrived\n");
        return;
    }
    const double perFrame = busyMs / frames;
    std::printf("window thread per %dx%d frame at its own size over %d frames: %.3f ms (frame "
                "message %.3f ms), %.1f %% of a 50 ms interval\n",
                event.Width, event.Height, frames, perFrame, frameMs / frames,
                perFrame / 50.0 * 100.0);
}

// The worker's decode and scale of a camera frame (libjpeg-turbo, into a DIB section as the
// worker makes it) to 640x360 and to its own size, against OleLoadPicture and Render of the
// same bytes to 640x360 on this thread. Median of 15.
void BenchCameraDecode(const SampleEvent& event, HWND window) {
    const std::string bytes = ReadFileBytes(FramePath(event.Id, 10));
    if (bytes.empty()) {
        std::printf("camera decode: frame not readable\n");
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    JpegDecoder decoder;
    auto decode = [&](int32_t width, int32_t height) {
        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
            const double start = NowMs();
            uint8_t* pixels = nullptr;
            FrameBitmap bitmap = AllocFrameBitmap(width, height, &pixels);
            const bool ok =
                bitmap && decoder.Decode(data, bytes.size(), width, height, pixels, width * 4);
            FreeFrameBitmap(bitmap);
            times.push_back(ok ? NowMs() - start : -1);
        }
        return Percentile(times, 0.5);
    };
    const double small = decode(640, 360);
    const double own = decode(event.Width, event.Height);
    std::vector<double> old;
    for (int i = 0; i < 15; ++i) {
        old.push_back(BareDecodeAndRender(bytes, window, 640, 360));
    }
    const double oldMs = Percentile(old, 0.5);
    std::printf("decode event %d frame (%zu bytes): to 640x360 (DCT 1/%d) %.2f ms, to %dx%d (1/1) "
                "%.2f ms; OleLoadPicture and Render to 640x360 %.2f ms (%.1fx slower)\n",
                event.Id, bytes.size(),
                JpegDecoder::ScaleDenominator(event.Width, event.Height, 640, 360), small,
                event.Width, event.Height, own, oldMs, small > 0 ? oldMs / small : 0.0);
}

// Working set and GDI objects over 1,000 frames of event 5 at 640x360 and 50 ms: the event
// played 20 times, figures after 100 frames and after 1,000.
void BenchCameraMemory(const SampleEvent& event) {
    PlayerHost host;
    host.UseEvent(event, 0);
    host.Settings().ViewWidth = 640;
    host.Settings().ViewHeight = 360;
    host.Settings().FrameCount = event.Frames * 2;
    if (!host.CreatePlayer()) {
        std::printf("camera memory: the player window could not be made\n");
        return;
    }
    auto figures = [](SIZE_T* workingSet, DWORD* gdi) {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
        *workingSet = counters.WorkingSetSize;
        *gdi = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    };
    SIZE_T early = 0;
    SIZE_T late = 0;
    DWORD earlyGdi = 0;
    DWORD lateGdi = 0;
    int shown = 0;
    for (int pass = 0; pass < 20; ++pass) {
        host.Player().StartPlayback();
        if (!PumpUntil([&] { return host.Player().GetPlaybackProgress() >= 50; }, 30000)) {
            break;
        }
        shown += 50;
        if (shown == 100) {
            figures(&early, &earlyGdi);
        }
    }
    figures(&late, &lateGdi);
    if (shown < 1000 || early == 0) {
        std::printf("camera memory: only %d frames shown\n", shown);
        return;
    }
    std::printf("memory over 1000 frames of event 5: working set %lu KB after 100, %lu KB after "
                "1000 (%+.1f %%); GDI objects %lu and %lu\n",
                static_cast<unsigned long>(early / 1024), static_cast<unsigned long>(late / 1024),
                (static_cast<double>(late) - static_cast<double>(early)) * 100.0 /
                    static_cast<double>(early),
                static_cast<unsigned long>(earlyGdi), static_cast<unsigned long>(lateGdi));
}

// The zoom and full screen on event 5 (3840x2160, 100 ms a frame), in one run: the window
// thread's time per frame shown at 640x360 whole and zoomed 4 times, and full screen (entered as
// a user does, with a double-click on the picture) at the screen's size; and the decode of one
// frame on a worker's decoder at 640x360, whole and zoomed 4 times. Medians of 15 decodes.
void BenchZoomAndFullScreen(const SampleEvent& event) {
    PlayerHost host;
    host.UseEvent(event, 0);
    host.Settings().ViewWidth = 640;
    host.Settings().ViewHeight = 360;
    if (!host.CreatePlayer()) {
        std::printf("zoom: the player window could not be made\n");
        return;
    }
    const auto perFrame = [](const FrameWork& w) {
        return w.frames ? (w.frameMs + w.paintMs) / w.frames : 0.0;
    };
    const FrameWork whole = MeasureFrameWork(host, 40, 15000);
    host.Player().StopPlayback(false);
    Pump(300);
    host.Player().SetZoom(ZoomView{4, 0.5, 0.5});
    const FrameWork zoomed = MeasureFrameWork(host, 40, 15000);
    host.Player().StopPlayback(false);
    Pump(300);
    host.Player().SetZoom(ZoomView());
    RECT picture;
    ::GetWindowRect(host.PictureWindow(), &picture);
    POINT middle = {(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2};
    ::ScreenToClient(host.Player().GetSafeHwnd(), &middle);
    ::SendMessageW(host.Player().GetSafeHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON,
                   MAKELPARAM(middle.x, middle.y));
    Pump(300);
    RECT screen;
    ::GetWindowRect(host.PictureWindow(), &screen);
    const FrameWork full = MeasureFrameWork(host, 40, 15000);
    const bool wasFull = host.Player().IsFullScreen();
    host.Player().LeaveFullScreen();
    std::printf(
        "window thread per event-5 frame over %d/%d/%d frames: %.3f ms at 640x360, %.3f ms "
        "at 640x360 zoomed 4x (ratio %.2f), %.3f ms full screen with the picture at %ldx%ld%s "
        "(ratio %.2f); of a 100 ms interval %.1f %% / %.1f %% / %.1f %%\n",
        whole.frames, zoomed.frames, full.frames, perFrame(whole), perFrame(zoomed),
        perFrame(whole) > 0 ? perFrame(zoomed) / perFrame(whole) : 0.0, perFrame(full),
        screen.right - screen.left, screen.bottom - screen.top, wasFull ? "" : " (NOT FULL SCREEN)",
        perFrame(whole) > 0 ? perFrame(full) / perFrame(whole) : 0.0,
        perFrame(whole) / 100.0 * 100.0, perFrame(zoomed) / 100.0 * 100.0,
        perFrame(full) / 100.0 * 100.0);

    const std::string bytes = ReadFileBytes(FramePath(event.Id, 10));
    JpegDecoder decoder;
    std::vector<uint8_t> out(640 * 360 * 4);
    const auto median = [&](const DecodeRegion& region) {
        std::vector<double> times;
        for (int i = 0; i < 15 && !bytes.empty(); ++i) {
            const double start = NowMs();
            decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), region,
                           640, 360, out.data(), 640 * 4);
            times.push_back(NowMs() - start);
        }
        return times.empty() ? 0.0 : Percentile(times, 0.5);
    };
    const double wholeDecode = median(DecodeRegion());
    const double zoomDecode = median(RegionOf(ZoomView{4, 0.5, 0.5}));
    std::printf("decode of a 3840x2160 frame to 640x360 on a worker's decoder: %.1f ms whole "
                "(1/4 scale), %.1f ms zoomed 4x (full scale, the middle 960x540); ratio %.2f\n",
                wholeDecode, zoomDecode, wholeDecode > 0 ? zoomDecode / wholeDecode : 0.0);
}

// CPU (kernel and user, ms) of each thread of this process now, by thread id.
std::map<DWORD, double> ThreadCpuMs() {
    std::map<DWORD, double> cpu;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return cpu;
    }
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) {
            continue;
        }
        HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        FILETIME created, exited, kernel, user;
        if (thread && ::GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
            const auto ms = [](const FILETIME& t) {
                return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                           t.dwLowDateTime) /
                       10000.0;
            };
            cpu[entry.th32ThreadID] = ms(kernel) + ms(user);
        }
        if (thread) {
            ::CloseHandle(thread);
        }
    }
    ::CloseHandle(snapshot);
    return cpu;
}

double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

// The CPU per second of one stretch, the process's and its threads' by role: this (the window's)
// thread, the threads the player window made as it was created (the stream worker), those made
// while it played (the decode threads; one that ended within the stretch is missed), the rest.
struct CpuShare {
    double process = 0;
    double window = 0;
    double worker = 0;
    double decoders = 0;
    double other = 0;
};

CpuShare PerSecond(const std::map<DWORD, double>& before, const std::map<DWORD, double>& after,
                   const std::map<DWORD, double>& beforePlayer, double processMs, double seconds) {
    CpuShare share;
    share.process = processMs / seconds;
    for (const auto& [id, ms] : after) {
        const auto then = before.find(id);
        const double used = (ms - (then == before.end() ? 0.0 : then->second)) / seconds;
        if (id == ::GetCurrentThreadId()) {
            share.window += used;
        } else if (beforePlayer.count(id)) {
            share.other += used;
        } else if (then != before.end()) {
            share.worker += used;
        } else {
            share.decoders += used;
        }
    }
    return share;
}

// Pumps as a host's message loop does, asleep until a message comes (at most 100 ms), rather than
// looking every few milliseconds as the tests' pump does: its own CPU would otherwise hide the
// unseen control's.
bool PumpAsleepUntil(const std::function<bool()>& done, int timeoutMs) {
    const double end = NowMs() + timeoutMs;
    while (!done()) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        const double left = end - NowMs();
        if (left <= 0) {
            return done();
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min(left, 100.0)),
                                    QS_ALLINPUT);
    }
    return true;
}

// A control scrolled away (clipped to nothing) against a visible one, in one run: the process's
// CPU per second while event 4 (1920x1080) plays at 480x270, once seen and once clipped away,
// `rounds` times each in turn, with the process's own CPU beside a player that does not play
// taken off both; and each stretch's CPU by thread.
void BenchUnseen(const SampleEvent& event, int rounds) {
    double idle = 0;
    {
        PlayerHost host;
        host.UseEvent(event, 0);
        if (host.CreatePlayer()) {
            Pump(300);
            const double cpu = ProcessCpuMs();
            const double start = NowMs();
            PumpAsleepUntil([] { return false; }, 10000);
            idle = (ProcessCpuMs() - cpu) / ((NowMs() - start) / 1000.0);
        }
    }
    CpuShare sum[2];
    for (int round = 0; round < rounds; ++round) {
        for (int clipped = 0; clipped < 2; ++clipped) {
            const std::map<DWORD, double> beforePlayer = ThreadCpuMs();
            PlayerHost host;
            host.UseEvent(event, 0);
            host.Settings().ViewWidth = 480;
            host.Settings().ViewHeight = 270;
            if (!host.CreatePlayer()) {
                std::printf("unseen: the player window could not be made\n");
                return;
            }
            host.Player().SetClippedAway(clipped != 0);
            Pump(300);
            const std::map<DWORD, double> before = ThreadCpuMs();
            const double cpu = ProcessCpuMs();
            const double start = NowMs();
            host.Player().StartPlayback();
            PumpAsleepUntil([&] { return host.Player().GetPlaybackProgress() >= 45; }, 20000);
            const double seconds = (NowMs() - start) / 1000.0;
            const CpuShare s =
                PerSecond(before, ThreadCpuMs(), beforePlayer, ProcessCpuMs() - cpu, seconds);
            sum[clipped].process += s.process / rounds;
            sum[clipped].window += s.window / rounds;
            sum[clipped].worker += s.worker / rounds;
            sum[clipped].decoders += s.decoders / rounds;
            sum[clipped].other += s.other / rounds;
        }
    }
    const double seen = sum[0].process - idle;
    const double away = sum[1].process - idle;
    std::printf("event 4 at 480x270, %d rounds: process CPU %.1f ms a second seen, %.1f ms clipped "
                "away, %.1f ms not playing; the control's share clipped away %.1f %% of seen "
                "(target under 5 %%)\n",
                rounds, sum[0].process, sum[1].process, idle, seen > 0 ? away / seen * 100.0 : 0.0);
    const char* names[2] = {"seen", "clipped away"};
    for (int clipped = 0; clipped < 2; ++clipped) {
        const CpuShare& s = sum[clipped];
        std::printf("  %s, ms a second: window thread %.1f, worker %.1f, decode threads %.1f, "
                    "other threads %.1f\n",
                    names[clipped], s.window, s.worker, s.decoders, s.other);
    }
}

} // namespace
} // namespace tolvane::test

// With the argument "unseen" [ROUNDS] only the unseen control's share is measured.
int main(int argc, char** argv) {
    using namespace tolvane::test;
    ::OleInitialize(nullptr);
    const bool unseenOnly = argc > 1 && std::strcmp(argv[1], "unseen") == 0;
    SampleEvent small;
    SampleEvent large;
    if (ServerPort() == 0 || !LoadSampleEvent(1, &small) || !LoadSampleEvent(2, &large)) {
        std::printf("player_bench: needs the recording server (run it with scripts/with-server)\n");
        ::OleUninitialize();
        return 1;
    }
    SampleEvent hd;
    if (unseenOnly) {
        if (LoadSampleEvent(4, &hd)) {
            BenchUnseen(hd, argc > 2 ? std::max(1, std::atoi(argv[2])) : 1);
        }
        ::OleUninitialize();
        return 0;
    }
    BenchFirstFrame(small);
    BenchFrameCost(large);
    BenchPacing(small);
    SampleEvent uhd;
    if (LoadSampleEvent(4, &hd) && LoadSampleEvent(5, &uhd)) {
        for (const SampleEvent* e : {&hd, &uhd}) {
            for (int32_t interval : {100, 50}) {
                BenchCameraPacing(*e, 640, 360, interval);
                BenchCameraPacing(*e, e->Width, e->Height, interval);
            }
        }
        BenchCameraFrameCost(hd);
        BenchCameraFrameCost(uhd);
        {
            PlayerHost host;
            host.UseEvent(hd, 0);
            if (host.CreatePlayer()) {
                BenchCameraDecode(hd, host.PictureWindow());
                BenchCameraDecode(uhd, host.PictureWindow());
            }
        }
        BenchCameraMemory(uhd);
        BenchUnseen(hd, 1);
        BenchZoomAndFullScreen(uhd);
    } else {
        std::printf("player_bench: camera events 4 and 5 missing\n");
    }
    ::OleUninitialize();
    return 0;
}
