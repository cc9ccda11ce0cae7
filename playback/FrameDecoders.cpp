#include "playback/FrameDecoders.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>

#include "net/NetApi.h"
#include "playback/DecodePool.h"
#include "playback/DecodeTurns.h"
#include "playback/StreamContext.h"
#include "playback/ThreadSync.h"
#include "imaging/JpegDecoder.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// A wait never lasts longer than this at a time, so that Finish is heard without a command.
constexpr auto kLongestWait = std::chrono::seconds(1);

void DecodeJpegFrame(StreamContext& context, JpegDecoder& decoder, FrameBlock* block) {
    const int32_t width = context.GetDecodeWidth();
    const int32_t height = context.GetDecodeHeight();
    if (width <= 0 || height <= 0 || block->Length < 3 || context.IsUnseen()) {
        return;
    }
    const uint8_t* bytes = LockFrameMemory(block->Memory);
    if (!bytes) {
        return;
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        if (FrameBitmap bitmap =
                DecodeJpegPicture(decoder, bytes, block->Length, context.GetDecodeRegion(), width,
                                  height, &context.SpareBitmap)) {
            block->Bitmap = bitmap;
            block->BitmapWidth = width;
            block->BitmapHeight = height;
        }
    }
    UnlockFrameMemory(block->Memory);
}

// One frame or gap handed over, from its handing over until it is queued or dropped. Entries
// are only ever added at the back and taken off the front, so one stays where it is while a
// thread decodes it.
struct Entry {
    enum class State { Waiting, Decoding, Decoded };
    int32_t Index = 0;           // its place in the Play's order of frames, which sets its deadline
    FrameBlock* Block = nullptr; // none while it decodes: the decoding thread holds it
    bool Gap = false;
    State Now = State::Waiting; // a gap is Decoded from the start
    Clock::time_point Asked;    // when the worker set out to read it
    Clock::time_point Handed;   // when it was read
    Clock::time_point Started;  // its decode
};

} // namespace

FrameDecodeMaker JpegFrameDecodeMaker(StreamContext& context) {
    StreamContext* shared = &context;
    return [shared]() -> FrameDecode {
        std::shared_ptr<JpegDecoder> decoder;
        return [shared, decoder](FrameBlock* block) mutable {
            if (!decoder) {
                decoder.reset(new (std::nothrow) JpegDecoder);
                if (!decoder) {
                    return;
                }
            }
            DecodeJpegFrame(*shared, *decoder, block);
        };
    };
}

void DeliverFrame(StreamContext& context, FrameBlock* block) {
    if (block && context.Frames.Count() < kMaxFramesQueued) {
        context.Frames.Push(block);
    } else {
        FreeFrameBlock(block);
    }
    PostFrameReady(context.OwnerWindow, &context);
}

// What the worker, its carrier and the decode pool's jobs for it share; each holds it as long
// as it runs.
struct FrameDecoders::Shared {
    Shared(StreamContext& context, FrameDecodeMaker makeDecode)
        : Context(context), MakeDecode(std::move(makeDecode)) {}

    StreamContext& Context;
    const FrameDecodeMaker MakeDecode;
    SyncMutex Lock;
    SyncCondition Changed;
    std::deque<Entry> Entries; // in the order handed over
    bool Carrier = false;      // the carrier thread runs
    bool NoThread = false;     // none could be made: the worker carries out its entries itself
    bool Decoding = false;     // one entry decodes, on the carrier or on the pool
    bool PoolAsked = false;    // a job of the pool's is on its way to decode the next entry
    size_t PoolRunning = 0;    // jobs of the pool's touching the context
    std::atomic<bool> Stop{false};
    Clock::duration LastDecode{0};
    // When each frame of the Play is due: moved, under the lock, only by whoever carries out the
    // front entry (the worker while nothing is handed over), and only at the event's own pace.
    FrameClock Pace;
    double Rate = 1;
    Clock::time_point LastOut; // when the last frame went to the window
    bool AnyOut = false;
    // The decode of the Play's frames: one at a time, so one serves the carrier and the pool.
    // Only the thread that set Decoding touches it.
    FrameDecode PlayDecode;
    bool PlayDecodeMade = false;
    FrameDecode WorkerDecode;
};

