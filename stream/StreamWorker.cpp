#include "stream/StreamWorker.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "stream/FrameNotify.h"
#include "stream/PartReader.h"
#include "stream/StreamClient.h"
#include "stream/StreamContext.h"
#include "stream/TextConvert.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kShortestInterval = 50;
// How often a full queue is looked at again while the window has not taken the last frame.
constexpr auto kQueueRecheck = std::chrono::milliseconds(5);

struct StreamWorker {
    StreamContext* Context = nullptr;
    StreamClient* Client = nullptr;
    uint8_t* FrameBuffer = nullptr;
    char PartType[kTextFieldSize] = {};
    bool IsOpen = false;
};

void CloseStream(StreamWorker& w) {
    if (w.Client) {
        DestroyStreamClient(w.Client);
        w.Client = nullptr;
    }
    w.IsOpen = false;
}

int OpenStream(StreamWorker& w) {
    StreamContext& ctx = *w.Context;
    try {
        std::string host = ToWireText(ctx.GetHost());
        std::string path = ToWireText(ctx.GetRequestPath());
        std::string user = ToWireText(ctx.GetUserName());
        std::string password = ToWireText(ctx.GetPassword());
        std::string cookie = ToWireText(ctx.GetCookie());
        w.Client =
            CreateStreamClient(host, ctx.Port, path, user, password, cookie, &ctx.CommandWaker());
    } catch (...) {
        // The socket library could not start, no socket could be made, or memory ran out:
        // the same as a connection that failed.
        w.Client = nullptr;
    }
    if (!w.Client) {
        return -1;
    }
    const StreamReader& r = *w.Client->Reader;
    if (!(r.IsConnected && r.HeadersRead)) {
        if (EnsureStream(*w.Client) != kStreamOk) {
            CloseStream(w);
            return -1;
        }
    }
    w.IsOpen = true;
    return 0;
}

void FetchFrame(StreamWorker& w) {
    if (!w.IsOpen) {
        OpenStream(w);
    }
    if (!w.Client) {
        return;
    }
    uint32_t length = 0;
    if (ReadPartHeader(*w.Client, w.PartType, &length) != kStreamOk || length == 0) {
        return;
    }
    if (ReadPartBody(*w.Client, w.FrameBuffer, kFrameBufferSize) != kStreamOk) {
        return;
    }
    if (w.Context->Frames.Count() <= 3) {
        w.Context->Frames.Append(w.FrameBuffer, length);
    }
    PostFrameReady(w.Context->OwnerWindow, w.Context);
}

int32_t CurrentInterval(const StreamContext& ctx) {
    return std::max(ctx.FrameInterval.load(), kShortestInterval);
}

// Fetches a frame whenever the window has taken the previous one, one interval after the start
// of the previous fetch, until a command is pending. The sleep ends as soon as one arrives.
void PlayLoop(StreamWorker& w) {
    StreamContext& ctx = *w.Context;
    Clock::time_point next = Clock::now();
    while (ctx.Command.load() == 0) {
        Clock::time_point now = Clock::now();
        if (now < next) {
            ctx.WaitForCommandUntil(next);
            continue;
        }
        if (ctx.Frames.Count() != 0) {
            ctx.WaitForCommandUntil(now + kQueueRecheck);
            continue;
        }
        FetchFrame(w);
        next = now + std::chrono::milliseconds(CurrentInterval(ctx));
    }
    CloseStream(w);
}

void RunCommands(StreamWorker& w) {
    for (;;) {
        switch (static_cast<StreamCommand>(w.Context->TakeCommand())) {
        case StreamCommand::Pause:
            break;
        case StreamCommand::Play:
            PlayLoop(w);
            break;
        case StreamCommand::Stop:
            CloseStream(w);
            break;
        case StreamCommand::ShowFirstFrame:
            FetchFrame(w);
            CloseStream(w);
            break;
        default:
            return;
        }
    }
}

} // namespace

uint32_t StreamWorkerProc(StreamContext* context) {
    StreamWorker w;
    w.Context = context;
    w.FrameBuffer = new (std::nothrow) uint8_t[kFrameBufferSize];
    if (w.FrameBuffer) {
        try {
            RunCommands(w);
        } catch (...) {
            // Nothing may leave the thread; the worker simply ends.
        }
        CloseStream(w);
        delete[] w.FrameBuffer;
    }
    context->MarkWorkerEnded();
    context->Release();
    return 0;
}

unsigned int StreamWorkerThreadProc(void* context) {
    return StreamWorkerProc(static_cast<StreamContext*>(context));
}

} // namespace tolvane
