#include "playback/StreamWorker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>

#include "http/PartReader.h"
#include "http/RequestRules.h"
#include "http/SpareConnection.h"
#include "http/StreamClient.h"
#include "http/TextConvert.h"
#include "playback/Backoff.h"
#include "playback/FrameBytes.h"
#include "playback/FrameDecoders.h"
#include "playback/FrameMemory.h"
#include "playback/FrameNotify.h"
#include "playback/FrameStart.h"
#include "playback/PaceRule.h"
#include "playback/UnseenPace.h"
#include "playback/StreamContext.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int32_t> g_silenceLimitForTesting{0};
std::atomic<int32_t> g_spareIdleForTesting{0};

struct StreamWorker {
    StreamContext* Context = nullptr;
    std::shared_ptr<ClientMemory> Memory; // the control's, for as long as Client uses it
    std::unique_ptr<StreamClient> Client;
    std::unique_ptr<uint8_t[]> FrameBuffer;
    uint32_t FrameCapacity = 0;
    char PartType[kTextFieldSize] = {};
    bool IsOpen = false;
    int FramesOnConnection = 0;              // frames read since the connection was opened
    int FramesOnLastConnection = 0;          // of the connection closed last
    uint32_t Serial = 0;                     // of the command being carried out
    uint32_t PartLength = 0;                 // of the last part read, in FrameBuffer
    std::unique_ptr<FrameDecoders> Decoders; // decode and queue the frames of Play
    // The path the next connection asks for in place of the context's (a long skip, a block of
    // reverse play); empty: the context's.
    std::u16string PathOverride;
    // While paused, the next request's connection made ahead (http/SpareConnection.h).
    SpareConnection Spare;
    // The last attempt found a stream: a connection made ahead is worth it.
    bool LastOpenAnswered = false;
};

// How long the worker lets a pause or a step settle before it makes the next connection ahead.
constexpr int32_t kSpareSettleMs = 25;

// Frames asked for at once by reverse play: a block ending at the frame needed, read forward
// into the frame cache.
constexpr int32_t kReverseBlock = 32;

// What one fetch came to.
enum class Fetch {
    Frame,   // a frame was read (or, from OpenStream, the stream is open)
    Nothing, // a part was read but is not shown (empty, or too large)
    Failed,  // no stream: refused, unreachable, a status other than 200, no usable response
    Lost,    // the stream ended or broke after frames of its own
    Empty,   // the stream ended or broke before its first frame
    Refused, // the request may not go out: nothing was sent, and nothing is until a command
};

void CloseStream(StreamWorker& w) {
    w.Client.reset();
    w.IsOpen = false;
    w.FramesOnLastConnection = w.FramesOnConnection;
    w.FramesOnConnection = 0;
}

// What a connection made ahead is for: the server (host, port, Secure), the login cookie and the
// event (the request path but its first frame). A new one of any of them does not take it.
std::string SpareKey(const StreamContext& ctx, const std::u16string& path) {
    std::string key = ToWireText(ctx.GetHost());
    key += '\n';
    key += std::to_string(ctx.GetPort());
    key += ctx.IsSecure() ? "\ns\n" : "\n\n";
    key += ToWireText(ctx.GetCookie());
    key += '\n';
    key += ToWireText(WithFrameStart(path, 0));
    return key;
}

