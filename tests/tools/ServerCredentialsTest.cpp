// Events that ask for Basic credentials and/or a cookie are played only to requests that carry
// the right ones; the manifests hold them as salted hashes only.
#include "tests/tools/ServerProcess.h"
#include "tools/recording-server/Credentials.h"

#include <gtest/gtest.h>

namespace tolvane::testing {
namespace {

// Plays events over HTTP from one server process that the whole suite shares, and checks which
// Authorization and Cookie headers get the pictures. SetUpTestSuite writes three events whose
// manifests ask for a cookie, for a user with a password, or for both, and then starts the server
// on that folder. Each case's headers go through PlayerRequest, Fetch and ParseAnswer, after which
// the status line, the challenge header and the number of parts are compared with what the case
// expects.
constexpr int kBoth = 20;       // user alice, password "op3n sesame:x", cookie sid=c00kie
constexpr int kCookieOnly = 21; // cookie sid=c00kie
constexpr int kUserOnly = 22;   // user root, password qavro

// Each group of three bytes becomes a 24-bit number, cut into four six-bit characters. Bytes
// missing from the last group count as zero and their characters become '='. "root:qavro" has 10
// bytes, so its last group is the single byte 'o' (0x6F), which gives "bw==".
std::string Basic(const std::string& userColonPassword) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Read as unsigned, because a signed char of 0x80 or more would extend its sign into the bits
    // of its neighbours when shifted.
    const auto* b = reinterpret_cast<const unsigned char*>(userColonPassword.data());
    size_t n = userColonPassword.size();
    for (size_t i = 0; i < n; i += 3) {
        unsigned v = unsigned(b[i]) << 16 | (i + 1 < n ? unsigned(b[i + 1]) << 8 : 0u) |
                     (i + 2 < n ? b[i + 2] : 0u);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < n ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    return "Authorization: Basic " + out + "\r\n";
}

class ServerCredentialsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        events_ = new EventFolder;
        // Two frames per event: the cases with status 200 below count on exactly two parts.
        std::vector<std::string> frames = {EventFolder::FakeJpeg(900, 1),
                                           EventFolder::FakeJpeg(1200, 2)};
        using recording::SaltedHash;
        events_->AddEvent(kBoth, frames,
                          "user=alice\npassword-sha256=" + SaltedHash("5a1t", "op3n sesame:x") +
                              "\ncookie-sha256=" + SaltedHash("pepper", "sid=c00kie") + "\n");
        events_->AddEvent(kCookieOnly, frames,
                          "cookie-sha256=" + SaltedHash("0011", "sid=c00kie") + "\n");
        events_->AddEvent(kUserOnly, frames,
                          "user=root\npassword-sha256=" + SaltedHash("ab", "qavro") + "\n");
        server_ =
            new ServerProcess({"--events", events_->Path(), "--idle-timeout", "120", "--quiet"});
    }
    static void TearDownTestSuite() {
        // The server goes first, since it was started on the folder that events_ stands for.
        delete server_;
        delete events_;
    }
    // Static, because SetUpTestSuite runs once without a fixture object, while each test gets a
    // new one.
    static EventFolder* events_;
    static ServerProcess* server_;
};

EventFolder* ServerCredentialsTest::events_ = nullptr;
ServerProcess* ServerCredentialsTest::server_ = nullptr;

TEST_F(ServerCredentialsTest, ManifestsHoldNoSecretInTheClear) {
    std::string manifest = *ReadFile(events_->Path() + "/20/manifest");
    // Searches for pieces of the secrets, not the whole ones, so a shortened password or a cookie
    // value without its name would be found too.
    EXPECT_EQ(manifest.find("op3n sesame"), std::string::npos);
    EXPECT_EQ(manifest.find("c00kie"), std::string::npos);
}

