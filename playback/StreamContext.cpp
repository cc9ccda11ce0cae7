/*
 * Carries settings, commands, unseen frames and the object's own lifetime between two threads.
 * Plain numbers and flags are atomics; texts, the decode region and the client memory are copied
 * in and out under textLock_, so a reader gets a whole value. Commands pass through one slot under
 * handshakeLock_: IssueCommand fills it, TakeCommand empties it and gives back the credit that an
 * IssueCommand spends. The newest unseen frame has its own lock, so copying its bytes holds up
 * neither settings nor commands. DetachWorker must end the handshake before it drops the worker's
 * share, since that may free the object.
 */
#include "playback/StreamContext.h"

#include <chrono>
#include <new>

#include "playback/FrameMemory.h"
#include "playback/ThreadSync.h"

namespace tolvane {

StreamContext::StreamContext(FrameWindow ownerWindow, int32_t viewIndex)
    : OwnerWindow(ownerWindow), ViewIndex(viewIndex) {
    // The queue's way back to this context, whose FrameTaken wakes a worker waiting for the queue
    // to drain. The pointer stays right because the context can be neither copied nor assigned.
    Frames.owner_ = this;
}

StreamContext::~StreamContext() = default;

std::u16string StreamContext::GetHost() const {
    std::lock_guard<SyncMutex> hold(textLock_);
    return host_;
}

std::u16string StreamContext::GetRequestPath() const {
    std::lock_guard<SyncMutex> hold(textLock_);
    return requestPath_;
}

std::u16string StreamContext::GetUserName() const {
    std::lock_guard<SyncMutex> hold(textLock_);
    return userName_;
}

std::u16string StreamContext::GetPassword() const {
    std::lock_guard<SyncMutex> hold(textLock_);
    return password_;
}

std::u16string StreamContext::GetCookie() const {
    std::lock_guard<SyncMutex> hold(textLock_);
    return cookie_;
}

namespace {

// Replaces a text the worker may be copying; the copy is made outside the lock.
void SetText(SyncMutex& lock, std::u16string& text, const std::u16string& value) {
    std::u16string copy(value);
    std::lock_guard<SyncMutex> hold(lock);
    // After the swap `copy` holds the old text. It was declared before the lock, so it is
    // destroyed after the unlock and the old text is freed outside the lock too.
    text.swap(copy);
}

} // namespace

void StreamContext::SetHost(const std::u16string& host) {
    SetText(textLock_, host_, host);
}

void StreamContext::SetPort(int32_t port) {
    port_ = port;
}

void StreamContext::SetSecure(bool secure) {
    secure_ = secure;
}

void StreamContext::SetCredentials(const std::u16string& userName, const std::u16string& password) {
    SetText(textLock_, userName_, userName);
    SetText(textLock_, password_, password);
}

DecodeRegion StreamContext::GetDecodeRegion() const {
    std::lock_guard<SyncMutex> hold(textLock_);
    return decodeRegion_;
}

void StreamContext::SetDecodeRegion(const DecodeRegion& region) {
    std::lock_guard<SyncMutex> hold(textLock_);
    decodeRegion_ = region;
}

// The caller gets a share of its own, so the object outlives a SetClientMemory that replaces it in
// the middle of a connection.
std::shared_ptr<ClientMemory> StreamContext::GetClientMemory() const {
    std::lock_guard<SyncMutex> hold(textLock_);
    return clientMemory_;
}

void StreamContext::SetClientMemory(std::shared_ptr<ClientMemory> memory) {
    std::lock_guard<SyncMutex> hold(textLock_);
    clientMemory_ = std::move(memory);
}

void StreamContext::SetCookie(const std::u16string& cookie) {
    SetText(textLock_, cookie_, cookie);
}

void StreamContext::SetRequestPath(const std::u16string& path) {
    SetText(textLock_, requestPath_, path);
}

// Stored as given; the floor is applied on reading. After 30, GetFrameInterval returns 30 but
// FrameIntervalInUse returns 50.
void StreamContext::SetFrameInterval(int32_t ms) {
    frameInterval_ = ms;
}

// Also stored unclamped, since RateInterval clamps it. At an interval of 400 ms, a rate of -2
// gives 200 ms, 32 is held to 16 and gives 25 ms, and 0 or NaN counts as 1.
void StreamContext::SetPlaybackRate(double rate) {
    playbackRate_ = rate;
}

void StreamContext::SetEventFrames(int32_t frames) {
    eventFrames_ = frames;
}

void StreamContext::SetDecodeSize(int32_t width, int32_t height) {
    decodeWidth_ = width;
    decodeHeight_ = height;
}

void StreamContext::SetServerAllowed(bool allowed) {
    serverAllowed_ = allowed;
}

void StreamContext::SetUnseen(bool unseen) {
    unseen_ = unseen;
}

void StreamContext::KeepUnseenFrame(int32_t frame, uint32_t serial, const uint8_t* bytes,
                                    uint32_t length) {
    {
        std::lock_guard<SyncMutex> hold(unseenLock_);
        unseenFrame_ = frame;
        unseenSerial_ = serial;
        try {
            // Grows only when a frame outgrows the buffer; otherwise assign reuses the same
            // memory.
            if (keptBytes_.capacity() < length) {
                keptBytes_.reserve(static_cast<size_t>(FrameRoomFor(length)));
            }
            keptBytes_.assign(bytes, bytes + length);
            keptFrame_ = frame;
        } catch (...) {
            keptFrame_ = -1; // named all the same: the slider and the label follow it
        }
    }
    FramesKeptUnseen.fetch_add(1);
}

FrameBlock* StreamContext::MakeUnseenBlock(int32_t frame) const {
    std::lock_guard<SyncMutex> hold(unseenLock_);
    return KeptBlock(frame);
}

// Sets only Frame on the record; TakeUnseenFrame adds the Serial itself.
FrameBlock* StreamContext::KeptBlock(int32_t frame) const {
    if (frame < 0 || frame != keptFrame_) {
        return nullptr;
    }
    FrameBlock* block = MakeFrameBlock(keptBytes_.data(), static_cast<uint32_t>(keptBytes_.size()));
    if (block) {
        block->Frame = frame;
    }
    return block;
}

FrameBlockPtr StreamContext::TakeUnseenFrame(bool withBytes) {
    std::lock_guard<SyncMutex> hold(unseenLock_);
    if (unseenFrame_ < 0) {
        return nullptr;
    }
    FrameBlockPtr block(withBytes && keptFrame_ == unseenFrame_ ? KeptBlock(unseenFrame_)
                                                                : new (std::nothrow) FrameBlock);
    if (block) {
        block->Frame = unseenFrame_;
        block->Serial = unseenSerial_;
    }
    // Only the name is cleared. keptFrame_ and the bytes stay, so MakeUnseenBlock can still build
    // this frame's record until the worker keeps another.
    unseenFrame_ = -1;
    return block;
}

// Both outputs are written even when the result is false: `frame` is then -1 and `serial` is that
// of the last frame kept, or 0.
bool StreamContext::PeekUnseenFrame(int32_t* frame, uint32_t* serial) const {
    std::lock_guard<SyncMutex> hold(unseenLock_);
    *frame = unseenFrame_;
    *serial = unseenSerial_;
    return *frame >= 0;
}

void StreamContext::IssueCommand(StreamCommand command) {
    IssueCommand(static_cast<uint32_t>(command));
}

void StreamContext::IssueCommand(uint32_t code) {
    // Only the defined commands reach the worker: 0 would wake it for nothing, again and again.
    if (code < static_cast<uint32_t>(StreamCommand::Pause) ||
        code > static_cast<uint32_t>(StreamCommand::Quit)) {
        return;
    }
    std::unique_lock<SyncMutex> hold(handshakeLock_);
    ++issuedSerial_;
    issuedCommand_ = code;
    Command.store(code);
    commandReady_ = true;
    waker_.Signal();
    // Several kinds of wait share this one condition, so all sleepers are woken and each tests its
    // own predicate.
    handshakeChanged_.notify_all();
    // The credit starts at 1, so the first command returns at once and leaves 0. A second one
    // issued before the worker took the first overwrites the code, then waits here until
    // TakeCommand sets the credit back to 1.
    handshakeChanged_.wait(hold, [this] { return commandTaken_ > 0 || workerEnded_; });
    if (commandTaken_ > 0) {
        commandTaken_ = 0;
    }
}

uint32_t StreamContext::TakeCommand() {
    std::unique_lock<SyncMutex> hold(handshakeLock_);
    for (;;) {
        handshakeChanged_.wait(hold, [this] { return commandReady_; });
        commandReady_ = false;
        waker_.Reset();
        uint32_t code = Command.load();
        if (code == 0) {
            continue;
        }
        Command.store(0);
        // Read under the same lock as the slot, so serial and code belong together. If commands 1
        // and 2 were issued before this take, the worker gets the code of 2 and TakenSerial goes
        // straight to 2.
        takenSerial_ = issuedSerial_;
        commandTaken_ = 1; // a release beyond the maximum of 1 has no effect
        handshakeChanged_.notify_all();
        return code;
    }
}

uint32_t StreamContext::IssuedSerial() const {
    std::lock_guard<SyncMutex> hold(handshakeLock_);
    return issuedSerial_;
}

uint32_t StreamContext::IssuedCommand() const {
    std::lock_guard<SyncMutex> hold(handshakeLock_);
    return issuedCommand_;
}

uint32_t StreamContext::TakenSerial() const {
    std::lock_guard<SyncMutex> hold(handshakeLock_);
    return takenSerial_;
}

// Leaves the command in the slot: until TakeCommand collects it, further waits return true at
// once. With ms zero or negative this is just a check.
bool StreamContext::WaitForCommand(int32_t ms) {
    std::unique_lock<SyncMutex> hold(handshakeLock_);
    return handshakeChanged_.wait_for(hold, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                      [this] { return commandReady_; });
}

bool StreamContext::WaitForCommandUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<SyncMutex> hold(handshakeLock_);
    return handshakeChanged_.wait_until(hold, deadline, [this] { return commandReady_; });
}