// One attempt to reach the streaming state with the texts in force now: Frame when the stream is
// open, Empty when the server answered 200 with a multipart stream that ended before its first
// part, Refused when the request may not go out at all (a server this page may not reach, a
// port or host form that is refused, a text that cannot go on the wire exactly; no connection is
// made), otherwise Failed with the status of a refusal in *failure: the HTTP status, the TLS
// failure's (TlsFailureStatus), or 0 without one. A 401 is answered with the login it asks for
// within the same attempt: that is the login, not a retry.
Fetch OpenStream(StreamWorker& w, int32_t* failure) {
    StreamContext& ctx = *w.Context;
    *failure = 0;
    w.LastOpenAnswered = false; // until the stream is open
    if (!ctx.IsServerAllowed()) {
        w.Spare.Drop();
        *failure = kStatusServerNotAllowed;
        return Fetch::Refused;
    }
    try {
        std::string host = ToWireText(ctx.GetHost());
        const std::u16string widePath =
            w.PathOverride.empty() ? ctx.GetRequestPath() : w.PathOverride;
        std::string path = ToWireText(widePath);
        std::string user = ToWireText(ctx.GetUserName());
        std::string password = ToWireText(ctx.GetPassword());
        std::string cookie = ToWireText(ctx.GetCookie());
        if (!IsSendableRequest(host, ctx.GetPort(), path, user, password, cookie)) {
            return Fetch::Refused;
        }
        std::unique_ptr<SocketClient> madeAhead = w.Spare.Take(SpareKey(ctx, widePath));
        w.Memory = ctx.GetClientMemory(); // held as long as its client
        w.Client = CreateStreamClient(
            host, ctx.GetPort(), path, user, password, cookie, &ctx.CommandWaker(), ctx.IsSecure(),
            SilenceLimitMs(ctx.FrameIntervalInUse()), w.Memory.get(), std::move(madeAhead));
    } catch (const TextConversionError&) {
        return Fetch::Refused;
    } catch (...) {
        // The socket library could not start, no socket could be made, or memory ran out:
        // the same as a connection that failed.
        w.Client.reset();
    }
    if (!w.Client) {
        return Fetch::Failed;
    }
    ctx.StreamsOpened.fetch_add(1);
    const StreamReader& r = *w.Client->Reader;
    if (!(r.IsConnected && r.HeadersRead)) {
        const int32_t status = r.StatusCode;
        const int32_t tls = TlsFailureStatus(*w.Client);
        const bool timedOut = TimedOut(*w.Client);
        const bool endedBeforeFirstPart = status == 200 && r.BoundaryLength > 0;
        CloseStream(w);
        if (timedOut) {
            *failure = kTimedOutStatus;
            return Fetch::Failed;
        }
        if (endedBeforeFirstPart) {
            return Fetch::Empty;
        }
        *failure = tls != 0 ? tls : status != 200 ? status : 0;
        return Fetch::Failed;
    }
    w.IsOpen = true;
    w.FramesOnConnection = 0;
    w.LastOpenAnswered = true;
    return Fetch::Frame;
}

// Reads the next part into a record of its own, not yet decoded or queued (*block; null when
// memory ran out, or when `makeBlock` is false: then the bytes are left in FrameBuffer alone) and
// tagged with the command's serial. A connection that ends or breaks is closed here and never
// asked again: the next fetch opens a fresh one with the request path then in force.
Fetch FetchFrame(StreamWorker& w, FrameBlock** block, int32_t* failure, bool makeBlock = true) {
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
            // The largest buffer needed so far is kept, with room to spare; when a larger one
            // cannot be had, the part is skipped as too large.
            uint32_t capacity =
                static_cast<uint32_t>(std::min<uint64_t>(FrameRoomFor(length), kMaxPartSize));
            std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
            if (!grown) {
                capacity = length;
                grown.reset(new (std::nothrow) uint8_t[capacity]);
            }
            if (grown) {
                w.FrameBuffer = std::move(grown);
                w.FrameCapacity = capacity;
            }
        }
        status = ReadPartBody(*w.Client, w.FrameBuffer.get(), w.FrameCapacity);
    }
    if (status == kStreamPartTooLarge && w.Client->Reader->IsConnected) {
        return Fetch::Nothing; // passed over whole; the next part follows
    }
    if (status != kStreamOk) {
        const bool hadFrames = w.FramesOnConnection > 0;
        const bool timedOut = TimedOut(*w.Client);
        CloseStream(w);
        if (timedOut) {
            // A silent server is a failed attempt, not an end: told, and tried again backed off.
            *failure = kTimedOutStatus;
            return Fetch::Failed;
        }
        return hadFrames ? Fetch::Lost : Fetch::Empty;
    }
    w.PartLength = length;
    // The one copy of the frame: the frame cache shares it with the record. Many controls in one
    // 32-bit process run out of memory well before their caches' bounds: the frame read then
    // takes the place of this control's oldest kept frames.
    *block = nullptr;
    while (makeBlock) {
        *block = MakeSharedFrameBlock(
            FrameBytes::Make(w.FrameBuffer.get(), length, w.Context->SpareFrameBytes));
        if (*block || !w.Context->Cache.DropOldest(length)) {
            break;
        }
    }
    if (*block) {
        (*block)->Serial = w.Serial;
    }
    ++w.FramesOnConnection;
    return Fetch::Frame;
}

