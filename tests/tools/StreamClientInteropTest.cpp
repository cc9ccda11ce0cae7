// The control's own stream client plays the recording server's events, also when the server is
// told to misbehave: the two were written apart, so this is where they must agree.
#include "http/PartReader.h"
#include "http/StreamClient.h"
#include "tests/tools/ServerProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace tolvane::testing {
namespace {

// Frames and statuses are kept in separate lists, so a test sees the order within each but not how
// they interleaved.
struct Played {
    std::vector<std::string> Frames;
    std::vector<int> Statuses; // every non-zero status met, in order
};

// A missing sample file reads as an empty string, so comparing it with a played frame that has
// content fails instead of crashing.
std::string SampleFrame(int event, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/%d/%04d.jpg", event, frame);
    return ReadFile(std::string(TOLVANE_SAMPLE_EVENTS) + name).value_or("");
}

// Asks for the event from frameStart and reads parts the way the stream worker does, until
// `parts` reads are done (a refused part and a failed read each count as one).
Played Play(int port, int event, int frameStart, int parts, const std::string& user = "",
            const std::string& password = "", const std::string& cookie = "") {
    Played played;
    // Drops the leading slash, so the client is given "ovisto/cgi/..." as its path.
    std::string path = PlayerRequestTarget(event, frameStart).substr(1);
    auto client = CreateStreamClient("127.0.0.1", port, path, user, password, cookie, nullptr);
    if (!client) {
        // Marks that no client could be created; no read has taken place then.
        played.Statuses.push_back(-1);
        return played;
    }
    std::vector<char> buffer(kMaxPartSize);
    for (int i = 0; i < parts; ++i) {
        // Cleared for every part, so a type left from the previous one cannot satisfy the check
        // below.
        char type[kTextFieldSize] = {};
        uint32_t length = 0;
        int status = ReadPartHeader(*client, type, &length);
        if (status == kStreamOk) {
            // The body is read only after its header was accepted. The buffer's full size is
            // passed as the limit, while the length from the header decides how many bytes are
            // kept.
            status = ReadPartBody(*client, buffer.data(), uint32_t(buffer.size()));
            if (status == kStreamOk) {
                EXPECT_STREQ(type, "image/jpeg");
                played.Frames.emplace_back(buffer.data(), length);
            }
        }
        // A failure does not end the loop: the next round uses the same client again, which is how
        // the tests observe skipping and reconnecting.
        if (status != kStreamOk)
            played.Statuses.push_back(status);
    }
    return played;
}

void ExpectFrames(const Played& p, int event, std::vector<int> frames, const char* what) {
    // Ends only this helper, not the calling test, but it keeps the loop from indexing past the
    // played frames.
    ASSERT_EQ(p.Frames.size(), frames.size()) << what;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(p.Frames[i] == SampleFrame(event, frames[i]))
            << what << ": frame " << frames[i];
    }
}

// Range(60, 40) gives 60 to 99.
std::vector<int> Range(int first, int count) {
    std::vector<int> r;
    for (int i = 0; i < count; ++i)
        r.push_back(first + i);
    return r;
}

std::unique_ptr<ServerProcess> StartServer(std::vector<std::string> options) {
    // The common options are put in front, so those of the test come after them on the command
    // line.
    options.insert(options.begin(),
                   {"--events", TOLVANE_SAMPLE_EVENTS, "--idle-timeout", "120", "--quiet"});
    auto server = std::make_unique<ServerProcess>(options);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the server.
    EXPECT_TRUE(server->Started());
    return server;
}

TEST(StreamClientInterop, PlaysWholeEventsAndStopsAtTheirEnd) {
    auto server = StartServer({});
    // One read more than the event's 100 frames, so the last one has to fail.
    Played p = Play(server->Port(), 2, 0, 101);
    ExpectFrames(p, 2, Range(0, 100), "event 2");
    // After the last frame the server has closed: the next read fails.
    ASSERT_EQ(p.Statuses.size(), 1u);
    // Frames 60 to 99 use up exactly 40 reads; the end of the stream is not touched and no status
    // may appear.
    Played middle = Play(server->Port(), 1, 60, 40);
    ExpectFrames(middle, 1, Range(60, 40), "event 1 from frame 60");
    EXPECT_TRUE(middle.Statuses.empty());
}

