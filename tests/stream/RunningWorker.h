// A stream context and its running worker, owned as the player window owns them: the worker
// starts on construction (decoding with libjpeg-turbo, or with the decode functions given) and is
// told to quit and waited for before the context is let go.
#pragma once

#include <thread>
#include <utility>

#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"

namespace tolvane::test {

class RunningWorker {
public:
    explicit RunningWorker(StreamContext* context, FrameDecodeMaker makeDecode = nullptr)
        : context_(context) {
        context_->AttachWorker();
        if (makeDecode) {
            worker_ = std::thread(
                [context, make = std::move(makeDecode)] { StreamWorkerProc(context, make); });
        } else {
            worker_ = std::thread(StreamWorkerThreadProc, context_);
        }
    }
    ~RunningWorker() {
        if (context_) {
            Close();
        }
    }
    RunningWorker(const RunningWorker&) = delete;
    RunningWorker& operator=(const RunningWorker&) = delete;

    StreamContext& operator*() { return *context_; }
    StreamContext* operator->() { return context_; }
    // Quit, wait for the worker, let go of the context.
    void Close() {
        context_->IssueCommand(StreamCommand::Quit);
        worker_.join();
        context_->Release();
        context_ = nullptr;
    }

private:
    StreamContext* context_;
    std::thread worker_;
};

} // namespace tolvane::test
