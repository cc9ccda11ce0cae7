// Stream side benchmarks: reader throughput from memory through the receive path (plain and
// chunked) against a memcpy of the same bytes, command latency against a live loopback server,
// and pacing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "http/PartReader.h"
#include "http/StreamClient.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/MemorySource.h"
#include "tests/stream/MultipartText.h"
#include "tests/stream/NewStreamContext.h"

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;
// One pass over the 64 bodies is 64 * 102400 = 6553600 bytes. ReadAllParts also checks each part's
// reported length against kFrameSize.
constexpr size_t kFrameSize = 100 * 1024;
constexpr int kParts = 64;

// A JPEG-like body: binary bytes with the odd line feed, but no boundary line.
std::string FrameBody(int seed) {
    std::string s(kFrameSize, '\0');
    // The xorshift state must not be zero, since zero only yields zero again; this start plus
    // seeds 0 to 63 stays clear of it. The same seed gives the same bytes, so runs can be
    // compared.
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

std::string PartsText(bool sized) {
    std::string text;
    for (int i = 0; i < kParts; ++i) {
        text += sized ? test::Sized(FrameBody(i)) : test::Unsized(FrameBody(i));
    }
    return text;
}

// The sized parts in chunks of at most 32768 bytes, as ffmpeg's HTTP server sends them.
std::string InChunks(const std::string& body) {
    // Chunks are cut from the joined text with no regard for parts, so every 102400-byte body
    // crosses at least three chunk edges. A full chunk starts with "8000\r\n". No zero-size chunk
    // ends the text; the reader is asked for exactly kParts parts and needs no end mark.
    std::string text;
    for (size_t at = 0; at < body.size(); at += 32768) {
        const size_t n = std::min<size_t>(32768, body.size() - at);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        text += size + body.substr(at, n) + "\r\n";
    }
    return text;
}

void ReadAllParts(benchmark::State& state, bool sized, bool chunked = false) {
    const std::string text = chunked ? InChunks(PartsText(sized)) : PartsText(sized);
    test::MemorySource source(text.data(), text.size());
    auto client = CreateStreamClientOnSource(&source);
    StreamReader& r = *client->Reader;
    // No response headers are read here, so the boundary they would supply is set by hand. The
    // copy takes 13 bytes to include the terminating zero; the length of 12 leaves it out.
    std::memcpy(r.BoundaryLine, "--myboundary", 13);
    r.BoundaryLength = 12;
    std::vector<char> frame(kMaxPartSize);
    for (auto _ : state) {
        // Each pass starts from the same state: source at its beginning, both buffers empty and
        // the chunk decoder reset. Bytes or chunk state left from the previous pass would
        // otherwise be taken as the start of this one.
        source.Rewind();
        r.ReceiveAvail = 0;
        r.RawAvail = 0;
        r.Chunked = chunked ? 1 : 0;
        r.Chunks.Reset();
        r.IsConnected = 1;
        r.HeadersRead = 1;
        for (int i = 0; i < kParts; ++i) {
            char type[kTextFieldSize];
            uint32_t length = 0;
            // The header has to be read before its body. Checking the length as well makes a
            // misplaced part end an error instead of a speed figure; the body bytes themselves are
            // not compared.
            if (ReadPartHeader(*client, type, &length) != kStreamOk ||
                ReadPartBody(*client, frame.data(), kMaxPartSize) != kStreamOk ||
                length != kFrameSize) {
                state.SkipWithError("part not read");
                break;
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
    // The whole text counts, including part headers and chunk size lines, so the rate is of bytes
    // received, not of picture bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void Memcpy(benchmark::State& state, bool sized) {
    const std::string text = PartsText(sized);
    std::vector<char> out(text.size());
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        // These two keep the compiler from dropping a copy whose result nobody reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_ReaderSizedParts(benchmark::State& state) {
    ReadAllParts(state, true);
}
void BM_MemcpySizedParts(benchmark::State& state) {
    Memcpy(state, true);
}
void BM_ReaderChunkedSizedParts(benchmark::State& state) {
    ReadAllParts(state, true, true);
}
void BM_ReaderUnsizedParts(benchmark::State& state) {
    ReadAllParts(state, false);
}
void BM_MemcpyUnsizedParts(benchmark::State& state) {
    Memcpy(state, false);
}
BENCHMARK(BM_MemcpySizedParts);
BENCHMARK(BM_ReaderSizedParts);
BENCHMARK(BM_ReaderChunkedSizedParts);
BENCHMARK(BM_MemcpyUnsizedParts);
BENCHMARK(BM_ReaderUnsizedParts);

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A context with its worker running, as the player window starts them.
StreamContext* StartWorker(test::FrameCollector& window, uint16_t port, std::thread* worker) {
    // The caller must finish with Quit, then join, then Release. The thread passed in must not be
    // running already, as assigning over a joinable std::thread ends the process.
    auto* context = test::NewStreamContext(window.OwnerWindow(), u"127.0.0.1", port, u"e", u"");
    context->AttachWorker();
    *worker = std::thread(StreamWorkerThreadProc, context);
    return context;
}

// From IssueCommand(Pause) to the server seeing the connection closed, over 200 commands.
void CommandLatency(benchmark::State& state, bool stalled) {
    // The header promises 100000 bytes but only 3000 follow, so the worker is left waiting inside
    // a body.
    const std::string partial = test::kOkHeaders +
                                "Content-Type: image/jpeg\r\nContent-Length: 100000\r\n\r\n" +
                                test::Bytes(3000, 'x');
    test::Script script =
        stalled ? test::Script{test::SendBytes(partial), test::StallForever()}
                : test::Script{test::SendBytes(test::kOkHeaders),
                               test::SendBytes(test::Sized(test::Bytes(20000, 'a')), 400),
                               test::StallForever()};
    constexpr int kCommands = 200;
    std::vector<double> toClosed;
    std::vector<double> issue;
    for (auto _ : state) {
        test::FixtureServer server(script);
        test::FrameCollector window;
        std::thread worker;
        StreamContext* context = StartWorker(window, server.Port(), &worker);
        // A new context starts at 400 ms; the shorter interval keeps the wait for two frames in
        // each of 200 rounds brief.
        context->SetFrameInterval(50);
        for (int i = 0; i < kCommands; ++i) {
            // Counted before Play, so the wait below is for frames beyond those already shown:
            // with 10 shown, it waits for 12.
            size_t frames = window.Frames().size();
            context->IssueCommand(StreamCommand::Play);
            if (stalled) {
                server.WaitForConnections(i + 1, 5000);
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // inside the read
            } else {
                window.WaitForFrames(frames + 2, 5000); // frames flow
            }
            // Both figures start at t0: issue is how long the caller was held in IssueCommand, and
            // toClosed includes that time.
            Clock::time_point t0 = Clock::now();
            context->IssueCommand(StreamCommand::Pause);
            Clock::time_point t1 = Clock::now();
            // The server's count is a running total, so round 0 waits for 1 and round 199 for 200.
            // The break leaves only the command loop, so the worker is still stopped and joined
            // below.
            if (!server.WaitForClosed(i + 1, 5000)) {
                state.SkipWithError("connection not closed");
                break;
            }
            Clock::time_point t2 = Clock::now();
            issue.push_back(Ms(t1 - t0));
            toClosed.push_back(Ms(t2 - t0));
        }
        context->IssueCommand(StreamCommand::Quit);
        worker.join();
        context->Release();
    }
    // Both lists grow together, so this one check keeps Percentile from an empty list in all three
    // calls.
    if (!toClosed.empty()) {
        state.counters["closed_p50_ms"] = Percentile(toClosed, 0.50);
        state.counters["closed_p99_ms"] = Percentile(toClosed, 0.99);
        state.counters["issue_p99_ms"] = Percentile(issue, 0.99);
        state.counters["commands"] = static_cast<double>(toClosed.size());
    }
}

void BM_PauseLatencyWhileFramesFlow(benchmark::State& state) {
    CommandLatency(state, false);
}
void BM_PauseLatencyWhileServerStalls(benchmark::State& state) {
    CommandLatency(state, true);
}
// One iteration already holds 200 commands, so the counters carry the latencies; the reported time
// is that of the whole batch.
BENCHMARK(BM_PauseLatencyWhileFramesFlow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PauseLatencyWhileServerStalls)->Iterations(1)->Unit(benchmark::kMillisecond);

// 100 frames at a 100 ms interval: from Play to the 100th frame shown, against 10 s.
void BM_Pacing100FramesAt100ms(benchmark::State& state) {
    const std::string parts = [] {
        std::string s;
        // Ten frames more than are awaited, so the 100th is not the last before the stall. The
        // fill letter runs from 'a' to 't' and repeats, so neighbouring frames differ.
        for (int i = 0; i < 110; ++i) {
            s += test::Sized(test::Bytes(30000, static_cast<char>('a' + i % 20)));
        }
        return s;
    }();
    for (auto _ : state) {
        test::FixtureServer server(
            test::Script{test::SendBytes(test::kOkHeaders + parts), test::StallForever()});
        test::FrameCollector window;
        std::thread worker;
        StreamContext* context = StartWorker(window, server.Port(), &worker);
        context->SetFrameInterval(100);
        Clock::time_point start = Clock::now();
        context->IssueCommand(StreamCommand::Play);
        bool ok = window.WaitForFrames(100, 30000);
        Clock::time_point end = Clock::now();
        // The worker is stopped before ok is looked at, so the error path leaves no thread
        // running.
        context->IssueCommand(StreamCommand::Quit);
        worker.join();
        context->Release();
        if (!ok) {
            state.SkipWithError("frames missing");
            break;
        }
        std::vector<Clock::time_point> times = window.FrameTimes();
        // Unlike the two figures below, this one includes connecting and receiving the first
        // frame.
        state.counters["play_to_100th_s"] = Ms(end - start) / 1000.0;
        // 100 intervals, measured frame to frame (first to 100th frame is 99 of them).
        state.counters["100_intervals_s"] = Ms(times[99] - times[0]) / 99.0 * 100.0 / 1000.0;
        // If the first and 100th frames are 10098 ms apart, each of the 99 intervals is 102 ms,
        // giving 10.2 s for 100 and a ratio of 1.02.
        state.counters["ratio_to_10s"] = Ms(times[99] - times[0]) / 99.0 * 100.0 / 10000.0;
    }
}
BENCHMARK(BM_Pacing100FramesAt100ms)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolvane

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
