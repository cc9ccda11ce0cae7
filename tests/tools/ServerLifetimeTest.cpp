// The server listens on 127.0.0.1 only, and ends by itself: on SIGINT, on SIGTERM, and after
// its idle time; and many players at once each get their whole event.
#include "tests/tools/ServerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#ifndef TOLVANE_SAMPLE_EVENTS
#error "TOLVANE_SAMPLE_EVENTS must name the folder of the sample events"
#endif

namespace tolvane::testing {
namespace {

// Runs real server processes and judges them from outside: by the kernel's socket tables, by their
// exit status and by the bytes that players receive. The tests start a ServerProcess, check
// Started, ask it for its Port and, where its end matters, take a wait status from WaitForExit.
// These shared arguments name no port and set an idle time of 120 seconds, well above the waits
// for an exit, so an exit seen in time has another cause. Two helpers read manifests and JPEG
// headers to check that the sample events are what the player tests count on.
std::vector<std::string> SampleServerArgs() {
    return {"--events", TOLVANE_SAMPLE_EVENTS, "--idle-timeout", "120", "--quiet"};
}

// Local addresses of the listening TCP sockets on port, from the kernel's tables.
std::vector<std::string> ListeningAddresses(int port) {
    std::vector<std::string> found;
    char portHex[8];
    // The kernel writes ports as four capital hexadecimal digits, so the port can be compared as
    // text: 8080 becomes "1F90".
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    // On a kernel without IPv6 the second table doesn't exist; reading then fails at once and adds
    // nothing.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            size_t colon = local.rfind(':');
            // State 0A is a listening socket. Without this check, accepted connections would count
            // too, since they have the same local port.
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portHex) {
                found.push_back(local.substr(0, colon));
            }
        }
    }
    return found;
}

// The whole list is compared with a single address, so a second listener on the same port, over
// IPv4 or IPv6, fails the test as well.
TEST(ServerLifetime, ListensOnLoopbackOnly) {
    ServerProcess server(SampleServerArgs());
    ASSERT_TRUE(server.Started()) << server.FirstLine();
    // 0100007F is 127.0.0.1 as the kernel's table writes it; nothing on 0.0.0.0 or IPv6.
    EXPECT_EQ(ListeningAddresses(server.Port()), std::vector<std::string>{"0100007F"});
}

TEST(ServerLifetime, TakesTheGivenPort) {
    // The probe finds a port that can be used on this machine. Its inner block ends its lifetime
    // before the same port is asked for again.
    int port;
    {
        ServerProcess probe(SampleServerArgs());
        ASSERT_TRUE(probe.Started());
        port = probe.Port();
    }
    std::vector<std::string> args = SampleServerArgs();
    args.insert(args.end(), {"--port", std::to_string(port)});
    ServerProcess server(args);
    ASSERT_TRUE(server.Started()) << server.FirstLine();
    EXPECT_EQ(server.Port(), port);
    // A second server cannot take the same port and says so by its exit status.
    ServerProcess second(args);
    EXPECT_FALSE(second.Started());
    // WaitForExit gives no value when the process is still running after the time allowed, so the
    // assertion has to come before the status is read.
    std::optional<int> status = second.WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
}

TEST(ServerLifetime, EndsCleanlyOnInterruptAndTerminate) {
    // Each signal needs a server of its own, as the first one has ended by the second round.
    for (int signal : {SIGINT, SIGTERM}) {
        ServerProcess server(SampleServerArgs());
        ASSERT_TRUE(server.Started());
        // A player in the middle of an event does not hold the server up.
        Connection player(server.Port());
        player.Send(PlayerRequest(2, 0));
        // Having 1000 bytes in hand proves that the answer is under way before the signal is sent.
        EXPECT_FALSE(player.ReadExactly(1000).empty());
        server.Signal(signal);
        std::optional<int> status = server.WaitForExit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << "signal " << signal;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "signal " << signal;
        // A new connection must fail now, which shows that the port was really given up.
        Connection late(server.Port());
        EXPECT_FALSE(late.Connected()) << "still listening after signal " << signal;
    }
}

TEST(ServerLifetime, EndsAfterItsIdleTime) {
    // No player connects, so the idle time of one second runs from the start. The 30 seconds below
    // only leave room for a slow machine.
    ServerProcess server({"--events", TOLVANE_SAMPLE_EVENTS, "--idle-timeout", "1", "--quiet"});
    ASSERT_TRUE(server.Started());
    std::optional<int> status = server.WaitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "still running long after its idle time";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(ServerLifetime, MissingEventsFolderIsAnError) {
    ServerProcess server({"--events", "/nonexistent/tolvane-events", "--quiet"});
    EXPECT_FALSE(server.Started());
    std::optional<int> status = server.WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
}

// The number after "key=" at the start of a manifest line; -1 when absent.
long long ManifestNumber(const std::string& manifest, const std::string& key) {
    // The newline in front ties the key to the start of a line, so "end" can't match the tail of a
    // longer key. It also means that the key is found from the second line on, not on the first.
    size_t at = manifest.find("\n" + key + "=");
    // The 2 stands for the newline and the '='. For "end" the number starts 5 characters after the
    // match, and atoll stops at the end of the line.
    return at == std::string::npos ? -1 : std::atoll(manifest.c_str() + at + key.size() + 2);
}

// Width and height from a JPEG picture's start-of-frame segment; 0 x 0 when there is none.
std::pair<int, int> JpegSize(const std::string& jpeg) {
    // Starts behind the two bytes of the start-of-image marker, which the caller checks for
    // itself.
    size_t at = 2;
    // A frame header is read up to offset 8, so nine bytes must be left. Data that doesn't begin
    // with 0xFF is no segment and ends the search.
    while (at + 9 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        uint8_t marker = uint8_t(jpeg[at + 1]);
        size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xC3) {
            // Height comes before width, after the length and one byte of sample precision, each
            // as two bytes with the high one first. 00 F0 01 40 means height 240 and width 320.
            int height = uint8_t(jpeg[at + 5]) << 8 | uint8_t(jpeg[at + 6]);
            int width = uint8_t(jpeg[at + 7]) << 8 | uint8_t(jpeg[at + 8]);
            return {width, height};
        }
        // The segment's length counts its own two bytes but not the two of the marker, hence the
        // extra 2.
        at += 2 + length;
    }
    return {0, 0};
}