bool StreamContext::WaitForFramesTaken(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<SyncMutex> hold(handshakeLock_);
    // Lock order: the handshake, then the queue (PopFront lets go of the queue before it
    // signals).
    return handshakeChanged_.wait_until(hold, deadline,
                                        [this] { return commandReady_ || Frames.Count() == 0; });
}

void StreamContext::FrameTaken() {
    // Taking the lock keeps the wake-up from falling between a waiter's test of the queue and its
    // going to sleep, where it would be lost.
    std::lock_guard<SyncMutex> hold(handshakeLock_);
    handshakeChanged_.notify_all();
}

void StreamContext::AttachWorker() {
    references_.fetch_add(1);
}

void StreamContext::DetachWorker() {
    MarkWorkerEnded();
    Release();
}

void StreamContext::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last share. With
    // a worker attached the count is 2: the first release sees 2 and leaves the object, the second
    // sees 1 and deletes it.
    if (references_.fetch_sub(1) == 1) {
        delete this;
    }
}

void StreamContext::MarkWorkerEnded() {
    std::lock_guard<SyncMutex> hold(handshakeLock_);
    // Frees a window thread already waiting in IssueCommand, which would otherwise wait for a
    // credit that no one will give back.
    workerEnded_ = true;
    handshakeChanged_.notify_all();
}

bool StreamContext::WorkerEnded() const {
    std::lock_guard<SyncMutex> hold(handshakeLock_);
    return workerEnded_;
}

int StreamContext::CommandTakenCount() const {
    std::lock_guard<SyncMutex> hold(handshakeLock_);
    return commandTaken_;
}

} // namespace tolvane
