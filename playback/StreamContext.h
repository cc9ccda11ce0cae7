// The one object that the player window's thread and the stream worker thread share: the
// connection's parameters, a one-slot command mailbox, and the queue of received frames.
// Portable: the frame memory is opaque here, and the window is the FrameWindow of the build.
//
// Window side, in order:
//   auto* context = new StreamContext(hwnd, 0);
//   context->SetHost(host); SetPort, SetSecure, SetCredentials, SetCookie, SetRequestPath ...
//   context->AttachWorker();                  // the worker's share, taken before it starts
//   start a thread running StreamWorkerProc(context) (playback/StreamWorker.h);
//   if the thread cannot start: context->DetachWorker();
//   ... the setters again / IssueCommand, and on WM_FRAME_READY (wParam = context):
//       if (Frames.Count()) { FrameBlock* b = Frames.Front(); show b->Memory, b->Length;
//                             Frames.PopFront(); FreeFrameBlock(b); }
//   on destruction: IssueCommand(Quit), wait for the thread (bounded), then context->Release().
// The context is freed by whichever of the window and the worker lets go of it last, so a worker
// still blocked when the window goes away never touches freed memory. Never delete it directly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/ClientMemory.h"
#include "net/NetApi.h"
#include "playback/FrameBitmap.h"
#include "playback/FrameBytes.h"
#include "playback/FrameCache.h"
#include "playback/FrameNotify.h"
#include "playback/FrameQueue.h"
#include "playback/PaceRule.h"
#include "playback/StreamConstants.h"
#include "playback/StreamMessages.h"
#include "playback/ThreadSync.h"
#include "imaging/JpegDecoder.h"

// windows.h maps GetUserName to GetUserNameW; the context's getter keeps its own name. (Include
// windows.h before this header in a file that calls it.)
#ifdef GetUserName
#undef GetUserName
#endif

namespace tolvane {

class StreamContext {
public:
    StreamContext(FrameWindow ownerWindow, int32_t viewIndex);
    StreamContext(const StreamContext&) = delete;
    StreamContext& operator=(const StreamContext&) = delete;

    const FrameWindow OwnerWindow;
    FrameQueue Frames;
    const int32_t ViewIndex;
    std::atomic<uint32_t> Command{0}; // pending command; 0 means none
    // The bytes of the frames read most recently, for steps and reverse play.
    FrameCache Cache;
    // The blocks of frames read that every holder let go of, for the next frames read.
    const std::shared_ptr<FrameBytesPool> SpareFrameBytes = std::make_shared<FrameBytesPool>();
    // The picture the window last took off the screen, for the next frame decoded at its size.
    SpareFrameBitmap SpareBitmap;
    // Counted by the worker since the context was made: frames read but passed over to keep the
    // clock (neither decoded nor shown), frames jumped over unread by asking anew from the frame
    // due, and requests sent.
    std::atomic<uint32_t> FramesPassedOver{0};
    std::atomic<uint32_t> FramesSkipped{0};
    std::atomic<uint32_t> StreamsOpened{0};
    // Frames the worker kept for the window while the picture was unseen (KeepUnseenFrame).
    std::atomic<uint32_t> FramesKeptUnseen{0};

    // Every value reaches the context the one way: the window's thread calls a setter, at any
    // time; the worker reads through the getter, and a read is always either the old or the new
    // value. The worker reads the connection's values as it connects, so a change applies from
    // the next connection on; the interval and the decode size apply from the next frame.
    void SetHost(const std::u16string& host);
    void SetPort(int32_t port);
    void SetSecure(bool secure); // TLS to the server, its certificate checked
    void SetCredentials(const std::u16string& userName, const std::u16string& password);
    void SetCookie(const std::u16string& cookie);
    void SetRequestPath(const std::u16string& path);
    // Milliseconds between frames; at least kMinFrameInterval is used.
    void SetFrameInterval(int32_t ms);
    // The multiple of the event's pace that Play keeps (negative: backward), and the event's
    // frame count (0: not known), whose end frame is never passed over; both read as Play starts.
    void SetPlaybackRate(double rate);
    void SetEventFrames(int32_t frames);
    // The size the worker decodes JPEG frames to (the picture view's display size); 0: frames
    // are handed over as bytes only.
    void SetDecodeSize(int32_t width, int32_t height);
    // False when the page that holds the control may not reach this server: every attempt is
    // then refused without a connection (kStatusServerNotAllowed).
    void SetServerAllowed(bool allowed);
    // True while the window's picture cannot be seen (hidden, minimised with its container,
    // clipped to nothing): frames are still read and paced, but not decoded.
    void SetUnseen(bool unseen);
    // The part of each frame the worker decodes to that size (the picture's zoom): the whole
    // frame unless the window says otherwise. Read as the decode starts.
    void SetDecodeRegion(const DecodeRegion& region);
    DecodeRegion GetDecodeRegion() const;
    // The control's logins and connection budget (http/ClientMemory.h), kept across its
    // connections and its windows: the window hands the control's own to each context it makes.
    void SetClientMemory(std::shared_ptr<ClientMemory> memory);

