// Each way the server can be told to misbehave does exactly that, and nothing else changes.
#include "tests/tools/ServerProcess.h"

#include <gtest/gtest.h>

namespace tolvane::testing {
namespace {

// Starts the server with options that make it misbehave, and compares its answers with the frames
// on disk, so that the fault itself can be told from damage to the pictures. The suite shares one
// event folder, while each test gets its own servers through Start and checks their parts with
// ExpectFramesFrom. Fetch serves where the finished answer is enough; a Connection is used where
// it matters how the bytes arrive or who ends the connection. The last test starts servers
// directly, since there the options must be refused.
constexpr int kEvent = 30;
// Several tests rely on this count: a request from frame 3 asks for the last frame alone.
constexpr int kFrames = 4;

class ServerMisbehaviourTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        events_ = new EventFolder;
        std::vector<std::string> frames;
        // The sizes asked for are 600, 850, 1100 and 1350, so no two frames are alike and a part
        // from the wrong place is noticed.
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(EventFolder::FakeJpeg(600 + 250 * size_t(i), 40u + unsigned(i)));
        events_->AddEvent(kEvent, frames);
    }
    static void TearDownTestSuite() { delete events_; }

    // Puts the common arguments in front of the test's own. A failed start is reported with
    // EXPECT, because ASSERT can't be used in a function that returns a value; the caller gets the
    // server either way.
    std::unique_ptr<ServerProcess> Start(std::vector<std::string> options) {
        options.insert(options.begin(),
                       {"--events", events_->Path(), "--idle-timeout", "120", "--quiet"});
        auto server = std::make_unique<ServerProcess>(options);
        EXPECT_TRUE(server->Started()) << server->FirstLine();
        return server;
    }
    // Reads the frame back from the event folder: Frame(2) is the file "/30/0002.jpg" there.
    static std::string Frame(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%d/%04d.jpg", kEvent, i);
        return *ReadFile(events_->Path() + name);
    }
    // Part i must be frame first + i. The count is asserted before the parts are indexed; a
    // failure there leaves only this helper, and the calling test goes on.
    static void ExpectFramesFrom(const ParsedAnswer& a, int first, size_t count, const char* what) {
        ASSERT_EQ(a.Parts.size(), count) << what;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_TRUE(a.Parts[i].Body == Frame(first + int(i))) << what << ": part " << i;
        }
    }
    static EventFolder* events_;
};

EventFolder* ServerMisbehaviourTest::events_ = nullptr;

TEST_F(ServerMisbehaviourTest, AConnectionWithoutARequestIsAnswered408AtTheHeadTimeout) {
    auto server = Start({"--head-timeout", "150"});
    Connection silent(server->Port());
    ASSERT_TRUE(silent.Connected());
    const std::string raw = silent.ReadAll(std::chrono::seconds(20));
    // ReadAll also returns when its time runs out, so this check proves that the server closed the
    // connection.
    EXPECT_FALSE(silent.TimedOut()) << "closed by the server";
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    EXPECT_EQ(raw.rfind("HTTP/1.0 408 ", 0), 0u) << raw;
    // A request in time is served as ever.
    ExpectFramesFrom(ParseAnswer(Fetch(server->Port(), PlayerRequest(kEvent, 0))), 0, kFrames,
                     "in time");
}

TEST_F(ServerMisbehaviourTest, PartsWithoutContentLength) {
    auto server = Start({"--no-length"});
    std::string raw = Fetch(server->Port(), PlayerRequest(kEvent, 0));
    ParsedAnswer a = ParseAnswer(raw);
    ASSERT_EQ(a.Error, "");
    for (const Part& p : a.Parts) {
        // Content-Type alone is left, so the ends of the parts have to come from the boundary
        // lines.
        ASSERT_EQ(p.Headers.size(), 1u);
        EXPECT_EQ(p.Headers[0].first, "Content-Type");
    }
    ExpectFramesFrom(a, 0, kFrames, "no length");
    // Searches the whole answer, which covers its head as well as the parts.
    EXPECT_EQ(raw.find("Content-Length"), std::string::npos);
}

