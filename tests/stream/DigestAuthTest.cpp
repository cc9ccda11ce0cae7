// Digest authentication: the platform's digests against known values, the challenge parser, and
// the answer to RFC 7616's own examples (section 3.9.1) byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/Challenge.h"
#include "http/DigestAuth.h"
#include "http/Hash.h"

namespace tolvane {
namespace {

// The "abc" values are the standard test vectors of both hashes. With them checked here, a failure
// in the header tests below can be told apart from a broken hash.
TEST(DigestHash, PlatformDigestsGiveTheKnownValues) {
    EXPECT_EQ(HashHex(HashKind::Md5, ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(HashHex(HashKind::Md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(HashHex(HashKind::Sha256, ""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HashHex(HashKind::Sha256, "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes is 15,625 blocks of 64 bytes exactly, so the hash has to run over many
    // blocks and then put its padding into a block of its own, which the three-byte input never
    // needs.
    const std::string million(1000000, 'a');
    EXPECT_EQ(HashHex(HashKind::Sha256, million),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Both buffers start as zeros, so a generator that reported success without writing would
    // leave them equal and fail the comparison. Two real draws of 16 bytes agree with a chance of
    // 1 in 2^128.
    uint8_t a[16] = {}, b[16] = {};
    ASSERT_TRUE(PlatformRandom(a, sizeof a));
    ASSERT_TRUE(PlatformRandom(b, sizeof b));
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 16),
              std::string(reinterpret_cast<char*>(b), 16));
}

// The two challenges differ in nothing but the algorithm. Their qop value is a list inside one
// quoted string, with a blank after its comma, so the parser has to split it and pick auth.
const char kRfcChallengeMd5[] =
    "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
    "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
    "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
const char kRfcChallengeSha256[] =
    "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
    "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
    "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
// A client nonce enters the response hash, so it has to be fixed for the expected responses to be
// reproducible.
const char kRfcClientNonce[] = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
// parse the test therefore goes on with whatever the challenge holds, and the text in the message
// names the cause.
DigestChallenge Parsed(const std::string& text) {
    DigestChallenge c;
    EXPECT_TRUE(ParseDigestChallenge(text.data(), static_cast<int>(text.size()), &c)) << text;
    return c;
}

TEST(DigestAuth, AnswersTheRfcExamplesByteForByte) {
    struct Case {
        const char* challenge;
        const char* expected;
    } cases[] = {
        {kRfcChallengeMd5,
         "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", "
         "algorithm=MD5, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, "
         "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, "
         "response=\"8ca523f5e9506fed4657c9700eebdbec\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""},
        {kRfcChallengeSha256,
         "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", "
         "algorithm=SHA-256, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
         "nc=00000001, cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, "
         "response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""},
    };
    // Each round follows the order a request needs: parse the challenge, advance it with
    // NextDigestRequest, then build the header from it.
    for (const Case& c : cases) {
        DigestChallenge challenge = Parsed(c.challenge);
        // Set before NextDigestRequest, which has to keep a client nonce that is already there. If
        // it drew a new one, the response would differ on every run.
        challenge.ClientNonce = kRfcClientNonce;
        ASSERT_TRUE(NextDigestRequest(&challenge));
        // One call takes the count to 1, which the header shows as eight hexadecimal digits,
        // nc=00000001.
        EXPECT_EQ(challenge.NonceCount, 1u);
        EXPECT_EQ(challenge.ClientNonce, kRfcClientNonce); // chosen once, kept
        // Comparing the whole header also pins what the hash can't show: the order of the fields,
        // the separators, and that algorithm, nc and qop stand without quotes while the other
        // values have them.
        EXPECT_EQ(
            DigestAuthorization(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html"),
            c.expected);
    }
}

// The -sess forms and the answer without qop, with the same example inputs, against values
// computed apart from this code (RFC 7616 section 3.4.2, RFC 2069; Python's hashlib).
TEST(DigestAuth, SessionFormsAndNoQop) {
    // The count is how many requests are made on the challenge before the answer is checked, and
    // the response is the one expected for the last of them. The second row also spells its
    // algorithm in mixed case, which the parser has to accept.
    struct Case {
        const char* name;
        std::string challenge;
        uint32_t count;
        const char* response;
    } cases[] = {
        {"MD5-sess",
         "Digest realm=\"http-auth@example.org\", qop=auth, algorithm=MD5-sess, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\"",
         1, "response=\"e783283f46242139c486a698fec7211d\""},
        {"SHA-256-sess, third request",
         "Digest realm=\"http-auth@example.org\", qop=auth, algorithm=sha-256-SESS, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\"",
         3, "response=\"953fc4a595badf404ad578988d32292b61081ff7101c6322484aab00bdf1ded9\""},
        {"no qop, no algorithm: RFC 2069's MD5",
         "Digest realm=\"http-auth@example.org\", "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\"",
         1, "response=\"7b2cc3b30e75b4777ea31027084363fd\""},
    };
    for (const Case& c : cases) {
        DigestChallenge challenge = Parsed(c.challenge);
        challenge.ClientNonce = kRfcClientNonce;
        // With qop the count is hashed too. A count of 3 gives nc=00000003, so an answer computed
        // for the first or second request would not match the expected response.
        for (uint32_t i = 0; i < c.count; ++i) {
            ASSERT_TRUE(NextDigestRequest(&challenge));
        }
        std::string answer =
            DigestAuthorization(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html");
        // Looking for the response alone is enough here, because the hash depends on the nonce,
        // the credentials, the method and the path. The layout of the header is checked by the
        // test before this one.
        EXPECT_NE(answer.find(c.response), std::string::npos) << c.name << ": " << answer;
    }
}

TEST(DigestAuth, ChallengeParsing) {
    // Realm, nonce and the flags count only in rows marked valid; the rejected rows hold
    // placeholders. The escapes row shows that the parsed realm is stored without its backslashes,
    // as a "b" \c, and that a comma inside quotes belongs to the nonce.
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        const char* realm;
        const char* nonce;
        bool sha256, session, qop, stale, opaque;
    } cases[] = {
        {"unquoted values, no qop, scheme in capitals", "DIGEST realm=cams, nonce=abc", true,
         "cams", "abc", false, false, false, false, false},
        {"escapes in quoted strings", R"(Digest realm="a \"b\" \\c", nonce="n,1", qop="auth")",
         true, "a \"b\" \\c", "n,1", false, false, true, false, false},
        {"stale=TRUE and opaque",
         "Digest realm=\"r\", nonce=\"n\", stale=TRUE, opaque=\"\", algorithm=SHA-256", true, "r",
         "n", true, false, false, true, true},
        {"white space around =", "Digest realm = \"r\" ,nonce= n ,qop = \"auth-int,auth\"", true,
         "r", "n", false, false, true, false, false},
        {"only auth-int offered", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", false, "",
         "", false, false, false, false, false},
        {"an algorithm not known", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256", false,
         "", "", false, false, false, false, false},
        {"no nonce", "Digest realm=\"r\"", false, "", "", false, false, false, false, false},
        {"no closing quote", "Digest realm=\"r, nonce=\"n\"", false, "", "", false, false, false,
         false, false},
        {"Basic", "Basic realm=\"r\"", false, "", "", false, false, false, false, false},
        {"empty", "", false, "", "", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // A new object for each row, so that no field set by one challenge can make the next row
        // pass.
        DigestChallenge d;
        EXPECT_EQ(ParseDigestChallenge(c.text.data(), static_cast<int>(c.text.size()), &d), c.valid)
            << c.name;
        // The return value and the Valid field have to agree, on rejected input as well.
        EXPECT_EQ(d.Valid, c.valid) << c.name;
        if (!c.valid) {
            // Nothing is asked of the other fields after a rejected parse.
            continue;
        }
        EXPECT_EQ(d.Realm, c.realm) << c.name;
        EXPECT_EQ(d.Nonce, c.nonce) << c.name;
        EXPECT_EQ(d.Algorithm == HashKind::Sha256, c.sha256) << c.name;
        EXPECT_EQ(d.Session, c.session) << c.name;
        // A missing qop is valid and leaves this false, a list that contains auth in any place
        // sets it, and a list with auth-int alone makes the whole challenge invalid.
        EXPECT_EQ(d.QopAuth, c.qop) << c.name;
        EXPECT_EQ(d.Stale, c.stale) << c.name;
        EXPECT_EQ(d.HasOpaque, c.opaque) << c.name;
    }
    // Values go back as quoted strings with their escapes.
    DigestChallenge d = Parsed(R"(Digest realm="a \"b\"", nonce="n")");
    NextDigestRequest(&d);
    // The parser removed the realm's escapes, so the answer has to put them back, and the user
    // name us"er gets its backslash here for the first time. An unescaped quote would end the
    // quoted string early.
    EXPECT_NE(DigestAuthorization(d, "us\"er", "pw", "GET", "/p")
                  .find(R"(username="us\"er", realm="a \"b\"", uri="/p")"),
              std::string::npos);
}

// The schemes a WWW-Authenticate value offers, its parameters and quoted commas aside, and where
// its Digest challenge stands.
TEST(ChallengeSchemes, SchemesAreTheTokensThatStartAChallenge) {
    // Each row gives the scheme flags expected together; one value can set several. A row with no
    // digestText expects no Digest extent at all.
    const struct {
        const char* behaviour;
        std::string value;
        bool basic, digest, other;
        std::string digestText; // the Digest challenge's extent, trimmed of ", "
    } cases[] = {
        {"Basic with a realm", " Basic realm=\"cams\"", true, false, false, ""},
        {"a bare scheme", "Basic", true, false, false, ""},
        {"any case", " dIgEsT realm=r, nonce=n", false, true, false, "dIgEsT realm=r, nonce=n"},
        {"parameters are no schemes", " Basic realm=x, charset=UTF-8", true, false, false, ""},
        {"a comma inside quotes is text", " Basic realm=\"a, Digest b\"", true, false, false, ""},
        {"an escaped quote stays inside", " Basic realm=\"a\\\", Digest\"", true, false, false, ""},
        {"two challenges in one value", " Basic realm=\"a\", Digest realm=\"b\", nonce=\"n\"", true,
         true, false, "Digest realm=\"b\", nonce=\"n\""},
        {"Digest first, then Basic", " Digest realm=r, nonce=n, Basic realm=r", true, true, false,
         "Digest realm=r, nonce=n"},
        {"a token68 scheme", " Negotiate abc==", false, false, true, ""},
        {"schemes alone, comma separated", " NTLM, Basic", true, false, true, ""},
        {"empty elements are passed over", " , ,Basic,,", true, false, false, ""},
        {"nothing", "", false, false, false, ""},
        {"blanks", "   ", false, false, false, ""},
        {"a parameter alone names no scheme", " realm=x", false, false, false, ""},
        {"a separator where a scheme should be ends the reading", " (Basic)", false, false, false,
         ""},
        {"an unclosed quote runs to the end", " Basic realm=\"a, Digest", true, false, false, ""},
    };
    for (const auto& c : cases) {
        OfferedSchemes offered;
        std::vector<ChallengeExtent> digests;
        ReadChallengeSchemes(c.value.data(), static_cast<int>(c.value.size()), &offered, &digests);
        EXPECT_EQ(offered.Basic, c.basic) << c.behaviour;
        EXPECT_EQ(offered.Digest, c.digest) << c.behaviour;
        EXPECT_EQ(offered.Other, c.other) << c.behaviour;
        // ASSERT, since the code below reads the first extent. A wrong count ends the whole test,
        // so the rows after it are not run.
        ASSERT_EQ(digests.size(), c.digestText.empty() ? 0u : 1u) << c.behaviour;
        if (!digests.empty()) {
            // An extent is a pair of offsets into the value, with the end exclusive. In " Digest
            // realm=r, nonce=n, Basic realm=r" the challenge starts at 1, after the blank, and its
            // text without the separator ends at 24.
            std::string text =
                c.value.substr(static_cast<size_t>(digests[0].start),
                               static_cast<size_t>(digests[0].end - digests[0].start));
            // Only the tail is trimmed, so an extent may run on over the separator before the next
            // scheme, but its start has to be exact.
            while (!text.empty() && (text.back() == ' ' || text.back() == ',')) {
                text.pop_back();
            }
            EXPECT_EQ(text, c.digestText) << c.behaviour;
        }
    }
}

} // namespace
} // namespace tolvane
