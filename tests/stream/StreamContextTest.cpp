// Stream context: initial state, the frame queue's order and ownership, the command handshake,
// and the shared ownership between the window and the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

StreamContext* MakeContext() {
    return test::NewStreamContext(nullptr, u"127.0.0.1", 8080,
                                  u"ovisto/cgi/player_src.cgi?eventid=7", u"session=abc");
}

std::string FrameText(const FrameBlock* block) {
    const uint8_t* bytes = LockFrameMemory(block->Memory);
    std::string text(reinterpret_cast<const char*>(bytes), block->Length);
    UnlockFrameMemory(block->Memory);
    return text;
}

TEST(StreamContext, NewContextHoldsItsArgumentsAndInitialState) {
    StreamContext* c = MakeContext();
    EXPECT_EQ(c->Command.load(), 0u);
    EXPECT_EQ(c->GetFrameInterval(), 400);
    EXPECT_EQ(c->Frames.Count(), 0u);
    EXPECT_EQ(c->CommandTakenCount(), 1);
    EXPECT_EQ(c->GetPort(), 8080);
    EXPECT_FALSE(c->IsSecure());
    EXPECT_EQ(c->ViewIndex, 0);
    EXPECT_EQ(Narrow(c->GetHost()), "127.0.0.1");
    EXPECT_EQ(Narrow(c->GetRequestPath()), "ovisto/cgi/player_src.cgi?eventid=7");
    EXPECT_EQ(Narrow(c->GetUserName()), "root");
    EXPECT_EQ(Narrow(c->GetPassword()), "qavro");
    EXPECT_EQ(Narrow(c->GetCookie()), "session=abc");
    c->SetRequestPath(u"other");
    c->SetCookie(u"");
    EXPECT_EQ(Narrow(c->GetRequestPath()), "other");
    EXPECT_EQ(Narrow(c->GetCookie()), "");
    c->Release();

    // Before the window sets anything: no server, the port of HTTP, no decode size.
    StreamContext* fresh = new StreamContext(nullptr, 3);
    EXPECT_EQ(fresh->ViewIndex, 3);
    EXPECT_EQ(fresh->GetPort(), 80);
    EXPECT_FALSE(fresh->IsSecure());
    EXPECT_TRUE(fresh->GetHost().empty());
    EXPECT_EQ(fresh->GetDecodeWidth(), 0);
    EXPECT_EQ(fresh->FrameIntervalInUse(), 400);
    fresh->SetFrameInterval(10);
    EXPECT_EQ(fresh->GetFrameInterval(), 10);
    EXPECT_EQ(fresh->FrameIntervalInUse(), kMinFrameInterval) << "the pace rule's floor";
    fresh->Release();
}

TEST(FrameQueue, FramesLeaveInOrderAndPopFrontHandsOverOwnership) {
    StreamContext* c = MakeContext();
    EXPECT_EQ(c->Frames.Append("first", 5), 0);
    EXPECT_EQ(c->Frames.Append("second!", 7), 0);
    EXPECT_EQ(c->Frames.Append("", 0), 0);
    ASSERT_EQ(c->Frames.Count(), 3u);

    FrameBlock* a = c->Frames.Front();
    EXPECT_EQ(c->Frames.Front(), a); // Front leaves the record queued
    c->Frames.PopFront();
    FrameBlock* b = c->Frames.Front();
    c->Frames.PopFront();
    FrameBlock* e = c->Frames.Front();
    c->Frames.PopFront();
    EXPECT_EQ(c->Frames.Count(), 0u);
    c->Frames.PopFront(); // empty: no change
    EXPECT_EQ(c->Frames.Count(), 0u);

    // Popped records are still intact: the caller frees them.
    EXPECT_EQ(a->Length, 5u);
    EXPECT_EQ(FrameText(a), "first");
    EXPECT_EQ(FrameText(b), "second!");
    EXPECT_EQ(e->Length, 0u);
    FreeFrameBlock(a);
    FreeFrameBlock(b);
    FreeFrameBlock(e);
    c->Release();
}

