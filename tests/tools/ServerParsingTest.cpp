// The server's own parsers and digests, case by case.
#include "tools/recording-server/Credentials.h"
#include "tools/recording-server/HttpRequest.h"
#include "tools/recording-server/Sha256.h"

#include <gtest/gtest.h>

namespace tolvane::recording {
namespace {

// Calls the server's digest, credential and request functions directly, without a server process,
// and compares the results with fixed examples. The functions build on each other: a salted hash
// contains a SHA-256 digest, and cookies are matched against a salted hash. Failure shows in
// different ways: FindHeadEnd returns 0, ParseRequestHead returns an HTTP error status and keeps 0
// for success, while Base64Decode and ParsePlayerQuery return an empty optional.
TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first final block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256Hex(c.input), c.hex) << c.input.size() << " bytes";
    }
}

TEST(Credentials, Base64DecodeIsStrict) {
    struct Case {
        const char* text;
        // The optional tells an empty text, which decodes to an empty string, from a refused one.
        // "AP8=" holds a zero byte, so its expected string needs an explicit length of 2.
        std::optional<std::string> decoded;
    } cases[] = {
        {"", std::string()},
        {"cm9vdDpxYXZybw==", std::string("root:qavro")},
        {"YWI=", std::string("ab")},
        {"YWJj", std::string("abc")},
        {"AP8=", std::string("\x00\xff", 2)},
        {"YWI", std::nullopt},      // not a multiple of four
        {"Y=Jj", std::nullopt},     // padding in the middle
        {"YW=j", std::nullopt},     // data after padding
        {"YWJj====", std::nullopt}, // a group of padding only
        {"YW J", std::nullopt},     // outside the alphabet
        {"YW-_", std::nullopt},     // the URL alphabet is another one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Decode(c.text), c.decoded) << c.text;
    }
}

TEST(Credentials, SaltedHashMatchesOnlyItsSecret) {
    std::string stored = SaltedHash("s4lt", "qavro");
    // The stored form is the salt, a colon and the hexadecimal digest of the salt followed
    // directly by the secret.
    EXPECT_EQ(stored, "s4lt:" + Sha256Hex("s4ltqavro"));
    EXPECT_TRUE(MatchesSaltedHash(stored, "qavro"));
    EXPECT_FALSE(MatchesSaltedHash(stored, "qavr"));
    EXPECT_FALSE(MatchesSaltedHash(stored, "qavro "));
    EXPECT_FALSE(MatchesSaltedHash(stored, ""));
    EXPECT_FALSE(MatchesSaltedHash("qavro", "qavro"));    // a secret in the clear is no hash
    EXPECT_FALSE(MatchesSaltedHash("s4lt:abc", "qavro")); // digest too short
    // "other:" and 64 digits make 70 characters, so 69 cuts off just the last digit.
    EXPECT_FALSE(MatchesSaltedHash(SaltedHash("other", "qavro").substr(0, 69), "qavro"));
}

TEST(HttpRequest, HeadEndsAtTheFirstEmptyLine) {
    // The result is the offset just past the empty line, where "rest" begins: 14 characters of
    // request line and 4 of line ends. Bare line feeds count as well, which gives 14 + 2 = 16
    // below.
    EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\r\n\r\nrest"), 18u);
    EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\n\n"), 16u);
    EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\r\nCookie: a\r\n\r\n"), 29u);
    // The last header line is complete, but no empty line follows, so the head hasn't ended yet.
    EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\r\nCookie: a\r\n"), 0u);
    EXPECT_EQ(FindHeadEnd("\r\n"), 0u); // a leading empty line is no request
    EXPECT_EQ(FindHeadEnd(""), 0u);
}

