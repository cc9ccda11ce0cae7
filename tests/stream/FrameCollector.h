// Stands in for the player window in worker tests: a thread of its own that receives the worker's
// announcements (a real window and PostMessageW in the Windows build, a FrameReadySink natively)
// and, like the player window, takes each announced frame off the queue and frees it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/FrameNotify.h"

namespace tolvane::test {

class FrameCollector
#ifndef _WIN32
    : public FrameReadySink
#endif
{
public:
    using Clock = std::chrono::steady_clock;

    FrameCollector();
    ~FrameCollector();
    FrameCollector(const FrameCollector&) = delete;
    FrameCollector& operator=(const FrameCollector&) = delete;

    // The handle to create the context with.
    FrameWindow OwnerWindow();
    // While held, announcements are counted but frames stay queued.
    void Hold(bool hold);

    // Runs for each frame taken, before it leaves the queue, with the count of frames taken
    // before it (as the player window sets the request path to the next frame to show).
    void OnFrameTaken(std::function<void(StreamContext&, size_t)> hook);

    int Announcements() const;
    // Statuses of the failed attempts announced, in order, and the ends announced.
    std::vector<int32_t> Failures() const;
    int Ends() const;
    bool WaitForFailures(size_t n, int ms) const;
    bool WaitForEnds(int n, int ms) const;
    std::vector<std::string> Frames() const;
    std::vector<Clock::time_point> FrameTimes() const;
    size_t LargestQueue() const;
    bool WaitForFrames(size_t n, int ms) const;
    bool WaitForAnnouncements(int n, int ms) const;

#ifndef _WIN32
    void FrameReady(StreamContext* context) override;
    void ConnectionFailed(StreamContext* context, int32_t status) override;
    void StreamEnded(StreamContext* context, uint32_t serial) override;
#endif
    void RecordFailure(int32_t status);
    void RecordEnd();
    // Runs on the collector's thread for each announcement.
    void Handle(StreamContext* context);

private:
    void Run();

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool hold_ = false;
    bool quit_ = false;
    int announcements_ = 0;
    size_t largestQueue_ = 0;
    std::vector<std::string> frames_;
    std::vector<Clock::time_point> times_;
    std::vector<int32_t> failures_;
    int ends_ = 0;
    std::function<void(StreamContext&, size_t)> hook_;
    std::deque<StreamContext*> pending_; // native: announcements not yet handled
    FrameWindow window_ = nullptr;       // Windows: the message window
    bool ready_ = false;
    std::thread thread_;
};

} // namespace tolvane::test