TEST(FrameQueue, TakeFrontHandsOutTheFrontRecordInAnOwner) {
    StreamContext* c = MakeContext();
    EXPECT_FALSE(c->Frames.TakeFront()) << "empty queue, empty owner";
    EXPECT_EQ(c->Frames.Append("first", 5), 0);
    EXPECT_EQ(c->Frames.Append("second!", 7), 0);
    FrameBlockPtr a = c->Frames.TakeFront();
    ASSERT_TRUE(a);
    EXPECT_EQ(FrameText(a.get()), "first");
    EXPECT_EQ(c->Frames.Count(), 1u);
    EXPECT_EQ(FrameText(c->Frames.TakeFront().get()), "second!") << "freed as it goes";
    EXPECT_EQ(c->Frames.Count(), 0u);
    c->Release();
}

#ifdef _WIN32
// The picture view decodes straight from the block through a stream on global memory, so the
// block is movable and holds exactly the frame's bytes.
TEST(FrameQueue, FrameMemoryIsAMovableGlobalBlockOfTheFramesLength) {
    StreamContext* c = MakeContext();
    ASSERT_EQ(c->Frames.Append("jpeg-bytes", 10), 0);
    FrameBlock* block = c->Frames.Front();
    HGLOBAL memory = static_cast<HGLOBAL>(block->Memory);
    EXPECT_EQ(GlobalSize(memory), 10u);
    void* bytes = GlobalLock(memory);
    ASSERT_NE(bytes, nullptr);
    EXPECT_NE(bytes, static_cast<void*>(memory)); // a movable handle is not the address
    EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(std::memcmp(bytes, "jpeg-bytes", 10), 0);
    GlobalUnlock(memory);
    c->Frames.PopFront();
    EXPECT_EQ(GlobalFree(memory), nullptr); // the window frees it with GlobalFree
    delete block;
    c->Release();
}
#endif

TEST(FrameQueue, DestroyingTheContextFreesQueuedFrames) {
    // The leak checker of the native build fails this test if any block or record stays.
    StreamContext* c = MakeContext();
    std::string big(100000, 'x');
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(c->Frames.Append(big.data(), static_cast<uint32_t>(big.size())), 0);
    }
    EXPECT_EQ(c->Frames.Count(), 3u);
    c->Release();
}

TEST(FrameQueue, AppendOnOneThreadTakeOnAnother) {
    StreamContext* c = MakeContext();
    constexpr int kFrames = 2000;
    std::thread producer([c] {
        for (int i = 0; i < kFrames; ++i) {
            std::string text = std::to_string(i);
            while (c->Frames.Count() > 3) {
                std::this_thread::yield();
            }
            c->Frames.Append(text.data(), static_cast<uint32_t>(text.size()));
        }
    });
    int next = 0;
    while (next < kFrames) {
        if (c->Frames.Count() == 0) {
            std::this_thread::yield();
            continue;
        }
        FrameBlock* block = c->Frames.Front();
        EXPECT_EQ(FrameText(block), std::to_string(next));
        c->Frames.PopFront();
        FreeFrameBlock(block);
        ++next;
    }
    producer.join();
    c->Release();
}

// Two commands issued before the worker takes the first: the worker sees only the second, and the
// second IssueCommand returns only once the worker has taken it. Ordered by the handshake itself,
// no timing involved.
TEST(StreamContextHandshake, LaterCommandReplacesAPendingOne) {
    StreamContext* c = MakeContext();
    c->IssueCommand(StreamCommand::Pause); // count 1: returns at once
    EXPECT_EQ(c->CommandTakenCount(), 0);
    EXPECT_EQ(c->Command.load(), 1u);

    std::atomic<bool> secondReturned{false};
    std::thread window([&] {
        c->IssueCommand(StreamCommand::Play);
        secondReturned = true;
    });
    while (c->Command.load() != 2u) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(secondReturned.load()); // it cannot return before the worker takes a command
    EXPECT_EQ(c->TakeCommand(), 2u);     // the worker sees only the later code
    window.join();
    EXPECT_TRUE(secondReturned.load());
    EXPECT_EQ(c->Command.load(), 0u);
    // The release of the take went to the waiting window thread.
    EXPECT_EQ(c->CommandTakenCount(), 0);
    c->Release();
}

