// A frame step's latency on the player window's thread under Wine, against the sample recording
// server (scripts/bench runs it beside scripts/with-server), for event 1 at 320x240 and event 4
// at 1920x1080, in one run: median and p99 of 100 steps each
// - from the frame cache with the frame before and after decoded ahead (a step of one while
//   paused, as the arrows and StepFrame(1) make it);
// - from the frame cache decoded in the step (a step of two, to a frame that is cached but no
//   neighbour: what every step from the cache cost before the pictures were decoded ahead);
// - the picture work of a step from the cache as it was first built: the cache's copy, the
//   system's picture decoder and its render;
// - one decode alone of the frame at the picture's size (the target: a step from the cache
//   takes less);
// - with a one-frame request (the cache emptied before each), one every 300 ms so that the
//   control's 4 connections a second never hold a step back; against the server's time to first
//   byte of the same request on a fresh connection plus one decode (the target), and against
//   its time to the first frame's last byte plus one decode; once with a new picture made for
//   every decode, as before the spare picture, and once as the control does it; with how many
//   of them went on the connection the worker made ahead while paused.
#include <winsock2.h>
#include <windows.h>

#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/JpegDecoder.h"
#include "playback/StreamContext.h"
#include "tests/player/PlayerHarness.h"
#include "widgets/PictureView.h"

namespace tolvane::test {
namespace {

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures Percentiles(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) {
        return f;
    }
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    // Nearest rank: the 99th of 100.
    f.p99 = ms[std::min(ms.size() - 1, (ms.size() * 99 + 99) / 100 - 1)];
    return f;
}

void Print(const char* what, const Figures& f, const Figures& yardstick) {
    std::printf("  %-58s median %7.3f ms, p99 %7.3f ms (%.2f and %.2f of the yardstick)\n", what,
                f.median, f.p99, yardstick.median > 0 ? f.median / yardstick.median : 0.0,
                yardstick.p99 > 0 ? f.p99 / yardstick.p99 : 0.0);
}

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The server's answer to one request on a fresh connection, as the control makes one: the
// time from the connect to its first byte, and to the last byte of its first part (the frame,
// by the part's Content-Length). Negative where it failed.
struct Answer {
    double firstByte = -1;
    double firstFrame = -1;
};

Answer TimeTheAnswer(const std::string& path) {
    Answer answer;
    const double start = NowMs();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return answer;
    }
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = ::htons(static_cast<u_short>(ServerPort()));
    to.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    const std::string request = "GET /" + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::send(s, request.data(), static_cast<int>(request.size()), 0) !=
            static_cast<int>(request.size())) {
        ::closesocket(s);
        return answer;
    }
    std::string got;
    char buffer[65536];
    for (;;) {
        const int n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        if (got.empty()) {
            answer.firstByte = NowMs() - start;
        }
        got.append(buffer, static_cast<size_t>(n));
        // The response head, the part's head, then the part's Content-Length bytes.
        const size_t head = got.find("\r\n\r\n");
        const size_t partHead = head == std::string::npos ? head : got.find("\r\n\r\n", head + 4);
        const size_t length = head == std::string::npos ? head : got.find("Content-Length: ", head);
        if (partHead != std::string::npos && length != std::string::npos && length < partHead &&
            got.size() >= partHead + 4 + std::stoul(got.substr(length + 16))) {
            answer.firstFrame = NowMs() - start;
            break;
        }
    }
    ::closesocket(s);
    return answer;
}

