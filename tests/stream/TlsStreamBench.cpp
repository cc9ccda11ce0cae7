// TLS benchmarks, beside nginx in front of the sample recording server (scripts/with-tls-server;
// scripts/bench starts it): the stream reader's throughput over TLS against the same bytes in
// the clear from the same nginx, and the command latency while a TLS handshake stalls (from
// IssueCommand(Pause) to the stalled server seeing the connection closed). Portable: OpenSSL
// natively, Schannel under Wine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "http/PartReader.h"
#include "http/StreamClient.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/support/TestTls.h"

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The whole of nginx's own stream of 64 parts of 100 KiB: the bytes of the parts read, or -1.
long long ReadParts(int port, bool secure) {
    auto client =
        CreateStreamClient("localhost", port, "bench/parts", "root", "qavro", "", nullptr, secure);
    if (!client || !client->Reader->HeadersRead) {
        return -1;
    }
    static std::vector<char> frame(kMaxPartSize);
    long long bytes = 0;
    for (;;) {
        char type[kTextFieldSize];
        uint32_t length = 0;
        if (ReadPartHeader(*client, type, &length) != kStreamOk ||
            ReadPartBody(*client, frame.data(), kMaxPartSize) != kStreamOk) {
            break;
        }
        bytes += length;
    }
    return bytes;
}

int Throughput() {
    const int plain = test::TlsPort("TOLVANE_TLS_PORT_PLAIN");
    const int tls = test::TlsPort("TOLVANE_TLS_PORT_GOOD");
    double seconds[2] = {0, 0};
    long long bytes[2] = {0, 0};
    // Rounds alternate, so a loaded machine weighs on both alike.
    for (int round = 0; round < 20; ++round) {
        for (int secure = 0; secure < 2; ++secure) {
            Clock::time_point t0 = Clock::now();
            long long n = ReadParts(secure ? tls : plain, secure != 0);
            seconds[secure] += Ms(Clock::now() - t0) / 1000.0;
            if (n <= 0) {
                std::printf("throughput: parts not read (%s)\n", secure ? "TLS" : "clear");
                return 1;
            }
            bytes[secure] += n;
        }
    }
    double clear = static_cast<double>(bytes[0]) / seconds[0] / 1e6;
    double secure = static_cast<double>(bytes[1]) / seconds[1] / 1e6;
    std::printf("reader from nginx on loopback, 20 x 64 parts (%lld part bytes each way)\n",
                bytes[0]);
    std::printf("  clear: %.1f MB/s   TLS: %.1f MB/s   TLS/clear: %.2f\n", clear, secure,
                secure / clear);
    return 0;
}

// A server that accepts and never answers: the worker waits in the TLS handshake (secure) or for
// the status line (in the clear, for comparison in the same run).
int StalledLatency(bool secure) {
    test::FixtureServer server(test::Script{test::StallForever()});
    test::FrameCollector window;
    auto* context = test::NewStreamContext(window.OwnerWindow(), u"localhost", server.Port(), u"e",
                                           u"", secure);
    context->AttachWorker();
    std::thread worker(StreamWorkerThreadProc, context);
    constexpr int kCommands = 200;
    std::vector<double> toClosed;
    std::vector<double> issue;
    for (int i = 0; i < kCommands; ++i) {
        context->IssueCommand(StreamCommand::Play);
        server.WaitForConnections(i + 1, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the hello is out
        Clock::time_point t0 = Clock::now();
        context->IssueCommand(StreamCommand::Pause);
        Clock::time_point t1 = Clock::now();
        if (!server.WaitForClosed(i + 1, 5000)) {
            std::printf("stalled server: connection %d not closed\n", i + 1);
            break;
        }
        issue.push_back(Ms(t1 - t0));
        toClosed.push_back(Ms(Clock::now() - t0));
    }
    context->IssueCommand(StreamCommand::Quit);
    worker.join();
    context->Release();
    if (toClosed.size() != kCommands) {
        return 1;
    }
    std::printf("Pause %s, %d commands: closed p50 %.2f ms, p99 %.2f ms%s, "
                "IssueCommand p99 %.2f ms\n",
                secure ? "during a stalled TLS handshake" : "while a clear server stalls",
                kCommands, Percentile(toClosed, 0.5), Percentile(toClosed, 0.99),
                secure ? " (target under 20)" : "", Percentile(issue, 0.99));
    return 0;
}

} // namespace
} // namespace tolvane

int main() {
    if (!tolvane::test::HaveTlsServer()) {
        std::printf("tls_stream_bench: skipped, needs the TLS server of scripts/with-tls-server\n");
        return 0;
    }
    if (!tolvane::test::TrustTestCa()) {
        std::printf("tls_stream_bench: the test CA could not be trusted\n");
        return 1;
    }
    int status = tolvane::Throughput();
    status |= tolvane::StalledLatency(true);
    return tolvane::StalledLatency(false) | status;
}
