// The decoding and pacing of a worker's frames: during Play each frame the worker has read is
// decoded and then queued for the window at its deadline by the control's one carrier thread, in
// the order handed over. The worker reads the next part only once the frame before is queued and
// taken, as long as the next frame read then would still be ready by its deadline; when decodes
// take longer than that allows, it reads ahead: while the carrier waits with one frame, decoded,
// for its deadline, the process's decode pool (playback/DecodePool.h) decodes the next. A control
// has one frame in decode at most and one ready, and adds two threads at most (its worker and its
// carrier) whatever its pace; the pool's threads grow with the cores. A decoded frame waits for
// nothing but its turn, the window and its deadline: never for a read of a later part. Every
// decode of the process takes its turn for the cores (playback/DecodeTurns.h).
//
// A pending command drops every frame not yet queued. The threads touch the context only until
// Finish returns; like every thread of the module they keep the module loaded while they run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

class StreamContext;
struct FrameBlock;

// Frames of a control handed over at once at most: one decoding while the one before waits,
// decoded, for its deadline. Memory stays a few frames deep even at 3840x2160.
constexpr size_t kMaxFramesDecoding = 2;
// Frames waiting in the queue for the window at most; one more is dropped.
constexpr size_t kMaxFramesQueued = 4;

// Decodes one record in place (its Bitmap), on the calling thread.
using FrameDecode = std::function<void(FrameBlock*)>;
// Makes a decode function for one thread: a decoder serves one thread only.
using FrameDecodeMaker = std::function<FrameDecode()>;

// JPEG frames decoded with libjpeg-turbo at the context's decode size; anything it refuses is
// left to the window's own decoder.
FrameDecodeMaker JpegFrameDecodeMaker(StreamContext& context);

// Queues a frame (dropped with kMaxFramesQueued waiting) and announces it either way. A frame that
// could not be kept for lack of memory (null) is still announced.
void DeliverFrame(StreamContext& context, FrameBlock* block);

class FrameDecoders {
public:
    FrameDecoders(StreamContext& context, FrameDecodeMaker makeDecode);
    ~FrameDecoders(); // Finish
    FrameDecoders(const FrameDecoders&) = delete;
    FrameDecoders& operator=(const FrameDecoders&) = delete;

    // Play starts: the next frame is due now. Only while nothing is handed over.
    void StartPacing();
    // Worker: waits until the next part may be read, then true; false when it should look at
    // its command first (and call again). Reading ahead is allowed only while decodes are slow
    // and `mayReadAhead` (not before a fresh connection, which must ask from the next frame to
    // show); otherwise everything handed over must be queued and taken first.
    bool WaitForRoom(bool mayReadAhead);
    // Hands over a frame read under Play (the record is ours from now on); `index` is its place
    // in the Play's order of frames (0 for the first), which sets when it is due; `asked` is when
    // the worker set out to read it (what the link took, at the event's own pace, moves the clock).
    void HandFrame(FrameBlock* block, int32_t index, std::chrono::steady_clock::time_point asked);
    // A part that is not shown: it keeps its turn, so the next frame is due one interval later.
    void HandGap(int32_t index);
    // Worker: whether the frame at `index`, just read, is to be passed over to keep the clock
    // (playback/PaceRule.h): the frame after it is due by the time this one could be shown.
    bool ShouldPassOver(int32_t index, bool first, bool endFrame);
    // Worker: `nextIndex`, or the frame due now when that lies a long skip beyond it (never at
    // rate 1).
    int32_t FrameToSkipTo(int32_t nextIndex);
    // Worker: whether a frame could be handed over now without waiting (frames from the cache).
    bool RoomNow();
    // Returns once everything handed over is queued, or dropped for a pending command.
    void WaitDone();
    // Ends the threads, dropping what they hold; returns when they no longer touch the context.
    void Finish();
    // Worker: decodes a record on the worker's own thread (a one-frame request), with the decoder
    // the worker also uses when no thread can be made.
    void DecodeHere(FrameBlock* block);

    struct Shared;

private:
    void Hand(FrameBlock* block, bool gap, int32_t index,
              std::chrono::steady_clock::time_point asked);

    std::shared_ptr<Shared> shared_;
};

} // namespace tolvane
