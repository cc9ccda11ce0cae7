/*
 * Collects stream announcements on a thread of its own. They arrive as window messages on Windows
 * and through the pending_ queue elsewhere; both routes end in Handle for frames and in
 * RecordFailure or RecordEnd for the rest. Handle copies the front frame, runs the hook, removes
 * the frame from the context's queue and then stores the copy with its time. Tests read copies of
 * the results or block in the WaitFor methods, which share changed_ with startup and shutdown, so
 * each wait tests its own condition again on waking.
 */
#include "tests/stream/FrameCollector.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "playback/StreamContext.h"

namespace tolvane::test {

#ifdef _WIN32
namespace {

constexpr UINT kQuitCollector = WM_APP + 1;

LRESULT CALLBACK CollectorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_FRAME_READY) {
        auto* self = reinterpret_cast<FrameCollector*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // The user data reads as zero until Run has stored its pointer there.
        if (self && wParam) {
            self->Handle(reinterpret_cast<StreamContext*>(wParam));
        }
        return 0;
    }
    if (msg == WM_CONNECTION_FAILED || msg == WM_STREAM_ENDED) {
        auto* self = reinterpret_cast<FrameCollector*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == WM_CONNECTION_FAILED) {
            self->RecordFailure(static_cast<int32_t>(lParam));
        } else if (self) {
            self->RecordEnd();
        }
        return 0;
    }
    if (msg == kQuitCollector) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace
#endif

FrameCollector::FrameCollector() {
    thread_ = std::thread(&FrameCollector::Run, this);
    std::unique_lock<std::mutex> hold(lock_);
    // Run sets window_ under lock_ before ready_, so once this wait ends OwnerWindow can read
    // window_ without locking. The predicate also covers a thread that was ready before the wait
    // began.
    changed_.wait(hold, [this] { return ready_; });
}

FrameCollector::~FrameCollector() {
#ifdef _WIN32
    // PostQuitMessage acts on the calling thread's queue, so the request goes through the window
    // to the collector's thread. Frame messages posted earlier are dispatched first.
    PostMessageW(window_, kQuitCollector, 0, 0);
#else
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    changed_.notify_all();
#endif
    thread_.join();
}

FrameWindow FrameCollector::OwnerWindow() {
#ifdef _WIN32
    return window_;
#else
    return static_cast<FrameReadySink*>(this);
#endif
}

void FrameCollector::Run() {
#ifdef _WIN32
    WNDCLASSW wc{};
    wc.lpfnWndProc = CollectorProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TolvaneFrameCollector";
    RegisterClassW(&wc); // a second registration fails harmlessly
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
        std::lock_guard<std::mutex> hold(lock_);
        window_ = hwnd;
        ready_ = true;
    }
    changed_.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    // Windows lets only the creating thread destroy a window, so this is done here and not in the
    // destructor.
    DestroyWindow(hwnd);
#else
    std::unique_lock<std::mutex> hold(lock_);
    ready_ = true;
    changed_.notify_all();
    for (;;) {
        changed_.wait(hold, [this] { return quit_ || !pending_.empty(); });
        // Testing the queue rather than quit_ drains it first: with two contexts pending when
        // quit_ is set, both are handled before the thread returns.
        if (pending_.empty()) {
            return;
        }
        StreamContext* context = pending_.front();
        pending_.pop_front();
        // Handle takes lock_ itself, and one thread cannot lock a std::mutex twice. FrameReady can
        // also queue more contexts meanwhile.
        hold.unlock();
        Handle(context);
        hold.lock();
    }
#endif
}

#ifndef _WIN32
void FrameCollector::FrameReady(StreamContext* context) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        pending_.push_back(context);
    }
    changed_.notify_all();
}

void FrameCollector::ConnectionFailed(StreamContext*, int32_t status) {
    RecordFailure(status);
}

void FrameCollector::StreamEnded(StreamContext*, uint32_t) {
    RecordEnd();
}
#endif

void FrameCollector::RecordFailure(int32_t status) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        failures_.push_back(status);
    }
    changed_.notify_all();
}

void FrameCollector::RecordEnd() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++ends_;
    }
    changed_.notify_all();
}

void FrameCollector::OnFrameTaken(std::function<void(StreamContext&, size_t)> hook) {
    std::lock_guard<std::mutex> hold(lock_);
    hook_ = std::move(hook);
}

std::vector<int32_t> FrameCollector::Failures() const {
    std::lock_guard<std::mutex> hold(lock_);
    return failures_;
}

int FrameCollector::Ends() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ends_;
}

bool FrameCollector::WaitForFailures(size_t n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return failures_.size() >= n; });
}

bool FrameCollector::WaitForEnds(int n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return ends_ >= n; });
}

void FrameCollector::Handle(StreamContext* context) {
    size_t count = context->Frames.Count();
    bool holding;
    std::function<void(StreamContext&, size_t)> hook;
    size_t taken;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++announcements_;
        largestQueue_ = std::max(largestQueue_, count);
        holding = hold_;
        // Copied under the lock but called outside it, so a hook may call the collector's own
        // methods without a deadlock.
        hook = hook_;
        taken = frames_.size();
    }
    // At most one frame is taken per announcement. If two announcements came while held, the third
    // takes the first frame and the later frames stay queued until more announcements come.
    if (count != 0 && !holding) {
        const FrameBlock* block = context->Frames.Front();
        const uint8_t* bytes = LockFrameMemory(block->Memory);
        // Built from Length, so zero bytes inside a frame are kept, and finished before the memory
        // is unlocked.
        std::string frame(reinterpret_cast<const char*>(bytes), block->Length);
        UnlockFrameMemory(block->Memory);
        if (hook) {
            hook(*context, taken);
        }
        context->Frames.TakeFront(); // taken once read, as the window takes a frame once shown
        std::lock_guard<std::mutex> hold(lock_);
        frames_.push_back(std::move(frame));
        times_.push_back(Clock::now());
    }
    // Notifies even when no frame was taken, since WaitForAnnouncements waits on the count alone.
    changed_.notify_all();
}

void FrameCollector::Hold(bool hold) {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = hold;
}

int FrameCollector::Announcements() const {
    std::lock_guard<std::mutex> hold(lock_);
    return announcements_;
}

std::vector<std::string> FrameCollector::Frames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
}

std::vector<FrameCollector::Clock::time_point> FrameCollector::FrameTimes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return times_;
}

size_t FrameCollector::LargestQueue() const {
    std::lock_guard<std::mutex> hold(lock_);
    return largestQueue_;
}

bool FrameCollector::WaitForFrames(size_t n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return frames_.size() >= n; });
}

bool FrameCollector::WaitForAnnouncements(int n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return announcements_ >= n; });
}

} // namespace tolvane::test
