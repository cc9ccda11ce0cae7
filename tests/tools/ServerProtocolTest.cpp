// The recording server answers the control's request as a recording server would: whole events,
// a start frame in the middle, an empty stream past the end, and the error statuses.
#include "tests/tools/ServerProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvane::testing {
namespace {

// Frame() and several request strings below spell this id out as 7, so they have to change
// together with it.
constexpr int kOpenEvent = 7;
// Some expectations depend on this count being 5, such as the two parts expected from frame 3 in
// the test that sends single bytes.
constexpr int kFrames = 5;

// All tests share one folder and one server process, started once for the suite. A test must
// therefore leave the server able to answer the next one.
class ServerProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        events_ = new EventFolder;
        std::vector<std::string> frames;
        // Sizes run 1500, 2200, 2900, 3600, 4300 with seeds 0 to 4, so swapped, repeated or
        // shortened frames differ in both length and content.
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(EventFolder::FakeJpeg(1500 + 700 * size_t(i), unsigned(i)));
        events_->AddEvent(kOpenEvent, frames);
        // A folder without a manifest is no event.
        events_->AddEvent(8, frames);
        // Removing only the manifest leaves the frame files in place, so the 404 expected for
        // event 8 hangs on the manifest alone.
        std::remove((events_->Path() + "/8/manifest").c_str());
        server_ =
            new ServerProcess({"--events", events_->Path(), "--idle-timeout", "120", "--quiet"});
    }
    static void TearDownTestSuite() {
        // The server goes first, so its files remain until the process has been stopped.
        delete server_;
        delete events_;
    }
    // Reads the file back from disk and dereferences the result unchecked, so i must name an
    // existing frame.
    static std::string Frame(int i) { return *ReadFile(events_->Path() + "/7/" + FrameName(i)); }
    // Has to match the names AddEvent writes: 3 becomes "0003.jpg".
    static std::string FrameName(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.jpg", i);
        return name;
    }
    static int Port() { return server_->Port(); }

    // Plain pointers tie both lifetimes to the suite's set-up and tear-down instead of to program
    // start and exit.
    static EventFolder* events_;
    static ServerProcess* server_;
};

EventFolder* ServerProtocolTest::events_ = nullptr;
ServerProcess* ServerProtocolTest::server_ = nullptr;

TEST_F(ServerProtocolTest, FirstLineNamesTheLoopbackPort) {
    // The line the server printed is shown on failure, since it is the best clue to why no port
    // was found.
    ASSERT_TRUE(server_->Started()) << server_->FirstLine();
    EXPECT_GT(Port(), 0);
    EXPECT_LT(Port(), 65536);
}

TEST_F(ServerProtocolTest, WholeEventIsOnePartPerFrameThenClose) {
    ParsedAnswer a = ParseAnswer(Fetch(Port(), PlayerRequest(kOpenEvent, 0)));
    ASSERT_EQ(a.Error, "");
    EXPECT_EQ(a.StatusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(a.Header("Content-Type").value_or(""),
              "multipart/x-mixed-replace; boundary=tolvaneframe");
    // The control finds the boundary within its first 16 header lines, lowercased and cut at a
    // hyphen: the default name must survive both.
    EXPECT_LE(a.Headers.size(), 15u);
    EXPECT_EQ(a.Boundary.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ-\""), std::string::npos);
    // Must stop the test on a mismatch, because the loop below indexes the parts by frame number.
    ASSERT_EQ(a.Parts.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const Part& p = a.Parts[size_t(i)];
        // Exactly two headers are required before they are indexed, and their order is part of the
        // check: type first, then length.
        ASSERT_EQ(p.Headers.size(), 2u) << "part " << i;
        EXPECT_EQ(p.Headers[0],
                  (std::pair<std::string, std::string>("Content-Type", "image/jpeg")));
        EXPECT_EQ(p.Headers[1].first, "Content-Length");
        EXPECT_EQ(p.Headers[1].second, std::to_string(Frame(i).size()));
        // Compared inside EXPECT_TRUE so that a mismatch prints the part number instead of
        // kilobytes of binary data.
        EXPECT_TRUE(p.Body == Frame(i)) << "part " << i << " differs from its file";
    }
    EXPECT_TRUE(a.ClosingBoundary);
    EXPECT_EQ(a.Rest, "");
}

