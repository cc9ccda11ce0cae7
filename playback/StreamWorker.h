// The stream worker: the thread that does all network work for one player window. It waits for
// commands in its StreamContext; Play opens the connection and queues frames at the frame
// interval, announcing each with WM_FRAME_READY; Pause, Stop and ShowFirstFrame (after one frame
// from the request path in force) close the connection; after Pause and ShowFirstFrame the next
// request's connection is made ahead and held a while; Quit ends the thread. During Play a lost
// connection is opened again from the next frame to show, a failed attempt is announced with
// WM_CONNECTION_FAILED and tried again after a growing wait (playback/Backoff.h), and a stream that
// has no frame left is announced with WM_STREAM_ENDED.
#pragma once

#include <cstdint>

#include "playback/FrameDecoders.h"

namespace tolvane {

class StreamContext;

// The frame buffer starts at this size and grows to the longest part met, up to kMaxPartSize
// (http/StreamClient.h); a longer part is skipped.
constexpr uint32_t kFrameBufferSize = 131072;

// A server silent for this long is given up (connecting, the TLS handshake, the response head,
// the wait for the next byte), or for five frame intervals where that is longer: the connection
// is dropped, WM_CONNECTION_FAILED tells kTimedOutStatus, and the worker tries again backed off.
constexpr int32_t kSilenceLimitMs = 10000;
constexpr int32_t kSilenceLimitIntervals = 5;
// The limit for a frame interval in milliseconds.
int32_t SilenceLimitMs(int32_t frameInterval);
// Tests put a shorter base limit in place of kSilenceLimitMs (0: kSilenceLimitMs again); nothing
// a page sets reaches it.
void SetSilenceLimitForTesting(int32_t ms);
// While paused, the worker holds the next request's connection made ahead for at most
// kSpareIdleMs (http/SpareConnection.h); tests put a shorter or longer time in its place (0:
// kSpareIdleMs again).
void SetSpareIdleForTesting(int32_t ms);

// Thread procedure. The context must have been given the worker's share with AttachWorker()
// before the thread starts; the worker lets go of it when it ends. Returns 0.
uint32_t StreamWorkerProc(StreamContext* context);
// The same with frames decoded by the given decode functions rather than libjpeg-turbo.
uint32_t StreamWorkerProc(StreamContext* context, FrameDecodeMaker makeDecode);

// The same in the shape of a class-library worker-thread procedure (argument: the context).
unsigned int StreamWorkerThreadProc(void* context);

} // namespace tolvane