TEST_F(ServerCredentialsTest, OnlyTheRightCredentialsAndCookiePlay) {
    ASSERT_TRUE(server_->Started());
    // The password has a colon of its own, so this passes only if the user name ends at the first
    // colon and the rest, "op3n sesame:x", stays whole.
    const std::string goodAuth = Basic("alice:op3n sesame:x");
    const std::string goodCookie = "Cookie: sid=c00kie\r\n";
    // Wrong cases stay close to a right one, so that each shows one rule: "c00kiE" and "Alice"
    // differ in the case of a single letter, and "op3n sesame" lacks only the end of the password.
    struct Case {
        const char* what;
        int event;
        std::string headers;
        int status;
    } cases[] = {
        {"both right", kBoth, goodCookie + goodAuth, 200},
        {"both right, cookie among others", kBoth,
         "Cookie: theme=dark; sid=c00kie;lang=en\r\n" + goodAuth, 200},
        {"both right, cookie in a second Cookie line", kBoth,
         "Cookie: a=b\r\nCookie: sid=c00kie\r\n" + goodAuth, 200},
        {"both right, scheme in small letters", kBoth,
         goodCookie + "authorization: basic " +
             goodAuth.substr(std::string("Authorization: Basic ").size()),
         200},
        {"nothing", kBoth, "", 401},
        {"empty cookie, no authorization (the control's default)", kBoth, "Cookie: \r\n", 401},
        {"no cookie", kBoth, goodAuth, 401},
        {"no authorization", kBoth, goodCookie, 401},
        {"wrong cookie value", kBoth, "Cookie: sid=c00kiE\r\n" + goodAuth, 401},
        {"cookie value alone", kBoth, "Cookie: c00kie\r\n" + goodAuth, 401},
        {"wrong password", kBoth, goodCookie + Basic("alice:op3n sesame"), 401},
        {"wrong user", kBoth, goodCookie + Basic("Alice:op3n sesame:x"), 401},
        {"no colon", kBoth, goodCookie + Basic("aliceop3n sesame:x"), 401},
        {"not Base64", kBoth, goodCookie + "Authorization: Basic !!!!\r\n", 401},
        {"other scheme", kBoth, goodCookie + "Authorization: Bearer abc\r\n", 401},
        {"cookie only: right", kCookieOnly, goodCookie, 200},
        {"cookie only: empty", kCookieOnly, "Cookie: \r\n", 401},
        {"cookie only: missing", kCookieOnly, "", 401},
        {"user only: right, empty cookie", kUserOnly, "Cookie: \r\n" + Basic("root:qavro"), 200},
        {"user only: missing", kUserOnly, "Cookie: \r\n", 401},
        {"user only: empty password", kUserOnly, "Cookie: \r\n" + Basic("root:"), 401},
    };
    for (const Case& c : cases) {
        ParsedAnswer a = ParseAnswer(Fetch(server_->Port(), PlayerRequest(c.event, 0, c.headers)));
        EXPECT_EQ(a.Error, "") << c.what;
        if (c.status == 200) {
            EXPECT_EQ(a.StatusLine, "HTTP/1.0 200 OK") << c.what;
            EXPECT_EQ(a.Parts.size(), 2u) << c.what;
        } else {
            EXPECT_EQ(a.StatusLine, "HTTP/1.0 401 Unauthorized") << c.what;
            // A refusal must name the Basic scheme and the realm, even when only the cookie was
            // wrong; a missing header turns into "" and fails the comparison.
            EXPECT_EQ(a.Header("WWW-Authenticate").value_or(""),
                      "Basic realm=\"Tolvane recording server\"")
                << c.what;
            EXPECT_TRUE(a.Parts.empty()) << c.what;
        }
    }
}

TEST_F(ServerCredentialsTest, UnknownEventIsNotFoundWhateverTheCredentials) {
    // No event 23 was added. The answer must be 404 and not 401, although the request carries no
    // credentials.
    ParsedAnswer a = ParseAnswer(Fetch(server_->Port(), PlayerRequest(23, 0, "Cookie: \r\n")));
    EXPECT_EQ(a.StatusLine, "HTTP/1.0 404 Not Found");
}

} // namespace
} // namespace tolvane::testing