TEST_F(ServerProtocolTest, FrameStartInTheMiddleStartsThere) {
    // Covers the second frame, one further in and the last: start 3 must give two parts, start 4 a
    // single one.
    for (int start : {1, 3, kFrames - 1}) {
        ParsedAnswer a = ParseAnswer(Fetch(Port(), PlayerRequest(kOpenEvent, start)));
        ASSERT_EQ(a.Error, "") << "framestart " << start;
        EXPECT_EQ(a.StatusLine, "HTTP/1.0 200 OK");
        ASSERT_EQ(a.Parts.size(), size_t(kFrames - start)) << "framestart " << start;
        for (size_t i = 0; i < a.Parts.size(); ++i) {
            EXPECT_TRUE(a.Parts[i].Body == Frame(start + int(i)))
                << "framestart " << start << " part " << i;
        }
        EXPECT_TRUE(a.ClosingBoundary);
    }
}

TEST_F(ServerProtocolTest, FrameStartPastTheLastFrameGivesAnEmptyEvent) {
    // The first number past the end, the one after it, and the largest int, where adding anything
    // in signed arithmetic would overflow.
    for (int start : {kFrames, kFrames + 1, 2147483647}) {
        std::string raw = Fetch(Port(), PlayerRequest(kOpenEvent, start));
        ParsedAnswer a = ParseAnswer(raw);
        // Stopping here also protects the substr below: without an error, a status line and the
        // empty line were found, so raw holds at least four bytes.
        ASSERT_EQ(a.Error, "") << "framestart " << start;
        EXPECT_EQ(a.StatusLine, "HTTP/1.0 200 OK");
        EXPECT_EQ(a.Header("Content-Type").value_or(""),
                  "multipart/x-mixed-replace; boundary=tolvaneframe");
        EXPECT_TRUE(a.Parts.empty());
        // Nothing follows the empty line that ends the headers.
        EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n") << "framestart " << start;
    }
}