// A failed attempt is announced unless a command cut it short (then it is not the server's).
void ReportFailure(StreamWorker& w, int32_t status) {
    if (w.Context->Command.load() == 0) {
        PostConnectionFailed(w.Context->OwnerWindow, w.Context, status);
    }
}

// Plays forward until a command is pending. Each frame read goes into the frame cache and to
// the decode threads, which decode it and queue it at its deadline (playback/FrameDecoders.h),
// unless it is passed over to keep the clock at a rate the window or the link cannot carry
// (playback/PaceRule.h). The next part is read as soon as the window has taken the frame before,
// which it signals, or, while decodes take longer than the interval allows, while the frames
// before are still being decoded. Every wait ends as soon as a command arrives, and a command
// drops every frame not yet queued.
//
// A connection that ends after frames of its own is opened again at once, from the next frame to
// show, so the picture goes on where it stopped: everything read before is shown first. One that
// ends before its first frame, after frames of this Play, is the end of the event: the window is
// told once the frames before are queued, the last frame read among them even if it was to be
// passed over (the end is always seen), and the worker waits for the next command. A failed
// attempt is announced and tried again after a growing wait (playback/Backoff.h). A connection
// that ends after a single frame counts as failed for that wait (though it is not announced), so
// a server that closes after every frame is asked as seldom as one that refuses; the second frame
// of a connection starts the wait over. Where the frame due lies a long skip beyond the next one
// to read, the server is asked again from the frame due.
//
// Once a frame has been passed over or skipped, or kept while unseen, the window's path (the frame
// after the one on screen) lags behind what was read: a connection opened from then on asks from
// the next frame to read, so no frame is read twice under another frame's index. Seen again after
// frames kept unseen, the decode threads' clock starts at the next frame read, at its deadline.
void PlayForward(StreamWorker& w) {
    StreamContext& ctx = *w.Context;
    FrameDecoders& decoders = *w.Decoders;
    const std::u16string path = ctx.GetRequestPath();
    const int32_t start = FrameStartOf(path); // -1: the frames' indexes are not known
    const int32_t end = ctx.GetEventFrames();
    const uint32_t generation = ctx.Cache.Generation();
    Backoff backoff;
    bool framesThisPlay = false;
    int32_t index = 0; // of the next part, counted from the Play's first frame
    bool behind = false;
    // When the worker set out to read the part at `index`, through failures and reconnects.
    Clock::time_point asked;
    int32_t askedIndex = -1;
    // The last frame read, while it was passed over and nothing was handed over after it.
    FrameBlockPtr lastPassed;
    int32_t lastPassedIndex = 0;
    // The decode threads count the Play's frames from `paceBase`, where their clock started
    // (again, after frames kept unseen); `firstOfPace` until one frame went to them since.
    int32_t paceBase = 0;
    bool firstOfPace = true;
    UnseenPace unseen; // while the picture cannot be seen
    while (ctx.Command.load() == 0) {
        if (!decoders.WaitForRoom(w.IsOpen)) {
            continue;
        }
        if (askedIndex != index) {
            askedIndex = index;
            asked = Clock::now();
        }
        FrameBlock* block = nullptr;
        int32_t failure = 0;
        // Unseen, a frame's bytes are copied once, into the context, and nothing is freed.
        const bool keepUnseen = start >= 0 && ctx.IsUnseen();
        const Fetch fetched = FetchFrame(w, &block, &failure, !keepUnseen);
        if (fetched == Fetch::Lost) {
            if (w.FramesOnLastConnection <= 1) {
                ctx.WaitForCommandUntil(Clock::now() + std::chrono::milliseconds(backoff.NextDelay(
                                                           ctx.FrameIntervalInUse())));
            }
            continue; // reconnect, from the next frame to show
        }
        if (fetched == Fetch::Empty && framesThisPlay) {
            if (lastPassed) {
                ctx.FramesPassedOver.fetch_sub(1); // shown after all
                decoders.HandFrame(lastPassed.release(), lastPassedIndex - paceBase, Clock::now());
            }
            decoders.WaitDone();
            PostStreamEnded(ctx.OwnerWindow, &ctx, w.Serial);
            break;
        }
        if (fetched == Fetch::Refused) {
            ReportFailure(w, failure);
            break; // the same request would be refused again: the next command decides
        }
        if (fetched == Fetch::Failed || fetched == Fetch::Empty) {
            ReportFailure(w, failure);
            ctx.WaitForCommandUntil(Clock::now() + std::chrono::milliseconds(backoff.NextDelay(
                                                       ctx.FrameIntervalInUse())));
            continue;
        }
        const int32_t frame = start >= 0 ? start + index : -1;
        if (fetched == Fetch::Nothing) {
            if (!unseen.Active()) {
                // An empty or refused part: the next frame comes a turn later.
                decoders.HandGap(index - paceBase);
            }
        } else if (block && frame >= 0) {
            block->Frame = frame;
            ctx.Cache.Put(generation, frame, block->Shared);
        }
        if (fetched == Fetch::Frame) {
            const bool endFrame = end > 0 && frame == end - 1;
            bool handOver = true;
            if (keepUnseen) {
                UnseenFrame kept;
                kept.frame = frame;
                kept.index = index;
                kept.asked = asked;
                kept.first = !framesThisPlay;
                kept.endFrame = endFrame;
                kept.serial = w.Serial;
                kept.bytes = w.FrameBuffer.get();
                kept.length = w.PartLength;
                unseen.Keep(ctx, decoders, kept);
                lastPassed.reset();
                behind = true;
                handOver = false;
            } else if (unseen.Active()) {
                if (unseen.SeenAgain(ctx, decoders, index)) {
                    paceBase = index;
                    firstOfPace = true;
                } else {
                    FreeFrameBlock(block);
                    handOver = false;
                }
            }
            if (!handOver) {
                // Kept for the window, or dropped for a command.
            } else if (block && decoders.ShouldPassOver(index - paceBase, firstOfPace, endFrame)) {
                ctx.FramesPassedOver.fetch_add(1);
                lastPassed.reset(block);
                lastPassedIndex = index;
                behind = true;
                firstOfPace = false;
            } else {
                lastPassed.reset();
                decoders.HandFrame(block, index - paceBase, asked);
                firstOfPace = false;
            }
            framesThisPlay = true;
            if (w.FramesOnConnection >= 2) {
                backoff.Reset();
            }
        }
        ++index;
        if (start >= 0) {
            // Never past the event's last frame, which is always shown.
            const int32_t next = decoders.FrameToSkipTo(index - paceBase) + paceBase;
            const int32_t due = end > start ? std::min(next, end - 1 - start) : next;
            if (due > index) {
                ctx.FramesSkipped.fetch_add(static_cast<uint32_t>(due - index));
                index = due;
                CloseStream(w);
                lastPassed.reset();
                behind = true;
            }
            if (behind) {
                w.PathOverride = WithFrameStart(path, start + index);
            }
        }
    }
    decoders.WaitDone();
    CloseStream(w);
}