TEST_F(ServerMisbehaviourTest, ContentLengthBeforeContentType) {
    auto server = Start({"--length-first"});
    // Starting at frame 1 leaves frames 1 to 3, so part i is compared with frame 1 + i below.
    ParsedAnswer a = ParseAnswer(Fetch(server->Port(), PlayerRequest(kEvent, 1)));
    ASSERT_EQ(a.Error, "");
    ExpectFramesFrom(a, 1, kFrames - 1, "length first");
    for (size_t i = 0; i < a.Parts.size(); ++i) {
        ASSERT_EQ(a.Parts[i].Headers.size(), 2u);
        EXPECT_EQ(a.Parts[i].Headers[0].first, "Content-Length");
        EXPECT_EQ(a.Parts[i].Headers[0].second, std::to_string(Frame(1 + int(i)).size()));
        EXPECT_EQ(a.Parts[i].Headers[1].first, "Content-Type");
    }
}

TEST_F(ServerMisbehaviourTest, BoundaryWithCapitalsHyphensAndQuotes) {
    // The cases also cover both ways to give a value, as a separate argument and after '='. With
    // --quote-boundary the quotes belong to the header only; the boundary lines stay bare.
    struct Case {
        std::vector<std::string> options;
        const char* header;
        const char* line;
    } cases[] = {
        {{"--boundary", "MyBoundary"},
         "multipart/x-mixed-replace; boundary=MyBoundary",
         "--MyBoundary"},
        {{"--boundary", "abc-def"}, "multipart/x-mixed-replace; boundary=abc-def", "--abc-def"},
        {{"--boundary=Frame-Bound", "--quote-boundary"},
         "multipart/x-mixed-replace; boundary=\"Frame-Bound\"",
         "--Frame-Bound"},
    };
    for (const Case& c : cases) {
        auto server = Start(c.options);
        std::string raw = Fetch(server->Port(), PlayerRequest(kEvent, 2));
        ParsedAnswer a = ParseAnswer(raw);
        ASSERT_EQ(a.Error, "") << c.header;
        EXPECT_EQ(a.Header("Content-Type").value_or(""), c.header);
        // The two line ends close the answer's head, so the first boundary line must follow it
        // directly, with Content-Type as the first part header.
        EXPECT_NE(raw.find(std::string("\r\n\r\n") + c.line + "\r\nContent-Type: image/jpeg\r\n"),
                  std::string::npos)
            << c.header;
        ExpectFramesFrom(a, 2, kFrames - 2, c.header);
        EXPECT_TRUE(a.ClosingBoundary) << c.header;
    }
}