TEST_F(ServerProtocolTest, RequestsItCannotServeGetTheirStatus) {
    const std::string path = "/ovisto/cgi/player_src.cgi";
    // The cases separate requests that are well formed but name nothing (404) from malformed ones
    // (400). Event -7 is a readable number without an event, so it gets 404, while 2147483648 is
    // one more than the largest int and gets 400. A negative frame start is refused with 400 as
    // well.
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"unknown event", PlayerRequest(999, 0), "HTTP/1.0 404 Not Found"},
        {"negative event id", PlayerRequest(-7, 0), "HTTP/1.0 404 Not Found"},
        {"event folder without manifest", PlayerRequest(8, 0), "HTTP/1.0 404 Not Found"},
        {"other path", "GET /ovisto/cgi/other.cgi?eventid=7&framestart=0 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 404 Not Found"},
        {"path reaching out of the events", "GET /../7?eventid=7 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 404 Not Found"},
        {"event id with a path in it",
         "GET " + path + "?eventid=../7&framestart=0 HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"no event id", "GET " + path + "?framestart=0&timestamp=0 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"no query", "GET " + path + " HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"event id not a number", "GET " + path + "?eventid=seven&framestart=0 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"event id too large", "GET " + path + "?eventid=2147483648 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"negative frame start", "GET " + path + "?eventid=7&framestart=-1 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"event id twice", "GET " + path + "?eventid=7&eventid=9 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"time stamp not a number", "GET " + path + "?eventid=7&timestamp=x HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"garbage request line", "HELLO\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"no version", "GET " + path + "?eventid=7\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"two spaces", "GET  " + path + "?eventid=7 HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"trailing word", "GET " + path + "?eventid=7 HTTP/1.0 x\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"target without slash", "GET ovisto/cgi/player_src.cgi?eventid=7 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"not HTTP", "GET " + path + "?eventid=7 HTTQ/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"header without colon", "GET " + path + "?eventid=7 HTTP/1.0\r\nCookie\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"version 2", "GET " + path + "?eventid=7 HTTP/2.0\r\n\r\n",
         "HTTP/1.0 505 HTTP Version Not Supported"},
        {"other method", "POST " + path + "?eventid=7 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 405 Method Not Allowed"},
        {"head too large",
         "GET " + path + "?eventid=7 HTTP/1.0\r\nX-Pad: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large"},
    };
    for (const Case& c : cases) {
        // A new connection for each case, since the server is expected to close after every
        // answer.
        Connection conn(Port());
        ASSERT_TRUE(conn.Connected());
        // The result is left unchecked: a server may refuse and close while a long head, such as
        // the one with 20000 padding bytes, is still being sent.
        conn.Send(c.request);
        std::string raw = conn.ReadAll(std::chrono::seconds(20));
        // Closed() is set only when a read meets the end, so a server that holds the connection
        // open runs into the 20 second limit and fails here.
        EXPECT_TRUE(conn.Closed()) << c.what << ": the connection stays open";
        ParsedAnswer a = ParseAnswer(raw);
        EXPECT_EQ(a.StatusLine, c.status) << c.what;
        EXPECT_EQ(a.Header("Content-Type").value_or(""), "text/plain") << c.what;
        // The answer is not multipart, so Rest holds the entire body and its size must equal the
        // announced length.
        EXPECT_EQ(a.Header("Content-Length").value_or(""), std::to_string(a.Rest.size())) << c.what;
    }
}

TEST_F(ServerProtocolTest, RequestArrivingInPiecesIsServed) {
    // One byte at a time, the way a slow or odd client may send it; lone LF line ends too.
    std::string request = "GET " + PlayerRequestTarget(kOpenEvent, 3) + " HTTP/1.1\nCookie: \n\n";
    Connection conn(Port());
    ASSERT_TRUE(conn.Connected());
    for (char c : request) {
        // Each byte is a separate send, although TCP may still join several of them before the
        // server reads.
        ASSERT_TRUE(conn.Send(std::string(1, c)));
    }
    ParsedAnswer a = ParseAnswer(conn.ReadAll());
    ASSERT_EQ(a.Error, "");
    // The request says HTTP/1.1, yet the answer is expected to keep the 1.0 status line.
    EXPECT_EQ(a.StatusLine, "HTTP/1.0 200 OK");
    // Frames 3 and 4 of the five.
    EXPECT_EQ(a.Parts.size(), 2u);
}

TEST_F(ServerProtocolTest, ClientLeavingEarlyDoesNotDisturbTheServer) {
    {
        Connection conn(Port());
        conn.Send(PlayerRequest(kOpenEvent, 0));
        // Waiting for some bytes makes sure the answer has begun before the connection is dropped.
        EXPECT_FALSE(conn.ReadExactly(100).empty());
    } // closed in the middle of the stream
    {
        // Both connections stay open together until the end of this block, one silent and one with
        // an unfinished request line.
        Connection conn(Port()); // connected, never asks anything
        Connection half(Port());
        half.Send("GET /ovisto"); // leaves half a request line
    }
    // The same process must still deliver a whole event after all three clients have left.
    ParsedAnswer a = ParseAnswer(Fetch(Port(), PlayerRequest(kOpenEvent, 0)));
    EXPECT_EQ(a.Error, "");
    EXPECT_EQ(a.Parts.size(), size_t(kFrames));
}

} // namespace
} // namespace tolvane::testing