// Reverse play reads from the frame cache, and asks the server for the frames it lacks a block
// at a time: the block that ends at the frame needed, read forward into the cache. While frames
// wait their turn, the block before the one playing is read part by part, so the picture does
// not wait at a block's edge. Frame 0 shown, the window is told of the end.
struct Reverse {
    int32_t blockNext = -1; // the frame of the next part on the block's connection
    int32_t blockLast = -1; // the last frame the block reads
};

// Opens a block ending at `last`, or reads its next part into the cache. A failed attempt is
// announced and waited out; false when the request may not go out at all (then the next command
// decides).
bool ReadBlockPart(StreamWorker& w, Reverse& r, const std::u16string& path, int32_t last,
                   uint32_t generation, Backoff& backoff) {
    StreamContext& ctx = *w.Context;
    if (!w.IsOpen || r.blockLast != last) {
        CloseStream(w);
        r.blockLast = last;
        r.blockNext = std::max(0, last - kReverseBlock + 1);
        w.PathOverride = WithFrameStart(path, r.blockNext);
    }
    FrameBlock* block = nullptr;
    int32_t failure = 0;
    const Fetch fetched = FetchFrame(w, &block, &failure);
    if (fetched == Fetch::Frame && block) {
        ctx.Cache.Put(generation, r.blockNext, block->Shared);
        FreeFrameBlock(block);
        backoff.Reset();
    }
    if (fetched == Fetch::Frame || fetched == Fetch::Nothing) {
        if (++r.blockNext > r.blockLast) {
            CloseStream(w);
            r.blockLast = -1;
        }
        return true;
    }
    CloseStream(w);
    r.blockLast = -1;
    if (fetched == Fetch::Refused) {
        ReportFailure(w, failure);
        return false;
    }
    if (fetched == Fetch::Failed || fetched == Fetch::Empty) {
        ReportFailure(w, failure);
        ctx.WaitForCommandUntil(
            Clock::now() + std::chrono::milliseconds(backoff.NextDelay(ctx.FrameIntervalInUse())));
    }
    return true; // lost mid-block: asked again
}