namespace {

using Shared = FrameDecoders::Shared;

bool Dropping(const Shared& s) {
    return s.Context.Command.load() != 0 || s.Stop.load();
}

// The frames allowed in flight. One, as long as the next frame, read once the window has taken
// this one, would still be ready by its deadline: while decodes take less than the interval, and
// while the frame being decoded, had the next taken as long, leaves it time. Otherwise one more,
// and as many as the last decode took intervals. A running decode is taken to need at least
// what it has used so far; *change is when the next one would cross that line.
size_t AllowedInFlight(const Shared& s, Clock::time_point now, Clock::time_point* change) {
    const Clock::duration interval = s.Pace.interval;
    const auto intervals = (s.LastDecode + interval - Clock::duration(1)) / interval;
    size_t allowed = std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(intervals, 0)), 1,
                                        kMaxFramesDecoding);
    *change = now + kLongestWait;
    for (const Entry& e : s.Entries) {
        const Clock::time_point due = s.Pace.Due(e.Index);
        if (e.Now == Entry::State::Decoding) {
            // Read after this one is queued (at `due` or once decoded, if later), the next
            // frame would be ready that long after, and is due an interval after this one.
            const Clock::duration needed =
                e.Started + interval <= due ? interval : (due + interval - e.Started) / 2;
            if (now - e.Started >= needed) {
                allowed = std::max(allowed, std::min(s.Entries.size() + 1, kMaxFramesDecoding));
            } else {
                *change = std::min(*change, e.Started + needed);
            }
        }
    }
    return allowed;
}

// The count starts again at frame `index`, due at `at`.
void RestartPace(Shared& s, int32_t index, Clock::time_point at) {
    s.Pace.origin = at;
    s.Pace.originFrame = index;
}

// Queues a frame at its deadline, once the window has taken the one before and no sooner than a
// display interval after it: frame n is due at the start plus n intervals, so the time spent
// reading, decoding and showing never adds up. At the event's own pace a frame made late by the
// link starts the count again from now rather than being caught up
// (RestartsClock); lateness of the decoders or the window is caught up by passing frames over
// (playback/PaceRule.h), as at every other rate. A gap takes its frame's turn. A pending command
// drops the frame.
void CarryOut(Shared& s, FrameBlock* block, bool gap, int32_t index, Clock::time_point asked,
              Clock::time_point handed) {
    StreamContext& ctx = s.Context;
    const Clock::duration interval = s.Pace.interval;
    const bool restarts = RestartsClockWhenLate(s.Rate);
    if (gap) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point due = s.Pace.Due(index);
        for (Clock::time_point t = now; t < due && !Dropping(s); t = Clock::now()) {
            ctx.WaitForCommandUntil(std::min(due, t + kLongestWait));
        }
        std::lock_guard<SyncMutex> hold(s.Lock);
        if (restarts && now > due) {
            RestartPace(s, index + 1, now + interval);
        }
        return;
    }
    for (;;) {
        if (Dropping(s)) {
            FreeFrameBlock(block);
            return;
        }
        const Clock::time_point now = Clock::now();
        if (ctx.Frames.Count() != 0) {
            ctx.WaitForFramesTaken(now + kLongestWait);
            continue;
        }
        Clock::time_point due = s.Pace.Due(index);
        if (s.AnyOut) {
            due = std::max(due, s.LastOut + kDisplayInterval);
        }
        if (now < due) {
            ctx.WaitForCommandUntil(std::min(due, now + kLongestWait));
            continue;
        }
        DeliverFrame(ctx, block);
        std::lock_guard<SyncMutex> hold(s.Lock);
        RestartCase late;
        late.frame = index;
        late.now = now;
        late.asked = asked;
        late.read = handed;
        if (restarts && RestartsClock(s.Pace, late)) {
            RestartPace(s, index + 1, now + interval);
        }
        s.LastOut = now;
        s.AnyOut = true;
        return;
    }
}

void Decode(const Shared& s, const FrameDecode& decode, FrameBlock* block) {
    if (block && decode && !Dropping(s)) {
        try {
            DecodeTurn turn; // the process's decodes take turns for the cores
            decode(block);
        } catch (...) {
            // Not decoded: the window decodes the bytes itself.
        }
    }
}

// The worker's own decode function, made when first needed; only the worker's thread uses it.
const FrameDecode& WorkerDecode(Shared& s) {
    if (!s.WorkerDecode && s.MakeDecode) {
        s.WorkerDecode = s.MakeDecode();
    }
    return s.WorkerDecode;
}

// The Play's decode function, made when first needed by whoever set Decoding.
const FrameDecode& PlayDecode(Shared& s) {
    if (!s.PlayDecodeMade) {
        s.PlayDecodeMade = true;
        try {
            if (s.MakeDecode) {
                s.PlayDecode = s.MakeDecode();
            }
        } catch (...) {
            // Frames go out undecoded.
        }
    }
    return s.PlayDecode;
}

