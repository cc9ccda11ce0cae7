#include "playback/FrameDecoders.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>

#include "net/NetApi.h"
#include "playback/DecodeTurns.h"
#include "playback/StreamContext.h"
#include "imaging/JpegDecoder.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// A wait never lasts longer than this at a time, so that Finish is heard without a command.
constexpr auto kLongestWait = std::chrono::seconds(1);
// A thread beyond the first ends when it has had nothing to do for this long, so that its
// decoder's memory goes with it once decodes are quick again.
constexpr auto kSpareThreadLife = std::chrono::seconds(2);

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

// One frame or gap handed over, from its handing over until it is queued or dropped.
struct Entry {
    uint64_t Turn = 0;
    int32_t Index = 0; // its place in the Play's order of frames, which sets its deadline
    FrameBlock* Block = nullptr;
    bool Gap = false;
    bool Taken = false;       // a thread carries it out
    bool Decoding = false;    // since Started
    Clock::time_point Asked;  // when the worker set out to read it
    Clock::time_point Handed; // when it was read
    Clock::time_point Started;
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

// What the worker and its decode threads share; each thread holds it as long as it runs.
struct FrameDecoders::Shared {
    Shared(StreamContext& context, FrameDecodeMaker makeDecode)
        : Context(context), MakeDecode(std::move(makeDecode)) {}

    StreamContext& Context;
    const FrameDecodeMaker MakeDecode;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<Entry> Entries; // in turn order
    uint64_t HandedTurns = 0;  // the turn of the next entry handed over
    uint64_t Turn = 0;         // the entry to be queued next
    size_t Threads = 0;        // running
    size_t Idle = 0;           // waiting for an entry
    bool NoThread = false;     // none could be made: the worker carries out its entries itself
    std::atomic<bool> Stop{false};
    Clock::duration LastDecode{0};
    // When each frame of the Play is due: moved, under the lock, only by whoever carries out the
    // entry whose turn it is (the worker while nothing is handed over), and only at the event's
    // own pace.
    FrameClock Pace;
    double Rate = 1;
    Clock::time_point LastOut; // when the last frame went to the window
    bool AnyOut = false;
    FrameDecode WorkerDecode;
};

namespace {

using Shared = FrameDecoders::Shared;

bool Dropping(const Shared& s) {
    return s.Context.Command.load() != 0 || s.Stop.load();
}

Entry* FindEntry(Shared& s, uint64_t turn) {
    for (Entry& e : s.Entries) {
        if (e.Turn == turn) {
            return &e;
        }
    }
    return nullptr;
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
        if (e.Decoding) {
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
        std::lock_guard<std::mutex> hold(s.Lock);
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
        std::lock_guard<std::mutex> hold(s.Lock);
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

void RunDecoder(Shared& s) {
    {
        FrameDecode decode;
        try {
            decode = s.MakeDecode();
        } catch (...) {
            // Frames go out undecoded.
        }
        std::unique_lock<std::mutex> hold(s.Lock);
        for (;;) {
            auto next = std::find_if(s.Entries.begin(), s.Entries.end(),
                                     [](const Entry& e) { return !e.Taken; });
            if (next == s.Entries.end()) {
                if (s.Stop.load()) {
                    break;
                }
                ++s.Idle;
                const bool idleTooLong =
                    s.Changed.wait_for(hold, kSpareThreadLife) == std::cv_status::timeout;
                --s.Idle;
                if (idleTooLong && s.Threads > 1 &&
                    std::none_of(s.Entries.begin(), s.Entries.end(),
                                 [](const Entry& e) { return !e.Taken; })) {
                    break;
                }
                continue;
            }
            next->Taken = true;
            next->Decoding = !next->Gap;
            next->Started = Clock::now();
            const uint64_t turn = next->Turn;
            const Clock::time_point asked = next->Asked;
            const Clock::time_point handed = next->Handed;
            const int32_t index = next->Index;
            FrameBlock* block = next->Block;
            const bool gap = next->Gap;
            next->Block = nullptr;  // this thread's now
            s.Changed.notify_all(); // the worker times its reading ahead from here
            hold.unlock();
            if (!gap) {
                Decode(s, decode, block);
            }
            hold.lock();
            if (Entry* e = FindEntry(s, turn); e && e->Decoding) {
                e->Decoding = false;
                s.LastDecode = Clock::now() - e->Started;
            }
            s.Changed.notify_all();
            s.Changed.wait(hold, [&s, turn] { return s.Turn == turn || s.Stop.load(); });
            hold.unlock();
            try {
                CarryOut(s, block, gap, index, asked, handed);
            } catch (...) {
                FreeFrameBlock(block); // nothing may leave the thread; the frame is dropped
            }
            hold.lock();
            s.Entries.erase(std::remove_if(s.Entries.begin(), s.Entries.end(),
                                           [turn](const Entry& e) { return e.Turn == turn; }),
                            s.Entries.end());
            if (s.Turn == turn) {
                ++s.Turn;
            }
            s.Changed.notify_all();
        }
    }
    // The decode function is gone; from here on the thread touches only what it shares.
    std::lock_guard<std::mutex> hold(s.Lock);
    --s.Threads;
    s.Changed.notify_all();
}

} // namespace

FrameDecoders::FrameDecoders(StreamContext& context, FrameDecodeMaker makeDecode)
    : shared_(std::make_shared<Shared>(context, std::move(makeDecode))) {}

FrameDecoders::~FrameDecoders() {
    Finish();
}

void FrameDecoders::StartPacing() {
    std::lock_guard<std::mutex> hold(shared_->Lock);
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
    std::lock_guard<std::mutex> hold(s.Lock);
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
    std::lock_guard<std::mutex> hold(s.Lock);
    const Clock::time_point now = Clock::now();
    if (RestartsClockWhenLate(s.Rate) || !IsLongSkip(s.Pace, nextIndex, now)) {
        return nextIndex;
    }
    return s.Pace.DueFrame(now);
}

bool FrameDecoders::RoomNow() {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> hold(s.Lock);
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
        std::unique_lock<std::mutex> hold(s.Lock);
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
    std::unique_lock<std::mutex> hold(s.Lock);
    const size_t waiting =
        std::count_if(s.Entries.begin(), s.Entries.end(), [](const Entry& e) { return !e.Taken; });
    if (!s.NoThread && waiting + 1 > s.Idle && s.Threads < kMaxFramesDecoding) {
        ++s.Threads;
        std::shared_ptr<Shared> share = shared_;
        if (!NetStartThread([share] { RunDecoder(*share); })) {
            --s.Threads;
            s.NoThread = s.Threads == 0;
        }
    }
    if (s.Threads == 0) {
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
    entry.Turn = s.HandedTurns++;
    entry.Block = block;
    entry.Gap = gap;
    try {
        s.Entries.push_back(entry);
    } catch (...) {
        --s.HandedTurns; // no memory for it: the frame is dropped
        FreeFrameBlock(block);
        return;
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
    std::unique_lock<std::mutex> hold(shared_->Lock);
    shared_->Changed.wait(hold, [this] { return shared_->Entries.empty(); });
}

void FrameDecoders::Finish() {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> hold(s.Lock);
    s.Stop.store(true);
    s.Changed.notify_all();
    s.Changed.wait(hold, [&s] { return s.Threads == 0; });
    for (Entry& e : s.Entries) {
        FreeFrameBlock(e.Block); // handed over, never taken by a thread
    }
    s.Entries.clear();
}

} // namespace tolvane