TEST_F(ServerMisbehaviourTest, CloseAfterSomeFrames) {
    auto server = Start({"--close-after", "2"});
    // The limit counts the frames sent, not their numbers: from frame 1 the answer holds frames 1
    // and 2.
    for (int start : {0, 1}) {
        std::string raw = Fetch(server->Port(), PlayerRequest(kEvent, start));
        ParsedAnswer a = ParseAnswer(raw);
        ASSERT_EQ(a.Error, "");
        ExpectFramesFrom(a, start, 2, "close after 2");
        // Closed right after the boundary line that follows the second part, not a closing one.
        EXPECT_FALSE(a.ClosingBoundary);
        // The boundary line has 16 characters with its line end. A closing one would have two more
        // hyphens after the name.
        EXPECT_EQ(raw.substr(raw.size() - 16), "--tolvaneframe\r\n");
    }
    // With a limit of 0 the server still sends a proper head with status 200, but no part.
    auto zero = Start({"--close-after", "0"});
    ParsedAnswer a = ParseAnswer(Fetch(zero->Port(), PlayerRequest(kEvent, 0)));
    EXPECT_EQ(a.Error, "");
    EXPECT_EQ(a.StatusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(a.Parts.empty());
}

TEST_F(ServerMisbehaviourTest, StallAfterSomeFramesKeepsTheConnectionOpen) {
    auto server = Start({"--stall-after", "1"});
    Connection conn(server->Port());
    conn.Send(PlayerRequest(kEvent, 0));
    // Everything up to the boundary line after the first part arrives...
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Counts whole boundary lines in all that has arrived so far, since a single read may end in
    // the middle of one. A closing boundary has hyphens before its line end and isn't counted.
    auto boundaries = [&] {
        size_t n = 0;
        for (size_t at = received.find("--tolvaneframe\r\n"); at != std::string::npos;
             at = received.find("--tolvaneframe\r\n", at + 1)) {
            ++n;
        }
        return n;
    };
    // Two lines mean that the first part is complete: one stands before it and one after. The loop
    // also ends on a close or at the deadline, so a broken server can't hang the test.
    while (boundaries() < 2 && !conn.Closed() && std::chrono::steady_clock::now() < deadline) {
        received += conn.ReadSome(std::chrono::seconds(1));
    }
    // ...then nothing more, and the connection stays open.
    std::string after = conn.ReadSome(std::chrono::milliseconds(800));
    // A timeout is the wanted result here: the wait passed with neither data nor a close.
    EXPECT_TRUE(conn.TimedOut()) << "the stalled server sent more or closed";
    EXPECT_EQ(after, "");
    EXPECT_FALSE(conn.Closed());
    ParsedAnswer a = ParseAnswer(received);
    ASSERT_EQ(a.Error, "");
    ExpectFramesFrom(a, 0, 1, "stall after 1");
    EXPECT_EQ(a.Rest, "");
    // The stalled connection holds no one else up.
    ParsedAnswer other = ParseAnswer(Fetch(server->Port(), PlayerRequest(kEvent, 3)));
    EXPECT_EQ(other.Error, "");
    // Frame 3 is the last one, so a full answer from there has one part.
    EXPECT_EQ(other.Parts.size(), 1u);
    // And the server still stops at once while it is stalling.
    server->Signal(SIGTERM);
    std::optional<int> status = server->WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "a stalled connection kept the server from stopping";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    conn.ReadAll(std::chrono::seconds(5));
    EXPECT_TRUE(conn.Closed());
}

// A stall with an end: the frames before it, then the connection closes after the stall time.
TEST_F(ServerMisbehaviourTest, StallForClosesAfterTheStall) {
    // From frame 1 the two frames sent are 1 and 2. Frame 3 is still due when the stall begins, so
    // the connection closes without a closing boundary.
    auto server = Start({"--stall-after", "2", "--stall-for", "300"});
    const auto start = std::chrono::steady_clock::now();
    ParsedAnswer a = ParseAnswer(Fetch(server->Port(), PlayerRequest(kEvent, 1)));
    // Only a lower limit is checked, because a busy machine may take longer. The clock was started
    // before the request and is steady, so a change of the system time can't upset it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    ASSERT_EQ(a.Error, "");
    ExpectFramesFrom(a, 1, 2, "stall for 300 ms after 2");
    EXPECT_FALSE(a.ClosingBoundary);
}

// An event shorter than its page says: the first N frames, the closing boundary after the last.
TEST_F(ServerMisbehaviourTest, FramesServesOnlyTheFirstFrames) {
    // The event now ends at frame 2, so a request from 1 gets two frames. One from 3 lies past the
    // end and still gets status 200, with no parts.
    auto server = Start({"--frames", "3"});
    ParsedAnswer a = ParseAnswer(Fetch(server->Port(), PlayerRequest(kEvent, 1)));
    ASSERT_EQ(a.Error, "");
    ExpectFramesFrom(a, 1, 2, "frames 3 from 1");
    EXPECT_TRUE(a.ClosingBoundary);
    ParsedAnswer past = ParseAnswer(Fetch(server->Port(), PlayerRequest(kEvent, 3)));
    EXPECT_EQ(past.StatusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(past.Parts.empty());
}

TEST_F(ServerMisbehaviourTest, SlowTrickleDeliversTheSameBytesInSmallPieces) {
    auto normal = Start({});
    // The same request to an ordinary server gives the bytes that the trickled answer must match.
    std::string expected = Fetch(normal->Port(), PlayerRequest(kEvent, 3));
    auto server = Start({"--trickle", "2", "--trickle-chunk", "16"});
    Connection conn(server->Port());
    conn.Send(PlayerRequest(kEvent, 3));
    std::string raw = conn.ReadAll();
    EXPECT_TRUE(raw == expected);
    // About 100 chunks, 2 ms apart: far more reads than a plain answer of this size needs.
    EXPECT_GE(conn.ReadCalls(), 20) << "bytes did not trickle";
}

TEST_F(ServerMisbehaviourTest, OversizePartAfterSomeFrames) {
    // One ordinary frame goes first, so the part at index 1 is the large one. It replaces no
    // frame: the event keeps its four parts, and those after it are ordinary again.
    auto server = Start({"--oversize-after", "1", "--oversize-bytes", "200000"});
    ParsedAnswer a = ParseAnswer(Fetch(server->Port(), PlayerRequest(kEvent, 0)));
    ASSERT_EQ(a.Error, "");
    ASSERT_EQ(a.Parts.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const std::string& body = a.Parts[size_t(i)].Body;
        if (i == 1) {
            ASSERT_EQ(body.size(), 200000u);
            EXPECT_EQ(PartHeader(a.Parts[1], "Content-Length").value_or(""), "200000");
            EXPECT_TRUE(body.substr(0, Frame(1).size()) == Frame(1));
            // The large part is the true frame filled up with zero bytes; npos means that nothing
            // but zeros follows the frame.
            EXPECT_EQ(body.find_first_not_of('\0', Frame(1).size()), std::string::npos);
        } else {
            EXPECT_TRUE(body == Frame(i)) << "part " << i;
        }
    }
}

TEST_F(ServerMisbehaviourTest, FixedStatusLine) {
    for (const char* line :
         {"HTTP/1.1 404 Not Found", "HTTP/2 200", "HTTP/1.0 401 Unauthorized", ""}) {
        std::vector<std::string> options = {"--status-line", line};
        if (*line == '\0')
            options = {"--status-line="}; // empty: the ordinary status lines
        auto server = Start(options);
        std::string raw = Fetch(server->Port(), PlayerRequest(kEvent, 2));
        ParsedAnswer a = ParseAnswer(raw);
        ASSERT_EQ(a.Error, "") << line;
        EXPECT_EQ(a.StatusLine, *line ? line : "HTTP/1.0 200 OK");
        // Only the first line changes. The frames are sent even under a status line that reports
        // an error.
        ExpectFramesFrom(a, 2, kFrames - 2, line);
        // Error answers start with it too.
        ParsedAnswer missing = ParseAnswer(Fetch(server->Port(), PlayerRequest(99, 0)));
        // There is no event 99, so this answer would be a 404 by itself, and the fixed line must
        // replace that too.
        EXPECT_EQ(missing.StatusLine, *line ? line : "HTTP/1.0 404 Not Found");
    }
}

TEST_F(ServerMisbehaviourTest, OptionsItCannotHonourAreRefused) {
    // A quote would end a quoted boundary early, and a line end in a value would add a header line
    // to the answers. 70000 is above 65535, the highest port. --trickle lacks its value, while
    // --no-length takes none.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"--boundary", ""},
             {"--boundary", "a\"b"},
             {"--boundary", "a\r\nX-Injected: 1"},
             {"--status-line", "HTTP/1.0 200 OK\r\nX-Injected: 1"},
             {"--close-after", "-1"},
             {"--port", "70000"},
             {"--trickle"},
             {"--no-length=1"},
             {"--unknown"},
         }) {
        // Start isn't used here, because it expects the server to come up.
        ServerProcess server(bad);
        EXPECT_FALSE(server.Started()) << bad[0];
        std::optional<int> status = server.WaitForExit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << bad[0];
        // Refused options end with status 2, which sets them apart from the 1 for a port in use or
        // a missing events folder.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << bad[0];
    }
}

} // namespace
} // namespace tolvane::testing
