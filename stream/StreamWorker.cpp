#include "stream/StreamWorker.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "stream/Backoff.h"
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
    int FramesOnConnection = 0;           // frames read since the connection was opened
    uint32_t Serial = 0;                  // of the command being carried out
    std::unique_ptr<JpegDecoder> Decoder; // made at the first frame to decode
};

// What one fetch came to.
enum class Fetch {
    Frame,   // a frame was read (or, from OpenStream, the stream is open)
    Nothing, // a part was read but is not shown (empty, or too large)
    Failed,  // no stream: refused, unreachable, a status other than 200, no usable response
    Lost,    // the stream ended or broke after frames of its own
    Empty,   // the stream ended or broke before its first frame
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
    w.FramesOnConnection = 0;
}

// One attempt to reach the streaming state with the texts in force now: Frame when the stream is
// open, Empty when the server answered 200 with a multipart stream that ended before its first
// part, otherwise Failed with the status of a refusal in *failure: the HTTP status, the TLS
// failure's (TlsFailureStatus), or 0 without one. A first Digest challenge is answered within
// the same attempt: that is the login, not a retry.
Fetch OpenStream(StreamWorker& w, int32_t* failure) {
    StreamContext& ctx = *w.Context;
    *failure = 0;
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
        return Fetch::Failed;
    }
    const StreamReader& r = *w.Client->Reader;
    if (!(r.IsConnected && r.HeadersRead) && r.StatusCode == 401 && r.Digest.Valid &&
        !r.DigestSent) {
        EnsureStream(*w.Client);
    }
    if (!(r.IsConnected && r.HeadersRead)) {
        const int32_t status = r.StatusCode;
        const int32_t tls = TlsFailureStatus(*w.Client);
        const bool endedBeforeFirstPart = status == 200 && r.BoundaryLength > 0;
        CloseStream(w);
        if (endedBeforeFirstPart) {
            return Fetch::Empty;
        }
        *failure = tls != 0 ? tls : status != 200 ? status : 0;
        return Fetch::Failed;
    }
    w.IsOpen = true;
    w.FramesOnConnection = 0;
    return Fetch::Frame;
}

// Reads the next part into a record of its own, not yet queued (*block; null when memory ran
// out) and tagged with the command's serial. A connection that ends or breaks is closed here and
// never asked again: the next fetch opens a fresh one with the request path then in force.
Fetch FetchFrame(StreamWorker& w, FrameBlock** block, int32_t* failure) {
    *block = nullptr;
    *failure = 0;
    if (!w.IsOpen) {
        const Fetch opened = OpenStream(w, failure);
        if (opened != Fetch::Frame) {
            return opened;
        }
    }
    uint32_t length = 0;
    int status = ReadPartHeader(*w.Client, w.PartType, &length);
    if (status == kStreamOk && length == 0) {
        return Fetch::Nothing;
    }
    if (status == kStreamOk) {
        if (length > w.FrameCapacity && length <= kMaxPartSize) {
            // The largest buffer needed so far is kept; when a larger one cannot be had, the
            // part is skipped as too large.
            std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[length]);
            if (grown) {
                w.FrameBuffer = std::move(grown);
                w.FrameCapacity = length;
            }
        }
        status = ReadPartBody(*w.Client, w.FrameBuffer.get(), w.FrameCapacity);
    }
    if (status == kStreamPartTooLarge && w.Client->Reader->IsConnected) {
        return Fetch::Nothing; // passed over whole; the next part follows
    }
    if (status != kStreamOk) {
        const bool hadFrames = w.FramesOnConnection > 0;
        CloseStream(w);
        return hadFrames ? Fetch::Lost : Fetch::Empty;
    }
    *block = MakeFrameBlock(w.FrameBuffer.get(), length);
    if (*block) {
        (*block)->Serial = w.Serial;
        DecodeFrame(w, *block, w.FrameBuffer.get());
    }
    ++w.FramesOnConnection;
    return Fetch::Frame;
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

// A failed attempt is announced unless a command cut it short (then it is not the server's).
void ReportFailure(StreamWorker& w, int32_t status) {
    if (w.Context->Command.load() == 0) {
        PostConnectionFailed(w.Context->OwnerWindow, w.Context, status);
    }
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
//
// A connection that ends after frames of its own is opened again at once with the request path
// in force, which the window keeps at the next frame to show, so the picture goes on where it
// stopped. One that ends before its first frame, after frames of this Play, is the end of the
// event: the window is told and the worker waits for the next command. A failed attempt is
// announced and tried again after a growing wait (stream/Backoff.h); a frame starts it over.
void PlayLoop(StreamWorker& w) {
    StreamContext& ctx = *w.Context;
    Clock::time_point next = Clock::now();
    bool holding = false;
    FrameBlock* held = nullptr;
    Backoff backoff;
    bool framesThisPlay = false;
    while (ctx.Command.load() == 0) {
        if (!holding) {
            if (ctx.Frames.Count() != 0) {
                ctx.WaitForFramesTaken(Clock::now() + std::chrono::seconds(1));
                continue;
            }
            int32_t failure = 0;
            const Fetch fetched = FetchFrame(w, &held, &failure);
            if (fetched == Fetch::Lost) {
                continue; // reconnect at once, from the next frame to show
            }
            if (fetched == Fetch::Empty && framesThisPlay) {
                PostStreamEnded(ctx.OwnerWindow, &ctx, w.Serial);
                break;
            }
            if (fetched == Fetch::Failed || fetched == Fetch::Empty) {
                ReportFailure(w, failure);
                ctx.WaitForCommandUntil(Clock::now() + std::chrono::milliseconds(backoff.NextDelay(
                                                           CurrentInterval(ctx))));
                continue;
            }
            if (fetched == Fetch::Nothing) {
                // An empty or refused part: try again at the next deadline.
                const Clock::time_point now = Clock::now();
                if (now < next) {
                    ctx.WaitForCommandUntil(next);
                }
                next = std::max(next, now) + std::chrono::milliseconds(CurrentInterval(ctx));
                continue;
            }
            holding = true;
            framesThisPlay = true;
            backoff.Reset();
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

// One frame from the request path in force, then the connection is closed.
void FetchOneFrame(StreamWorker& w) {
    FrameBlock* block = nullptr;
    int32_t failure = 0;
    const Fetch fetched = FetchFrame(w, &block, &failure);
    if (fetched == Fetch::Frame) {
        DeliverFrame(w, block);
    } else if (fetched == Fetch::Failed || fetched == Fetch::Empty) {
        ReportFailure(w, failure);
    }
    CloseStream(w);
}

void RunCommands(StreamWorker& w) {
    for (;;) {
        const uint32_t code = w.Context->TakeCommand();
        w.Serial = w.Context->TakenSerial();
        switch (static_cast<StreamCommand>(code)) {
        case StreamCommand::Pause:
            break;
        case StreamCommand::Play:
            PlayLoop(w);
            break;
        case StreamCommand::Stop:
            CloseStream(w);
            break;
        case StreamCommand::ShowFirstFrame:
            FetchOneFrame(w);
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