void PlayBackward(StreamWorker& w) {
    StreamContext& ctx = *w.Context;
    FrameDecoders& decoders = *w.Decoders;
    const std::u16string path = ctx.GetRequestPath();
    const int32_t start = FrameStartOf(path);
    const uint32_t generation = ctx.Cache.Generation();
    Backoff backoff;
    Reverse r;
    int32_t index = 0; // frames gone by since the Play's first, which is frame `start`
    // When the frame at `askedIndex` was first wanted from the link (not in the cache).
    Clock::time_point asked;
    int32_t askedIndex = -1;
    while (ctx.Command.load() == 0 && start >= 0) {
        const int32_t frame = start - index;
        if (frame < 0) {
            decoders.WaitDone();
            if (ctx.Command.load() == 0) {
                PostStreamEnded(ctx.OwnerWindow, &ctx, w.Serial);
            }
            break;
        }
        if (!ctx.Cache.Has(frame)) {
            if (askedIndex != index) {
                askedIndex = index;
                asked = Clock::now();
            }
            const bool open = r.blockLast >= frame && r.blockNext <= frame;
            if (!ReadBlockPart(w, r, path, open ? r.blockLast : frame, generation, backoff)) {
                break;
            }
            continue;
        }
        if (decoders.RoomNow()) {
            if (decoders.ShouldPassOver(index, index == 0, frame == 0)) {
                ctx.FramesPassedOver.fetch_add(1);
            } else {
                FrameBlock* block = ctx.Cache.MakeBlock(frame);
                if (block) {
                    block->Serial = w.Serial; // the window takes it as this Play's frame
                }
                decoders.HandFrame(block, index, askedIndex == index ? asked : Clock::now());
            }
            // Never past frame 0, which is always shown.
            const int32_t due = std::min(decoders.FrameToSkipTo(++index), start);
            if (due > index) {
                ctx.FramesSkipped.fetch_add(static_cast<uint32_t>(due - index));
                index = due;
            }
            continue;
        }
        // While the frames handed over wait their turn: the block before the cached run.
        int32_t lowest = frame;
        while (lowest > 0 && frame - lowest < kReverseBlock && ctx.Cache.Has(lowest - 1)) {
            --lowest;
        }
        if (lowest > 0 && frame - lowest < kReverseBlock) {
            if (!ReadBlockPart(w, r, path, lowest - 1, generation, backoff)) {
                break;
            }
        } else {
            decoders.WaitForRoom(true);
        }
    }
    decoders.WaitDone();
    CloseStream(w);
    w.PathOverride.clear();
}

void PlayLoop(StreamWorker& w) {
    w.Decoders->StartPacing();
    if (w.Context->GetPlaybackRate() < 0) {
        PlayBackward(w);
    } else {
        PlayForward(w);
    }
    w.PathOverride.clear();
}

// One frame from the request path in force, decoded here and queued at once; then the
// connection is closed.
void FetchOneFrame(StreamWorker& w) {
    FrameBlock* block = nullptr;
    int32_t failure = 0;
    const Fetch fetched = FetchFrame(w, &block, &failure);
    if (fetched == Fetch::Frame) {
        const int32_t frame = FrameStartOf(w.Context->GetRequestPath());
        if (block && frame >= 0) {
            block->Frame = frame;
            w.Context->Cache.Put(w.Context->Cache.Generation(), frame, block->Shared);
        }
        w.Decoders->DecodeHere(block);
        DeliverFrame(*w.Context, block);
    } else if (fetched == Fetch::Failed || fetched == Fetch::Empty || fetched == Fetch::Refused) {
        ReportFailure(w, failure);
    }
    CloseStream(w);
}