TEST(StreamContextHandshake, UsualCaseNeverBlocksAndReleaseCapsAtOne) {
    StreamContext* c = MakeContext();
    for (uint32_t code : {1u, 2u, 3u, 4u}) {
        c->IssueCommand(code);
        EXPECT_EQ(c->TakeCommand(), code);
        EXPECT_EQ(c->CommandTakenCount(), 1);
    }
    EXPECT_FALSE(c->WaitForCommand(0));
    c->IssueCommand(StreamCommand::Stop);
    EXPECT_TRUE(c->WaitForCommand(1000)); // a pending command ends the sleep at once
    EXPECT_TRUE(c->CommandWaker().IsSignaled());
    EXPECT_EQ(c->TakeCommand(), 3u);
    EXPECT_FALSE(c->CommandWaker().IsSignaled());
    c->Release();
}

TEST(StreamContextHandshake, EndedWorkerNeverMakesIssueCommandWait) {
    StreamContext* c = MakeContext();
    c->AttachWorker();
    c->DetachWorker(); // a worker that could not start, or ended early
    c->IssueCommand(StreamCommand::Play);
    c->IssueCommand(StreamCommand::Pause);
    c->IssueCommand(StreamCommand::Quit);
    EXPECT_TRUE(c->WorkerEnded());
    c->Release();
}

TEST(StreamContextHandshake, TextsReplacedWhileCopiedAreNeverTorn) {
    StreamContext* c = MakeContext();
    const std::u16string a(300, u'a');
    const std::u16string b(700, u'b');
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done.load()) {
            std::u16string copy = c->GetRequestPath();
            std::u16string cookie = c->GetCookie();
            ASSERT_TRUE(copy == a || copy == b || copy == u"ovisto/cgi/player_src.cgi?eventid=7");
            ASSERT_TRUE(cookie == a || cookie == b || cookie == u"session=abc");
        }
    });
    for (int i = 0; i < 5000; ++i) {
        c->SetRequestPath(i % 2 ? a : b);
        c->SetCookie(i % 2 ? b : a);
    }
    done = true;
    worker.join();
    c->Release();
}

// Codes outside the defined commands never reach the worker: nothing is pending, nothing wakes,
// the worker goes on obeying the defined ones, and the context outlives it whichever side lets
// go first.
TEST(StreamWorkerCommands, CodesOutsideTheDefinedOnesAreIgnored) {
    for (uint32_t code : {0u, 6u, 7u, 0xFFFFFFFFu}) {
        StreamContext* c = MakeContext();
        c->IssueCommand(code);
        EXPECT_EQ(c->Command.load(), 0u) << code;
        EXPECT_FALSE(c->WaitForCommand(0)) << code;
        EXPECT_FALSE(c->CommandWaker().IsSignaled()) << code;
        EXPECT_EQ(c->CommandTakenCount(), 1) << code;

        c->AttachWorker();
        std::thread worker(StreamWorkerThreadProc, c);
        c->IssueCommand(StreamCommand::Pause);
        c->IssueCommand(code);
        c->IssueCommand(StreamCommand::Stop);
        EXPECT_FALSE(c->WorkerEnded()) << code;
        c->IssueCommand(StreamCommand::Quit);
        worker.join();
        EXPECT_TRUE(c->WorkerEnded()) << code;
        c->IssueCommand(StreamCommand::Play); // no wait on an ended worker
        c->Release();
    }
}

} // namespace
} // namespace tolvane