TEST(HttpRequest, HeadParsing) {
    HttpRequest r;
    ASSERT_EQ(ParseRequestHead(
                  "GET /a?b=1 HTTP/1.1\r\nCOOKIE:  x=1 \r\nCookie: y=2\r\nX-Empty:\r\n\r\n", r),
              0);
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Path(), "/a");
    EXPECT_EQ(r.Query(), "b=1");
    // Names match in any case, spaces around a value are dropped, and repeated headers are joined
    // with the separator given here.
    EXPECT_EQ(r.Header("cookie", "; "), std::optional<std::string>("x=1; y=2"));
    // A header that is present but empty gives "", unlike a missing one, which gives no value.
    EXPECT_EQ(r.Header("x-empty"), std::optional<std::string>(""));
    EXPECT_EQ(r.Header("authorization"), std::nullopt);

    // A well-formed version other than 1.0 and 1.1 gets 505; a malformed line gets 400. The last
    // head is written as two literals because "\x01b" would be read as the single character 0x1B.
    struct Case {
        const char* head;
        int status;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", 0},
        {"GET / HTTP/1.1\n\n", 0},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/0.9\r\n\r\n", 505},
        {"GET / HTTP/1\r\n\r\n", 400},
        {"GET / http/1.0\r\n\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET / HTTP/1.0 \r\n\r\n", 400},
        {" GET / HTTP/1.0\r\n\r\n", 400},
        {"G(T / HTTP/1.0\r\n\r\n", 400},
        {"GET /a\x01 HTTP/1.0\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nNo colon\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\n: empty name\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nBad Name: x\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nX: a\x01"
         "b\r\n\r\n",
         400},
    };
    for (const Case& c : cases) {
        // A new object for each case, so nothing parsed earlier can carry over.
        HttpRequest request;
        EXPECT_EQ(ParseRequestHead(c.head, request), c.status) << c.head;
    }
}

TEST(HttpRequest, PlayerQuery) {
    // Only eventid is required; the other two default to 0, and unknown names are ignored. The
    // limits are tested at the edge: 2147483647 passes and 2147483648 doesn't fit in 32 bits. An
    // event id or time stamp may be negative, a frame start may not. A repeated eventid is
    // refused, and "%31" isn't decoded to 1.
    struct Case {
        const char* query;
        bool ok;
        int32_t eventId, frameStart;
        int64_t timeStamp;
    } cases[] = {
        {"eventid=5&framestart=12&timestamp=1767225600000", true, 5, 12, 1767225600000},
        {"eventid=5", true, 5, 0, 0},
        {"framestart=3&eventid=-2", true, -2, 3, 0},
        {"eventid=1&timestamp=-1", true, 1, 0, -1},
        {"eventid=1&timestamp=-9223372036854775808", true, 1, 0, INT64_MIN},
        {"eventid=1&other=x&&flag", true, 1, 0, 0},
        {"eventid=2147483647&framestart=2147483647", true, 2147483647, 2147483647, 0},
        {"", false, 0, 0, 0},
        {"framestart=1", false, 0, 0, 0},
        {"eventid=", false, 0, 0, 0},
        {"eventid=1x", false, 0, 0, 0},
        {"eventid=+1", false, 0, 0, 0},
        {"eventid=2147483648", false, 0, 0, 0},
        {"eventid=1&framestart=-1", false, 0, 0, 0},
        {"eventid=1&framestart=2147483648", false, 0, 0, 0},
        {"eventid=1&eventid=1", false, 0, 0, 0},
        {"eventid=1&timestamp=9223372036854775808", false, 0, 0, 0},
        {"eventid=%31", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<PlayerQuery> q = ParsePlayerQuery(c.query);
        ASSERT_EQ(q.has_value(), c.ok) << c.query;
        // For refused queries the zeros in the table are only fillers and aren't compared.
        if (!q)
            continue;
        EXPECT_EQ(q->EventId, c.eventId) << c.query;
        EXPECT_EQ(q->FrameStart, c.frameStart) << c.query;
        EXPECT_EQ(q->TimeStamp, c.timeStamp) << c.query;
    }
}

TEST(Credentials, CookieMatchesOneWholePair) {
    // The hash covers name and value together, so a cookie matches only as the whole pair
    // "sid=abc".
    std::string stored = SaltedHash("x", "sid=abc");
    EXPECT_TRUE(CookieMatches("sid=abc", stored));
    EXPECT_TRUE(CookieMatches("a=1; sid=abc", stored));
    // Spaces around a pair don't count.
    EXPECT_TRUE(CookieMatches(" sid=abc ;a=1", stored));
    EXPECT_FALSE(CookieMatches("sid=abcd", stored));
    EXPECT_FALSE(CookieMatches("xsid=abc", stored));
    // The semicolon splits this into "sid=ab" and "c", and neither matches by itself.
    EXPECT_FALSE(CookieMatches("sid=ab;c", stored));
    EXPECT_FALSE(CookieMatches("", stored));
    EXPECT_FALSE(CookieMatches(";;", stored));
}

} // namespace
} // namespace tolvane::recording