// While paused (after a pause or a one-frame request), the connection of the next request is
// made ahead, as long as no command is waiting: a step then only sends and reads. Only after an
// attempt that found a stream (a server that refuses, or one never asked, gets no connection
// more than before), and not for a request that may not go out.
void MakeSpare(StreamWorker& w) {
    StreamContext& ctx = *w.Context;
    if (!w.LastOpenAnswered || !ctx.IsServerAllowed()) {
        w.Spare.Drop();
        return;
    }
    // A moment first: the window is still showing what came, and a command that follows at once
    // (a resume, a step from the keyboard's repeat) would only cut the making short. One held
    // already stays for that command, which looks whether it is for it.
    if (ctx.WaitForCommandUntil(Clock::now() + std::chrono::milliseconds(kSpareSettleMs))) {
        return;
    }
    try {
        const std::string host = ToWireText(ctx.GetHost());
        const std::u16string path = ctx.GetRequestPath();
        if (!IsSendableRequest(host, ctx.GetPort(), ToWireText(path), ToWireText(ctx.GetUserName()),
                               ToWireText(ctx.GetPassword()), ToWireText(ctx.GetCookie()))) {
            w.Spare.Drop();
            return;
        }
        w.Spare.Make(SpareKey(ctx, path), host, ctx.GetPort(), ctx.IsSecure(), &ctx.CommandWaker(),
                     SilenceLimitMs(ctx.FrameIntervalInUse()), ctx.GetClientMemory(),
                     g_spareIdleForTesting.load());
    } catch (...) {
        w.Spare.Drop(); // a text that cannot go on the wire, or no memory: none ahead
    }
}

void RunCommands(StreamWorker& w) {
    for (;;) {
        // A spare left idle is closed before a server would drop it.
        if (w.Spare.Held() && !w.Context->WaitForCommandUntil(w.Spare.Expiry())) {
            w.Spare.Drop();
        }
        const uint32_t code = w.Context->TakeCommand();
        w.Serial = w.Context->TakenSerial();
        switch (static_cast<StreamCommand>(code)) {
        case StreamCommand::Pause:
            MakeSpare(w);
            break;
        case StreamCommand::Play:
            PlayLoop(w);
            break;
        case StreamCommand::Stop:
            CloseStream(w);
            w.Spare.Drop();
            break;
        case StreamCommand::ShowFirstFrame:
            FetchOneFrame(w);
            MakeSpare(w);
            break;
        default:
            return;
        }
    }
}

} // namespace

int32_t SilenceLimitMs(int32_t frameInterval) {
    const int32_t testing = g_silenceLimitForTesting.load();
    const int32_t base = testing > 0 ? testing : kSilenceLimitMs;
    const int64_t intervals = static_cast<int64_t>(frameInterval) * kSilenceLimitIntervals;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(base, intervals), INT32_MAX));
}

void SetSilenceLimitForTesting(int32_t ms) {
    g_silenceLimitForTesting.store(ms > 0 ? ms : 0);
}

void SetSpareIdleForTesting(int32_t ms) {
    g_spareIdleForTesting.store(ms > 0 ? ms : 0);
}

uint32_t StreamWorkerProc(StreamContext* context) {
    return StreamWorkerProc(context, JpegFrameDecodeMaker(*context));
}

uint32_t StreamWorkerProc(StreamContext* context, FrameDecodeMaker makeDecode) {
    StreamWorker w;
    w.Context = context;
    w.FrameBuffer.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
    w.Decoders.reset(new (std::nothrow) FrameDecoders(*context, std::move(makeDecode)));
    if (w.FrameBuffer && w.Decoders) {
        w.FrameCapacity = kFrameBufferSize;
        try {
            RunCommands(w);
        } catch (...) {
            // Nothing may leave the thread; the worker simply ends.
        }
        w.Decoders->Finish(); // before the context is let go
        CloseStream(w);
        w.Spare.Drop();
    }
    w.Decoders.reset();
    w.FrameBuffer.reset();
    context->MarkWorkerEnded();
    context->Release();
    return 0;
}

unsigned int StreamWorkerThreadProc(void* context) {
    return StreamWorkerProc(static_cast<StreamContext*>(context));
}

} // namespace tolvane