Entry* FirstWaiting(Shared& s) {
    auto e = std::find_if(s.Entries.begin(), s.Entries.end(),
                          [](const Entry& x) { return x.Now == Entry::State::Waiting; });
    return e == s.Entries.end() ? nullptr : &*e;
}

// Decodes `e` with the lock let go meanwhile; the caller holds the lock, and nothing of the
// control decodes.
void DecodeEntry(Shared& s, std::unique_lock<SyncMutex>& hold, Entry& e) {
    s.Decoding = true;
    e.Now = Entry::State::Decoding;
    e.Started = Clock::now();
    FrameBlock* block = e.Block;
    e.Block = nullptr;
    s.Changed.notify_all(); // the worker times its reading ahead from here
    hold.unlock();
    Decode(s, PlayDecode(s), block);
    hold.lock();
    e.Block = block;
    e.Now = Entry::State::Decoded;
    s.LastDecode = Clock::now() - e.Started;
    s.Decoding = false;
    s.Changed.notify_all();
}

void RunPoolDecode(Shared& s);

// While the carrier waits for the front entry's deadline, the pool decodes the one behind it, so
// a control reads ahead with one frame in decode and one ready, and no thread of its own more.
void AskPool(Shared& s, const std::shared_ptr<Shared>& share) {
    if (s.PoolAsked || s.Decoding || s.Stop.load() || !FirstWaiting(s)) {
        return;
    }
    s.PoolAsked = true;
    try {
        if (RunOnDecodePool([share] { RunPoolDecode(*share); })) {
            return;
        }
    } catch (...) {
        // Not taken: the carrier decodes it in its turn.
    }
    s.PoolAsked = false;
}

void RunPoolDecode(Shared& s) {
    std::unique_lock<SyncMutex> hold(s.Lock);
    s.PoolAsked = false;
    Entry* e = FirstWaiting(s);
    if (s.Stop.load() || s.Decoding || !e) {
        return; // the carrier came first, or the Play is over
    }
    ++s.PoolRunning;
    DecodeEntry(s, hold, *e);
    --s.PoolRunning;
    s.Changed.notify_all();
}

// The control's one carrier: decodes the front entry unless the pool has it, then carries it
// out at its deadline, in the order handed over. It lives until Finish.
void RunCarrier(Shared& s, const std::shared_ptr<Shared>& share) {
    std::unique_lock<SyncMutex> hold(s.Lock);
    while (!s.Stop.load()) {
        if (s.Entries.empty()) {
            s.Changed.wait(hold);
            continue;
        }
        Entry& front = s.Entries.front();
        if (front.Now == Entry::State::Waiting && !s.Decoding) {
            DecodeEntry(s, hold, front);
            continue;
        }
        if (front.Now != Entry::State::Decoded) {
            s.Changed.wait(hold); // the pool decodes it, or a decode of the control runs
            continue;
        }
        FrameBlock* block = front.Block;
        front.Block = nullptr;
        const Entry out = front;
        AskPool(s, share);
        hold.unlock();
        try {
            CarryOut(s, block, out.Gap, out.Index, out.Asked, out.Handed);
        } catch (...) {
            FreeFrameBlock(block); // nothing may leave the thread; the frame is dropped
        }
        hold.lock();
        s.Entries.pop_front();
        s.Changed.notify_all();
    }
    s.Carrier = false;
    s.Changed.notify_all();
}

} // namespace

FrameDecoders::FrameDecoders(StreamContext& context, FrameDecodeMaker makeDecode)
    : shared_(std::make_shared<Shared>(context, std::move(makeDecode))) {}

FrameDecoders::~FrameDecoders() {
    Finish();
}

void FrameDecoders::StartPacing() {
    std::lock_guard<SyncMutex> hold(shared_->Lock);
    Shared& s = *shared_;
    s.Rate = s.Context.GetPlaybackRate();
    s.Pace.origin = Clock::now();
    s.Pace.originFrame = 0;
    s.Pace.direction = 1;
    s.Pace.interval = s.Context.RateInterval();
    s.AnyOut = false;
}

bool FrameDecoders::ShouldPassOver(int32_t index, bool first, bool endFrame) {
    Shared& s = *shared_;
    std::lock_guard<SyncMutex> hold(s.Lock);
    PassOverCase c;
    c.frame = index;
    c.first = first;
    c.endFrame = endFrame;
    c.now = Clock::now();
    c.decode = std::chrono::duration_cast<PaceDuration>(s.LastDecode);
    c.lastOut = s.LastOut;
    c.anyOut = s.AnyOut;
    c.slack = PassOverSlack(s.Rate, s.Pace.interval);
    return PassOver(s.Pace, c);
}