TEST(StreamClientInterop, CredentialsDecide) {
    auto server = StartServer({});
    Played right = Play(server->Port(), 3, 10, 5, "root", "qavro", "tolvane_session=sample");
    ExpectFrames(right, 3, Range(10, 5), "right credentials");
    EXPECT_TRUE(right.Statuses.empty());
    // Each row spoils one of the three values accepted above: the cookie is missing, the password
    // is wrong, or user and password are empty. All must be refused on the first read.
    for (auto [user, password, cookie] :
         std::vector<std::array<std::string, 3>>{{"root", "qavro", ""},
                                                 {"root", "wrong", "tolvane_session=sample"},
                                                 {"", "", "tolvane_session=sample"}}) {
        Played refused = Play(server->Port(), 3, 0, 1, user, password, cookie);
        EXPECT_TRUE(refused.Frames.empty());
        EXPECT_EQ(refused.Statuses, std::vector<int>{kStreamUnauthorized})
            << user << "/" << password << "/" << cookie;
    }
    // No event 404 is expected among the samples, so this must give a bad status and not the
    // unauthorized one.
    Played missing = Play(server->Port(), 404, 0, 1);
    EXPECT_EQ(missing.Statuses, std::vector<int>{kStreamBadStatus});
}

TEST(StreamClientInterop, MisbehavingServerStillPlays) {
    struct Case {
        std::vector<std::string> options;
        int frameStart;
    } cases[] = {
        {{"--no-length"}, 90},
        {{"--length-first"}, 90},
        {{"--boundary", "MyBoundary"}, 90},
        {{"--boundary", "abc-def"}, 90},
        {{"--boundary", "Frame-Bound", "--quote-boundary"}, 90},
        {{"--trickle", "1", "--trickle-chunk", "700"}, 96},
    };
    // The options are fixed when the process starts, so every case needs its own server.
    for (const Case& c : cases) {
        auto server = StartServer(c.options);
        // Plays to the event's last frame: ten frames from 90, and only four from 96 in the
        // trickled case.
        int count = 100 - c.frameStart;
        Played p = Play(server->Port(), 1, c.frameStart, count);
        ExpectFrames(p, 1, Range(c.frameStart, count), c.options[0].c_str());
        EXPECT_TRUE(p.Statuses.empty()) << c.options[0];
    }
}

TEST(StreamClientInterop, OversizePartIsPassedOverAndTheNextPlays) {
    auto server = StartServer({"--oversize-after", "1", "--oversize-bytes", "16777217"});
    Played p = Play(server->Port(), 1, 20, 4);
    // Four reads give three frames and one refusal. Frame 21 is the one lost, and 22 and 23 show
    // that the client found the next part again.
    EXPECT_EQ(p.Statuses, std::vector<int>{kStreamPartTooLarge});
    ExpectFrames(p, 1, {20, 22, 23}, "oversize");
}

TEST(StreamClientInterop, ClosedConnectionIsAskedAgainFromTheSameFrame) {
    auto server = StartServer({"--close-after", "3"});
    // Seven reads: three frames, one failure at the close, then three more. The repeated request
    // carries the original start frame, so playback returns to 50 and does not go on with 53.
    Played p = Play(server->Port(), 2, 50, 7);
    EXPECT_EQ(p.Statuses.size(), 1u);
    ExpectFrames(p, 2, {50, 51, 52, 50, 51, 52}, "close after 3");
}

TEST(StreamClientInterop, FixedStatusLines) {
    // The last case shows that the code 200 alone is not enough: with "HTTP/2" in front of it the
    // client must report a bad status.
    struct Case {
        const char* line;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK", kStreamOk},
        {"HTTP/1.1 404 Not Found", kStreamBadStatus},
        {"HTTP/1.0 401 Unauthorized", kStreamUnauthorized},
        {"HTTP/2 200", kStreamBadStatus},
    };
    for (const Case& c : cases) {
        auto server = StartServer({"--status-line", c.line});
        Played p = Play(server->Port(), 1, 98, 1);
        // On success the frame itself is the proof; otherwise the single read must yield exactly
        // the expected status.
        if (c.status == kStreamOk) {
            ExpectFrames(p, 1, {98}, c.line);
        } else {
            EXPECT_EQ(p.Statuses, std::vector<int>{c.status}) << c.line;
        }
    }
}

} // namespace
} // namespace tolvane::testing