    // Copies of the texts.
    std::u16string GetHost() const;
    std::u16string GetRequestPath() const;
    std::u16string GetUserName() const;
    std::u16string GetPassword() const;
    std::u16string GetCookie() const;
    int32_t GetPort() const { return port_.load(); }
    bool IsSecure() const { return secure_.load(); }
    int32_t GetFrameInterval() const { return frameInterval_.load(); }
    int32_t FrameIntervalInUse() const { return PaceInterval(0, 0, frameInterval_.load()); }
    double GetPlaybackRate() const { return playbackRate_.load(); }
    int32_t GetEventFrames() const { return eventFrames_.load(); }
    // The pause between frames at the rate: FrameIntervalInUse() / |rate| (playback/PaceRule.h).
    PaceDuration RateInterval() const {
        return EffectiveInterval(frameInterval_.load(), playbackRate_.load());
    }
    int32_t GetDecodeWidth() const { return decodeWidth_.load(); }
    int32_t GetDecodeHeight() const { return decodeHeight_.load(); }
    bool IsServerAllowed() const { return serverAllowed_.load(); }
    std::shared_ptr<ClientMemory> GetClientMemory() const;
    bool IsUnseen() const { return unseen_.load(); }

    // While the picture is unseen the worker neither queues nor announces each frame, nor puts
    // it in the frame cache: at its deadline it keeps a copy here (its index in the event, the
    // serial it was read under, its bytes) in place of the one before, announcing one now and
    // then (WM_FRAME_READY with nothing queued). The window takes the newest when it looks: on
    // such a notice, when it is seen again, and before it acts on its own position; it makes a
    // record of the bytes only to show them. Peek is false when none is named.
    void KeepUnseenFrame(int32_t frame, uint32_t serial, const uint8_t* bytes, uint32_t length);
    bool PeekUnseenFrame(int32_t* frame, uint32_t* serial) const;
    // The frame named, as a record with its Frame and Serial, and its bytes `withBytes` (none
    // when memory ran out); null when none is named.
    FrameBlockPtr TakeUnseenFrame(bool withBytes);
    // A record of the bytes kept for `frame`, or null when the worker has kept a later one since
    // (or memory ran out).
    FrameBlock* MakeUnseenBlock(int32_t frame) const;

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
    // The code of the last command issued (0 before the first).
    uint32_t IssuedCommand() const;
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

    std::atomic<int32_t> port_{80};
    std::atomic<bool> secure_{false};
    std::atomic<int32_t> frameInterval_{kDefaultFrameInterval};
    std::atomic<double> playbackRate_{1.0};
    std::atomic<int32_t> eventFrames_{0};
    std::atomic<int32_t> decodeWidth_{0};
    std::atomic<int32_t> decodeHeight_{0};
    std::atomic<bool> serverAllowed_{true};
    std::atomic<bool> unseen_{false};
    mutable SyncMutex unseenLock_;
    int32_t unseenFrame_ = -1; // named by KeepUnseenFrame, not yet taken
    uint32_t unseenSerial_ = 0;
    // A record of the bytes kept for `frame` (unseenLock_ held), as MakeUnseenBlock.
    FrameBlock* KeptBlock(int32_t frame) const;
    int32_t keptFrame_ = -1; // whose bytes keptBytes_ holds (its capacity is kept for the next)
    std::vector<uint8_t> keptBytes_;
    mutable SyncMutex textLock_;
    std::u16string host_;
    std::u16string requestPath_;
    std::u16string userName_;
    std::u16string password_;
    std::u16string cookie_;
    DecodeRegion decodeRegion_;
    std::shared_ptr<ClientMemory> clientMemory_ = std::make_shared<ClientMemory>();

    // The handshake: CommandReady (auto-reset event) and CommandTaken (semaphore, count 1, max 1).
    mutable SyncMutex handshakeLock_;
    SyncCondition handshakeChanged_;
    bool commandReady_ = false;
    int commandTaken_ = 1;
    uint32_t issuedSerial_ = 0;
    uint32_t issuedCommand_ = 0;
    uint32_t takenSerial_ = 0;
    bool workerEnded_ = false;
    NetWaker waker_; // raised together with CommandReady

    std::atomic<int32_t> references_{1};
};

} // namespace tolvane