void BenchSteps(const SampleEvent& event, int32_t width, int32_t height) {
    PlayerHost host;
    host.UseEvent(event, 0);
    host.Settings().ViewWidth = width;
    host.Settings().ViewHeight = height;
    if (!host.CreatePlayer()) {
        std::printf("steps: the player window could not be made\n");
        return;
    }
    CMainDialog& player = host.Player();
    const int32_t frames = static_cast<int32_t>(event.Frames);
    std::printf("-- event %d, %u frames at %dx%d\n", event.Id, event.Frames, width, height);
    // Played through once, so every frame is cached; it ends paused on the last frame.
    player.SetPlaybackRate(4);
    player.StartPlayback();
    PumpUntil([&] { return player.GetShownFrame() == frames - 1; }, 60000);
    Pump(200);
    const size_t cached = player.GetStreamContext()->Cache.Frames();
    if (cached < static_cast<size_t>(frames)) {
        std::printf("  only %zu of %d frames cached; the steps may ask the server\n", cached,
                    frames);
    }
    const auto settled = [&] { PumpUntil([&] { return player.NeighboursSettled(); }, 10000); };
    HWND window = player.GetSafeHwnd();
    // 100 steps of `size` frames, back and forth across the event, each timed to the return of
    // StepFrame and to the picture, slider and label painted.
    const auto steps = [&](int32_t size, std::vector<double>* call, std::vector<double>* painted) {
        int32_t direction = -1;
        for (int k = 0; k < 100; ++k) {
            const int32_t at = player.GetShownFrame();
            if (at + direction * size < 0 || at + direction * size > frames - 1) {
                direction = -direction;
            }
            settled();
            const double t0 = NowMs();
            player.StepFrame(direction * size);
            const double t1 = NowMs();
            ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            const double t2 = NowMs();
            call->push_back(t1 - t0);
            painted->push_back(t2 - t0);
        }
    };

    std::vector<double> aheadCall, aheadPainted, hereCall, herePainted;
    const uint32_t before = player.StepsFromDecodedPictures();
    steps(1, &aheadCall, &aheadPainted);
    const uint32_t fromPictures = player.StepsFromDecodedPictures() - before;
    steps(2, &hereCall, &herePainted);
    const uint32_t wrongly = player.StepsFromDecodedPictures() - before - fromPictures;

    // One decode alone, and the first build's picture work, on the same frames.
    JpegDecoder decoder;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    std::vector<double> decodes, systemWay;
    CPictureEx* view = player.GetPictureView();
    for (int k = 0; k < 100; ++k) {
        const int32_t frame = k % frames;
        FrameBlockPtr block{player.GetStreamContext()->Cache.MakeBlock(frame)};
        if (!block) {
            continue;
        }
        const uint8_t* bytes = LockFrameMemory(block->Memory);
        const double t0 = NowMs();
        decoder.Decode(bytes, block->Length, width, height, out.data(), width * 4);
        decodes.push_back(NowMs() - t0);
        UnlockFrameMemory(block->Memory);
        const double t1 = NowMs();
        FrameBlockPtr copy{player.GetStreamContext()->Cache.MakeBlock(frame)};
        if (view->LoadFromBlock(static_cast<HGLOBAL>(copy->Memory), copy->Length)) {
            view->Present();
        }
        systemWay.push_back(NowMs() - t1);
    }
    const Figures decode = Percentiles(decodes);
    std::printf("  (yardstick: one decode at %dx%d, median %.3f ms, p99 %.3f ms)\n", width, height,
                decode.median, decode.p99);
    Print("step of one, decoded ahead: the call", Percentiles(aheadCall), decode);
    Print("step of one, decoded ahead: to painted", Percentiles(aheadPainted), decode);
    std::printf("    %u of 100 showed a picture decoded ahead\n", fromPictures);
    Print("step of two, decoded in the step: the call", Percentiles(hereCall), decode);
    Print("step of two, decoded in the step: to painted", Percentiles(herePainted), decode);
    if (wrongly != 0) {
        std::printf("    %u steps of two took a picture decoded ahead (NOT EXPECTED)\n", wrongly);
    }
    Print("as first built: copy, system decoder and render", Percentiles(systemWay), decode);

    // With a request: the cache emptied, then a step of one; 300 ms apart. Once with every
    // decode making a new picture (as before the window gave the one it took off the screen back
    // for the next decode), then as the control does it.
    const auto requests = [&](bool keepSpare, const char* what) {
        player.GetStreamContext()->SpareBitmap.SetKeeping(keepSpare);
        const SpareCounts& spares = player.GetStreamContext()->GetClientMemory()->Spares;
        const uint32_t usedBefore = spares.Used.load();
        std::vector<double> withRequest, firstByte, firstFrame;
        int32_t direction = -1;
        for (int k = 0; k < 100; ++k) {
            const int32_t at = player.GetShownFrame();
            if (at + direction < 0 || at + direction > frames - 1) {
                direction = -direction;
            }
            const int32_t target = at + direction;
            player.ForgetFrames();
            const double t0 = NowMs();
            player.StepFrame(direction);
            if (!PumpUntil([&] { return player.GetShownFrame() == target; }, 10000)) {
                std::printf("  a step with a request was not answered\n");
                break;
            }
            withRequest.push_back(NowMs() - t0);
            Pump(static_cast<int>(std::max(0.0, 300 - (NowMs() - t0))));
            const Answer answer = TimeTheAnswer(Narrow(player.BuildRequestPath(target)));
            firstByte.push_back(answer.firstByte);
            firstFrame.push_back(answer.firstFrame);
        }
        std::printf("  %s:\n", what);
        const Figures ttfb = Percentiles(firstByte);
        const Figures yardstick{ttfb.median + decode.median, ttfb.p99 + decode.p99};
        std::printf(
            "  (server's time to first byte, fresh connection: median %.3f ms, p99 %.3f ms; "
            "yardstick: that plus one decode, %.3f and %.3f ms)\n",
            ttfb.median, ttfb.p99, yardstick.median, yardstick.p99);
        Print("step of one with a one-frame request, to shown", Percentiles(withRequest),
              yardstick);
        const Figures frame = Percentiles(firstFrame);
        const Figures whole{frame.median + decode.median, frame.p99 + decode.p99};
        std::printf("  (the server's time to the first frame's last byte: median %.3f ms, p99 "
                    "%.3f ms; that plus one decode, %.3f and %.3f ms)\n",
                    frame.median, frame.p99, whole.median, whole.p99);
        Print("the same against the whole frame's arrival plus one decode",
              Percentiles(withRequest), whole);
        std::printf("    %u of %zu went on the connection made ahead while paused\n",
                    spares.Used.load() - usedBefore, withRequest.size());
    };
    requests(false, "with a request, a new picture for every decode (as before)");
    requests(true, "with a request, decoded into the picture last taken off the screen");
}

} // namespace
} // namespace tolvane::test

int main() {
    using namespace tolvane::test;
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    ::OleInitialize(nullptr);
    SampleEvent one, four;
    if (ServerPort() == 0 || !LoadSampleEvent(1, &one) || !LoadSampleEvent(4, &four)) {
        std::printf("player_step_bench: skipped, needs scripts/with-server\n");
        return 0;
    }
    BenchSteps(one, 320, 240);
    BenchSteps(four, 1920, 1080);
    ::OleUninitialize();
    ::WSACleanup();
    return 0;
}
