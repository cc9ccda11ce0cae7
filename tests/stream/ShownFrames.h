// What a test at the event's own pace may count on when the machine running it falls behind:
// every frame read is shown or passed over (counted by the context), in order, and the first and
// the last frame read are always shown. Which frames a loaded machine passes over is its speed's
// business, not the test's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "playback/StreamContext.h"
#include "tests/stream/FrameCollector.h"

namespace tolvane::test {

// `shown` is `read` in order with exactly `passedOver` frames left out, never the first, nor the
// last where the stream's end was reached (before it the last read may wait to be passed over).
inline ::testing::AssertionResult ShownOrPassedOver(const std::vector<std::string>& shown,
                                                    const std::vector<std::string>& read,
                                                    uint32_t passedOver, bool endReached = true) {
    if (shown.size() + passedOver != read.size()) {
        return ::testing::AssertionFailure() << shown.size() << " shown and " << passedOver
                                             << " passed over of " << read.size() << " read";
    }
    if (read.empty()) {
        return ::testing::AssertionSuccess();
    }
    if (shown.empty() || shown.front() != read.front()) {
        return ::testing::AssertionFailure() << "the first frame read was not shown";
    }
    if (endReached && shown.back() != read.back()) {
        return ::testing::AssertionFailure() << "the last frame read was not shown";
    }
    size_t next = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        while (next < read.size() && read[next] != shown[i]) {
            ++next;
        }
        if (next == read.size()) {
            return ::testing::AssertionFailure()
                   << "shown frame " << i << " is out of order, twice, or not one read";
        }
        ++next;
    }
    return ::testing::AssertionSuccess();
}

// Waits until `n` frames have been shown or passed over.
inline bool WaitForShownOrPassedOver(const FrameCollector& window, const StreamContext& context,
                                     size_t n, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (window.Frames().size() + context.FramesPassedOver.load() >= n) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace tolvane::test