TEST(ServerLifetime, SampleEventsAreThereWithTheirManifests) {
    struct Sample {
        int id;
        const char* size;
        std::pair<int, int> pixels;
    } samples[] = {{1, "width=320\nheight=240", {320, 240}},
                   {2, "width=640\nheight=480", {640, 480}},
                   {3, "width=320\nheight=240", {320, 240}}};
    for (const Sample& s : samples) {
        std::set<std::string> distinct;
        std::string dir = std::string(TOLVANE_SAMPLE_EVENTS) + "/" + std::to_string(s.id);
        std::optional<std::string> manifest = ReadFile(dir + "/manifest");
        ASSERT_TRUE(manifest.has_value()) << s.id;
        EXPECT_NE(manifest->find("frames=100\n"), std::string::npos);
        // 100 frames over 10 seconds.
        EXPECT_EQ(ManifestNumber(*manifest, "end") - ManifestNumber(*manifest, "start"), 10)
            << s.id;
        EXPECT_NE(manifest->find(s.size), std::string::npos);
        for (int i = 0; i < 100; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/%04d.jpg", i);
            std::optional<std::string> frame = ReadFile(dir + name);
            ASSERT_TRUE(frame.has_value()) << dir + name;
            EXPECT_EQ(frame->substr(0, 2), "\xFF\xD8") << dir + name;
            EXPECT_EQ(JpegSize(*frame), s.pixels) << dir + name;
            // The set keeps whole pictures, so two equal frames would leave it with fewer than 100
            // entries.
            distinct.insert(*frame);
        }
        // Every frame shows its own number, so no two are alike.
        EXPECT_EQ(distinct.size(), 100u) << s.id;
        // Frames are numbered from 0, so 0099 is the last and 0100 must not exist.
        EXPECT_FALSE(ReadFile(dir + "/0100.jpg").has_value());
    }
    std::optional<std::string> protectedManifest =
        ReadFile(std::string(TOLVANE_SAMPLE_EVENTS) + "/3/manifest");
    ASSERT_TRUE(protectedManifest.has_value());
    EXPECT_NE(protectedManifest->find("user=root\n"), std::string::npos);
    EXPECT_EQ(protectedManifest->find("qavro"), std::string::npos);
}

TEST(ServerLifetime, TenPlayersAtOnceEachGetTheirWholeEvent) {
    ServerProcess server(SampleServerArgs());
    ASSERT_TRUE(server.Started());
    constexpr int kPlayers = 10;
    // Sized in full before the threads start. Each thread writes only its own element and the
    // vector never grows, so no lock is needed.
    std::vector<std::string> answers(kPlayers);
    std::vector<std::unique_ptr<Connection>> players;
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(std::make_unique<Connection>(server.Port()));
        ASSERT_TRUE(players.back()->Connected());
    }
    // Events 1 and 2 in turn, from the first frame; every player reads at its own pace.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPlayers; ++i) {
        threads.emplace_back([&, i] {
            Connection& c = *players[size_t(i)];
            // The threads wait for one another here, so that the ten requests go out as nearly at
            // once as possible.
            ready.fetch_add(1);
            while (ready.load() < kPlayers)
                std::this_thread::yield();
            c.Send(PlayerRequest(1 + i % 2, 0));
            // Reads ask for 512 bytes for player 0 and up to 37376 for player 9.
            size_t piece = 512 + 4096 * size_t(i);
            while (!c.Closed()) {
                std::string more = c.ReadSome(std::chrono::seconds(30), piece);
                // A timeout only ends the loop. The answer is then too short, and the checks after
                // the joins report it from the main thread.
                if (c.TimedOut())
                    break;
                answers[size_t(i)] += more;
                // Players 0, 3, 6 and 9 also pause between reads, so slow and fast readers share
                // the server.
                if (i % 3 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kPlayers; ++i) {
        int event = 1 + i % 2;
        ParsedAnswer a = ParseAnswer(answers[size_t(i)]);
        ASSERT_EQ(a.Error, "") << "player " << i;
        EXPECT_EQ(a.StatusLine, "HTTP/1.0 200 OK");
        ASSERT_EQ(a.Parts.size(), 100u) << "player " << i;
        for (int f = 0; f < 100; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "/%d/%04d.jpg", event, f);
            std::optional<std::string> file = ReadFile(std::string(TOLVANE_SAMPLE_EVENTS) + name);
            ASSERT_TRUE(file.has_value());
            // Compared inside EXPECT_TRUE, so that a failure doesn't print two binary pictures.
            EXPECT_TRUE(a.Parts[size_t(f)].Body == *file) << "player " << i << " frame " << f;
        }
        EXPECT_TRUE(a.ClosingBoundary) << "player " << i;
    }
}

} // namespace
} // namespace tolvane::testing