int32_t FrameDecoders::FrameToSkipTo(int32_t nextIndex) {
    Shared& s = *shared_;
    std::lock_guard<SyncMutex> hold(s.Lock);
    const Clock::time_point now = Clock::now();
    if (RestartsClockWhenLate(s.Rate) || !IsLongSkip(s.Pace, nextIndex, now)) {
        return nextIndex;
    }
    return s.Pace.DueFrame(now);
}

bool FrameDecoders::RoomNow() {
    Shared& s = *shared_;
    {
        std::lock_guard<SyncMutex> hold(s.Lock);
        Clock::time_point change;
        const size_t allowed = AllowedInFlight(s, Clock::now(), &change);
        if (allowed > 1 && s.Entries.size() < allowed) {
            return true;
        }
        if (!s.Entries.empty()) {
            return false;
        }
    }
    return s.Context.Frames.Count() == 0;
}

bool FrameDecoders::WaitForRoom(bool mayReadAhead) {
    Shared& s = *shared_;
    {
        std::unique_lock<SyncMutex> hold(s.Lock);
        for (;;) {
            if (s.Context.Command.load() != 0) {
                return false;
            }
            const Clock::time_point now = Clock::now();
            Clock::time_point change;
            const size_t allowed = AllowedInFlight(s, now, &change);
            if (mayReadAhead && allowed > 1 && s.Entries.size() < allowed) {
                return true;
            }
            if (s.Entries.empty()) {
                break;
            }
            s.Changed.wait_until(hold, mayReadAhead ? change : now + kLongestWait);
        }
    }
    // One frame at a time: the next is read once the window has taken the one before.
    if (s.Context.Frames.Count() != 0) {
        s.Context.WaitForFramesTaken(Clock::now() + kLongestWait);
        return false;
    }
    return true;
}

void FrameDecoders::HandFrame(FrameBlock* block, int32_t index, Clock::time_point asked) {
    Hand(block, false, index, asked);
}

void FrameDecoders::HandGap(int32_t index) {
    Hand(nullptr, true, index, Clock::now());
}

void FrameDecoders::Hand(FrameBlock* block, bool gap, int32_t index, Clock::time_point asked) {
    Shared& s = *shared_;
    std::unique_lock<SyncMutex> hold(s.Lock);
    if (!s.NoThread && !s.Carrier) {
        s.Carrier = true;
        std::shared_ptr<Shared> share = shared_;
        if (!NetStartThread([share] { RunCarrier(*share, share); })) {
            s.Carrier = false;
            s.NoThread = true;
        }
    }
    if (!s.Carrier) {
        // No thread: the same work on the worker's, one entry at a time.
        hold.unlock();
        if (!gap) {
            Decode(s, WorkerDecode(s), block);
        }
        CarryOut(s, block, gap, index, asked, Clock::now());
        return;
    }
    Entry entry;
    entry.Index = index;
    entry.Asked = asked;
    entry.Handed = Clock::now();
    entry.Block = block;
    entry.Gap = gap;
    entry.Now = gap ? Entry::State::Decoded : Entry::State::Waiting;
    try {
        s.Entries.push_back(entry);
    } catch (...) {
        FreeFrameBlock(block); // no memory for it: the frame is dropped
        return;
    }
    if (s.Entries.size() > 1) {
        AskPool(s, shared_); // the carrier is busy with the one before
    }
    s.Changed.notify_all();
}

void FrameDecoders::DecodeHere(FrameBlock* block) {
    if (!block) {
        return;
    }
    if (const FrameDecode& decode = WorkerDecode(*shared_)) {
        decode(block);
    }
}

void FrameDecoders::WaitDone() {
    std::unique_lock<SyncMutex> hold(shared_->Lock);
    shared_->Changed.wait(hold, [this] { return shared_->Entries.empty(); });
}

void FrameDecoders::Finish() {
    Shared& s = *shared_;
    FrameDecode playDecode;
    {
        std::unique_lock<SyncMutex> hold(s.Lock);
        s.Stop.store(true);
        s.Changed.notify_all();
        s.Changed.wait(hold, [&s] { return !s.Carrier && s.PoolRunning == 0; });
        for (Entry& e : s.Entries) {
            FreeFrameBlock(e.Block); // handed over, never carried out
        }
        s.Entries.clear();
        playDecode = std::move(s.PlayDecode); // a job of the pool's still queued finds Stop
        s.PlayDecode = nullptr;
    }
}

} // namespace tolvane
