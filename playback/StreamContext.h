// The one object that the player window's thread and the stream worker thread share: the
// connection's parameters, a one-slot command mailbox, and the queue of received frames.
// Portable: the frame memory is opaque here, and the window is the FrameWindow of the build.
//
// Window side, in order:
//   auto* context = new StreamContext(hwnd, host, port, path, user, password, cookie, 0);
//   context->AttachWorker();                  // the worker's share, taken before it starts
//   start a thread running StreamWorkerProc(context) (playback/StreamWorker.h);
//   if the thread cannot start: context->DetachWorker();
//   ... SetRequestPath / FrameInterval / IssueCommand, and on WM_FRAME_READY (wParam = context):
//       if (Frames.Count()) { FrameBlock* b = Frames.Front(); show b->Memory, b->Length;
//                             Frames.PopFront(); FreeFrameBlock(b); }
//   on destruction: IssueCommand(Quit), wait for the thread (bounded), then context->Release().
// The context is freed by whichever of the window and the worker lets go of it last, so a worker
// still blocked when the window goes away never touches freed memory. Never delete it directly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/NetApi.h"
#include "playback/FrameNotify.h"
#include "playback/FrameQueue.h"
#include "playback/StreamConstants.h"
#include "playback/StreamMessages.h"
#include "imaging/JpegDecoder.h"

// windows.h maps GetUserName to GetUserNameW; the context's getter keeps its own name. (Include
// windows.h before this header in a file that calls it.)
#ifdef GetUserName
#undef GetUserName
#endif

namespace tolvane {

class StreamContext {
public:
    StreamContext(FrameWindow ownerWindow, std::u16string host, int32_t port,
                  std::u16string requestPath, std::u16string userName, std::u16string password,
                  std::u16string cookie, int32_t viewIndex, bool secure = false);
    StreamContext(const StreamContext&) = delete;
    StreamContext& operator=(const StreamContext&) = delete;

    const FrameWindow OwnerWindow;
    FrameQueue Frames;
    const int32_t ViewIndex;
    std::atomic<uint32_t> Command{0};                          // pending command; 0 means none
    std::atomic<int32_t> FrameInterval{kDefaultFrameInterval}; // ms between frames (at least
                                                               // kMinFrameInterval is used)
    int32_t FrameIntervalInUse() const { return PaceInterval(0, 0, FrameInterval.load()); }
    // The size the worker decodes JPEG frames to (the picture view's display size); 0: frames
    // are handed over as bytes only. Set by the window before Play.
    std::atomic<int32_t> DecodeWidth{0};
    std::atomic<int32_t> DecodeHeight{0};
    // Set by the window while its picture cannot be seen (hidden, minimised with its container,
    // clipped to nothing): frames are still read and paced, but not decoded.
    std::atomic<bool> Unseen{false};
    // The part of each frame the worker decodes to that size (the picture's zoom): the whole
    // frame unless the window says otherwise. Read as the decode starts.
    DecodeRegion GetDecodeRegion() const;
    void SetDecodeRegion(const DecodeRegion& region);
    const int32_t Port;
    const bool Secure; // TLS to the server, its certificate checked
    // False when the page that holds the control may not reach this server: every attempt is
    // then refused without a connection (kStatusServerNotAllowed). Set by the window before Play.
    std::atomic<bool> ServerAllowed{true};

    // Copies of the texts; a copy is always either the old or the new text.
    std::u16string GetHost() const;
    std::u16string GetRequestPath() const;
    std::u16string GetUserName() const;
    std::u16string GetPassword() const;
    std::u16string GetCookie() const;
    void SetRequestPath(const std::u16string& path);
    void SetCookie(const std::u16string& cookie);

    // Window thread. Hands a command to the worker: the latest code wins the one slot. Returns at
    // once in the usual case; at most it waits for the worker to take a command, which the worker
    // does within milliseconds, since a pending command ends its sleep and its network waits.
    // Never waits on a worker that has ended. A code outside the defined commands is ignored.
    void IssueCommand(StreamCommand command);
    void IssueCommand(uint32_t code);

    // Worker thread: waits for a command and takes it (writes 0, releases CommandTaken).
    uint32_t TakeCommand();
    // Every IssueCommand counts one on; TakenSerial is the count when the worker took its last
    // command. A notice tagged with an older serial than IssuedSerial belongs to a command that
    // has since been replaced.
    uint32_t IssuedSerial() const;
    uint32_t TakenSerial() const;
    // Worker thread: sleeps up to ms milliseconds; returns early, true, when a command is pending.
    bool WaitForCommand(int32_t ms);
    bool WaitForCommandUntil(std::chrono::steady_clock::time_point deadline);
    // Worker thread: waits until the window has taken every queued frame or a command is
    // pending (true), or until the deadline (false).
    bool WaitForFramesTaken(std::chrono::steady_clock::time_point deadline);
    // Raised while a command is pending: ends the worker's network waits.
    const NetWaker& CommandWaker() const { return waker_; }

    // Shared ownership between the window and the worker (see the top of this file).
    void AttachWorker();
    void DetachWorker();
    void Release();
    // Worker thread, as it ends: from now on IssueCommand never waits.
    void MarkWorkerEnded();
    bool WorkerEnded() const;

    // Count of the CommandTaken semaphore (0 or 1), for tests.
    int CommandTakenCount() const;

private:
    friend class FrameQueue;
    ~StreamContext();
    void FrameTaken();

    mutable std::mutex textLock_;
    std::u16string host_;
    std::u16string requestPath_;
    std::u16string userName_;
    std::u16string password_;
    std::u16string cookie_;
    DecodeRegion decodeRegion_;

    // The handshake: CommandReady (auto-reset event) and CommandTaken (semaphore, count 1, max 1).
    mutable std::mutex handshakeLock_;
    std::condition_variable handshakeChanged_;
    bool commandReady_ = false;
    int commandTaken_ = 1;
    uint32_t issuedSerial_ = 0;
    uint32_t takenSerial_ = 0;
    bool workerEnded_ = false;
    NetWaker waker_; // raised together with CommandReady

    std::atomic<int32_t> references_{1};
};

} // namespace tolvane
