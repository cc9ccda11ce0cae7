// Feeds the stream reader from memory through its ordinary receive path, in receives of a chosen
// size, for tests, the fuzz target and the benchmarks.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "net/NetApi.h"
#include "http/StreamClient.h"

namespace tolvane::test {

class MemorySource : public ReceiveSource {
public:
    // At the end of the data a receive reports a closed connection (0) or, quietly, a cancelled
    // wait.
    MemorySource(const char* data, size_t size, int chunk = kReceiveBufferSize,
                 bool quietEnd = false)
        : data_(data), size_(size), chunk_(std::max(chunk, 1)), quietEnd_(quietEnd) {}

    int Receive(char* buffer, int capacity, int*) override {
        if (pos_ >= size_) {
            return quietEnd_ ? kNetCancelled : 0;
        }
        size_t n =
            std::min({size_ - pos_, static_cast<size_t>(capacity), static_cast<size_t>(chunk_)});
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }

    void Rewind() { pos_ = 0; }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
    int chunk_;
    bool quietEnd_;
};

} // namespace tolvane::test
