#include "stream/StreamWorker.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "stream/FrameNotify.h"
#include "stream/PartReader.h"
#include "stream/StreamClient.h"
#include "stream/StreamContext.h"
#include "stream/TextConvert.h"
#include "widgets/JpegDecoder.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

struct StreamWorker {
    StreamContext* Context = nullptr;
    std::unique_ptr<StreamClient> Client;
    std::unique_ptr<uint8_t[]> FrameBuffer;
    uint32_t FrameCapacity = 0;
    char PartType[kTextFieldSize] = {};
    bool IsOpen = false;
    std::unique_ptr<JpegDecoder> Decoder; // made at the first frame to decode
};

// Decodes a JPEG frame at the context's decode size into a bitmap of the record's. Anything
// libjpeg-turbo refuses is left to the window's own decoder.
void DecodeFrame(StreamWorker& w, FrameBlock* block, const uint8_t* bytes) {
    const int32_t width = w.Context->DecodeWidth.load();
    const int32_t height = w.Context->DecodeHeight.load();
    if (width <= 0 || height <= 0 || block->Length < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return;
    }
    if (!w.Decoder) {
        w.Decoder.reset(new (std::nothrow) JpegDecoder);
        if (!w.Decoder) {
            return;
        }
    }
    uint8_t* pixels = nullptr;
    FrameBitmap bitmap = AllocFrameBitmap(width, height, &pixels);
    if (!bitmap) {
        return;
    }
    if (!w.Decoder->Decode(bytes, block->Length, width, height, pixels, width * 4)) {
        FreeFrameBitmap(bitmap);
        return;
    }
    block->Bitmap = bitmap;
    block->BitmapWidth = width;
    block->BitmapHeight = height;
}

void CloseStream(StreamWorker& w) {
    w.Client.reset();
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
        w.Client = CreateStreamClient(host, ctx.Port, path, user, password, cookie,
                                      &ctx.CommandWaker(), ctx.Secure);
    } catch (...) {
        // The socket library could not start, no socket could be made, or memory ran out:
        // the same as a connection that failed.
        w.Client.reset();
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

// Reads the next part into a record of its own, not yet queued (*block; null when memory ran
// out). False when there is nothing to announce: the connection failed, or the part was empty
// or refused.
bool FetchFrame(StreamWorker& w, FrameBlock** block) {
    *block = nullptr;
    if (!w.IsOpen) {
        OpenStream(w);
    }
    if (!w.Client) {
        return false;
    }
    uint32_t length = 0;
    if (ReadPartHeader(*w.Client, w.PartType, &length) != kStreamOk || length == 0) {
        return false;
    }
    if (length > w.FrameCapacity && length <= kMaxPartSize) {
        // The largest buffer needed so far is kept; when a larger one cannot be had, the part
        // is skipped as too large.
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[length]);
        if (grown) {
            w.FrameBuffer = std::move(grown);
            w.FrameCapacity = length;
        }
    }
    if (ReadPartBody(*w.Client, w.FrameBuffer.get(), w.FrameCapacity) != kStreamOk) {
        return false;
    }
    *block = MakeFrameBlock(w.FrameBuffer.get(), length);
    if (*block) {
        DecodeFrame(w, *block, w.FrameBuffer.get());
    }
    return true;
}

// Queues a frame (dropped with 4 or more waiting) and announces it either way. A frame that
// could not be kept for lack of memory is still announced.
void DeliverFrame(StreamWorker& w, FrameBlock* block) {
    if (block && w.Context->Frames.Count() <= 3) {
        w.Context->Frames.Push(block);
    } else {
        FreeFrameBlock(block);
    }
    PostFrameReady(w.Context->OwnerWindow, w.Context);
}

int32_t CurrentInterval(const StreamContext& ctx) {
    return std::max(ctx.FrameInterval.load(), kMinFrameInterval);
}

// Plays until a command is pending. Frame n is announced at the start plus n intervals: each
// deadline follows from the one before, not from the moment a frame happened to go out, so the
// time spent reading and showing never adds up. The next frame is read (and held) as soon as
// the window has taken the previous one, which it signals, so it is ready at its deadline. A
// worker that fell more than an interval behind starts counting again from now rather than
// sending a burst. Every wait ends as soon as a command arrives.
void PlayLoop(StreamWorker& w) {
    StreamContext& ctx = *w.Context;
    Clock::time_point next = Clock::now();
    bool holding = false;
    FrameBlock* held = nullptr;
    while (ctx.Command.load() == 0) {
        if (!holding) {
            if (ctx.Frames.Count() != 0) {
                ctx.WaitForFramesTaken(Clock::now() + std::chrono::seconds(1));
                continue;
            }
            holding = FetchFrame(w, &held);
            if (!holding) {
                // Nothing to show (no connection, an empty or refused part): try again at the
                // next deadline.
                const Clock::time_point now = Clock::now();
                if (now < next) {
                    ctx.WaitForCommandUntil(next);
                }
                next = std::max(next, now) + std::chrono::milliseconds(CurrentInterval(ctx));
                continue;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now < next) {
            ctx.WaitForCommandUntil(next);
            continue;
        }
        DeliverFrame(w, held);
        held = nullptr;
        holding = false;
        const auto interval = std::chrono::milliseconds(CurrentInterval(ctx));
        next += interval;
        if (next + interval < now) {
            next = now + interval;
        }
    }
    FreeFrameBlock(held);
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
        case StreamCommand::ShowFirstFrame: {
            FrameBlock* block = nullptr;
            if (FetchFrame(w, &block)) {
                DeliverFrame(w, block);
            }
            CloseStream(w);
            break;
        }
        default:
            return;
        }
    }
}

} // namespace

uint32_t StreamWorkerProc(StreamContext* context) {
    StreamWorker w;
    w.Context = context;
    w.FrameBuffer.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
    if (w.FrameBuffer) {
        w.FrameCapacity = kFrameBufferSize;
        try {
            RunCommands(w);
        } catch (...) {
            // Nothing may leave the thread; the worker simply ends.
        }
        CloseStream(w);
        w.FrameBuffer.reset();
    }
    context->MarkWorkerEnded();
    context->Release();
    return 0;
}

unsigned int StreamWorkerThreadProc(void* context) {
    return StreamWorkerProc(static_cast<StreamContext*>(context));
}

} // namespace tolvane
