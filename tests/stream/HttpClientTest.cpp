// HTTP request and response headers, and the multipart part reader, against the scripted fixture
// server on loopback: the exact request bytes, the status line and boundary rules, the part rules,
// refused header texts, and connections that end early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Socket.h"
#include "stream/PartReader.h"
#include "stream/StreamClient.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/MemorySource.h"
#include "tests/stream/MultipartText.h"

namespace tolvane {
namespace {

using test::Bytes;
using test::CloseNow;
using test::FixtureServer;
using test::kOkHeaders;
using test::Script;
using test::SendBytes;
using test::Sized;
using test::Unsized;

struct ClientDeleter {
    void operator()(StreamClient* c) const { DestroyStreamClient(c); }
};
using ClientPtr = std::unique_ptr<StreamClient, ClientDeleter>;

ClientPtr MakeClient(uint16_t port, const std::string& path = "p", const std::string& user = "root",
                     const std::string& password = "qavro", const std::string& cookie = "sid=1") {
    return ClientPtr(CreateStreamClient("127.0.0.1", port, path, user, password, cookie, nullptr));
}

TEST(StreamRequest, SendsExactBytesWithCookieAndAuthorization) {
    struct Case {
        const char* name;
        std::string user, password, cookie, expected;
    } cases[] = {
        {"both credentials", "root", "qavro", "sid=1",
         "GET /ovisto/cgi/player_src.cgi?eventid=5&framestart=0&timestamp=1234567890123 "
         "HTTP/1.0\r\n"
         "Cookie: sid=1\r\nAuthorization: Basic cm9vdDpxYXZybw==\r\n\r\n"},
        {"no password: no authorization", "root", "", "sid=1",
         "GET /ovisto/cgi/player_src.cgi?eventid=5&framestart=0&timestamp=1234567890123 "
         "HTTP/1.0\r\n"
         "Cookie: sid=1\r\n\r\n"},
        {"empty cookie still sent", "", "", "",
         "GET /ovisto/cgi/player_src.cgi?eventid=5&framestart=0&timestamp=1234567890123 "
         "HTTP/1.0\r\n"
         "Cookie: \r\n\r\n"},
    };
    for (const Case& c : cases) {
        FixtureServer server(Script{SendBytes(kOkHeaders), test::StallForever()});
        ClientPtr client =
            MakeClient(server.Port(),
                       "ovisto/cgi/player_src.cgi?eventid=5&framestart=0&timestamp=1234567890123",
                       c.user, c.password, c.cookie);
        ASSERT_TRUE(client) << c.name;
        EXPECT_TRUE(client->Reader->IsConnected && client->Reader->HeadersRead) << c.name;
        EXPECT_EQ(server.Request(0), c.expected) << c.name;
    }
}

TEST(StreamRequest, TextsThatCouldChangeTheRequestAreRefusedBeforeConnecting) {
    FixtureServer server(Script{SendBytes(kOkHeaders)});
    struct Case {
        const char* name;
        std::string host, path, user, password, cookie;
    } cases[] = {
        {"cookie with CR LF", "127.0.0.1", "p", "root", "qavro", "a\r\nX-Injected: 1"},
        {"path with LF", "127.0.0.1", "p HTTP/1.0\nHost: x", "root", "qavro", ""},
        {"user with NUL", "127.0.0.1", "p", std::string("ro\0ot", 5), "qavro", ""},
        {"password with CR", "127.0.0.1", "p", "root", "q\rv", ""},
        {"host with LF", "127.0.0.1\n", "p", "root", "qavro", ""},
    };
    for (const Case& c : cases) {
        StreamClient* client = CreateStreamClient(c.host, server.Port(), c.path, c.user, c.password,
                                                  c.cookie, nullptr);
        EXPECT_EQ(client, nullptr) << c.name;
        DestroyStreamClient(client);
    }
    EXPECT_EQ(server.Connections(), 0);
    // A clean client still works afterwards.
    ClientPtr ok = MakeClient(server.Port());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->Reader->HeadersRead);
    EXPECT_EQ(server.Connections(), 1);
}

TEST(StreamResponse, StatusLineAndBoundaryRules) {
    struct Case {
        const char* name;
        std::string response;
        int status;
        const char* boundaryLine; // expected BoundaryLine on success
    } cases[] = {
        {"HTTP/1.0 200, no space before boundary", kOkHeaders, 0, "--myboundary"},
        {"HTTP/1.1 200, lower-case header, space",
         "HTTP/1.1 200 OK\r\ncontent-type: multipart/x-mixed-replace; boundary=myboundary\r\n\r\n"
         "--myboundary\r\n",
         0, "--myboundary"},
        {"401", "HTTP/1.0 401 Unauthorized\r\n\r\n", 6, nullptr},
        {"404 over HTTP/1.1", "HTTP/1.1 404 Not Found\r\n\r\n", 5, nullptr},
        {"HTTP/2", "HTTP/2 200\r\n\r\n", 5, nullptr},
        {"empty status line", "\r\n\r\n", 5, nullptr},
        {"not multipart", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", 8, nullptr},
        {"multipart without boundary",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n"
         "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
         8, nullptr},
        {"boundary kept with capitals and hyphens",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
         "boundary=My-Frame-Boundary\r\n"
         "\r\n--My-Frame-Boundary\r\n",
         0, "--My-Frame-Boundary"},
        {"quotes around the boundary removed",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"Quoted-B\"\r\n\r\n"
         "--Quoted-B\r\n",
         0, "--Quoted-B"},
        {"boundary lines of another case do not match",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=MyBoundary\r\n\r\n"
         "--myboundary\r\n",
         8, nullptr},
        {"a 300-character header line is read in two pieces",
         "HTTP/1.0 200 OK\r\nX-Long: " + std::string(292, 'a') + "\r\n" +
             kOkHeaders.substr(std::string("HTTP/1.0 200 OK\r\n").size()),
         0, "--myboundary"},
        {"server closes in the middle of the headers", "HTTP/1.0 200 OK\r\nContent-Ty", 8, nullptr},
        {"boundary too long for its field",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" +
             std::string(130, 'b') + "\r\n\r\n--" + std::string(130, 'b') + "\r\n",
         8, nullptr},
    };
    for (const Case& c : cases) {
        FixtureServer server(Script{SendBytes(c.response), CloseNow()});
        ClientPtr client = MakeClient(server.Port());
        ASSERT_TRUE(client) << c.name;
        // Create made one attempt; a second, explicit one on the same client reconnects with a
        // fresh socket and sends the same request again.
        ASSERT_EQ(Connect(*client), kStreamOk) << c.name;
        EXPECT_EQ(RequestStream(*client), c.status) << c.name;
        ASSERT_TRUE(server.WaitForConnections(2, 5000)) << c.name;
        EXPECT_EQ(server.Request(1), server.Request(0)) << c.name;
        if (c.boundaryLine) {
            EXPECT_STREQ(client->Reader->BoundaryLine, c.boundaryLine) << c.name;
            EXPECT_EQ(client->Reader->BoundaryLength, static_cast<int>(strlen(c.boundaryLine)));
            EXPECT_TRUE(client->Reader->HeadersRead) << c.name;
        } else {
            EXPECT_FALSE(client->Reader->HeadersRead) << c.name;
        }
    }
}

TEST(StreamResponse, ServerClosingPrintsTheReceiveMessageAndClearsConnected) {
    FixtureServer server(Script{SendBytes("HTTP/1.0 200 OK\r\nContent-Ty"), CloseNow()});
    testing::internal::CaptureStdout();
    ClientPtr client = MakeClient(server.Port());
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(client);
    EXPECT_EQ(out, "ReceiveBytes received 0 byte");
    EXPECT_EQ(client->Reader->IsConnected, 0);
}

// One part outcome: its status, then for a delivered part its content type and bytes.
struct PartResult {
    int status;
    std::string type;
    std::string body;
};

std::vector<PartResult> ReadParts(StreamClient& client, int count) {
    std::vector<PartResult> results;
    std::vector<char> buffer(kPartStoreSize);
    for (int i = 0; i < count; ++i) {
        char type[kTextFieldSize];
        uint32_t length = 0;
        int status = ReadPartHeader(client, type, &length);
        if (status != kStreamOk) {
            results.push_back({status, "", ""});
            break;
        }
        status = ReadPartBody(client, buffer.data(), kPartStoreSize);
        if (status == kStreamOk) {
            results.push_back({0, type, std::string(buffer.data(), length)});
        } else {
            results.push_back({status, type, ""});
        }
    }
    return results;
}

TEST(PartReader, PartRules) {
    const std::string a = Bytes(1000, ' ');
    const std::string b = Bytes(500, '0');
    const std::string jpegLike = std::string("\xff\xd8\x00 x--myboundary\r\n\0y", 21) + a;
    struct Case {
        const char* name;
        std::string body; // after the response headers and the first boundary line
        std::vector<PartResult> expected;
    } cases[] = {
        {"sized parts",
         Sized(a) + Sized(b, "image/gif"),
         {{0, "image/jpeg", a}, {0, "image/gif", b}}},
        {"Content-Length before Content-Type, with other headers around it",
         "X-Frame: 1\r\nContent-Length: 1000\r\nX-Other: 2\r\nContent-Type: image/jpeg\r\n\r\n" +
             a + "\r\n--myboundary\r\n" + Sized(b),
         {{0, "image/jpeg", a}, {0, "image/jpeg", b}}},
        {"length after a tab, as atoi reads it",
         "Content-Type: image/jpeg\r\nContent-Length:\t500\r\n\r\n" + b + "\r\n--myboundary\r\n",
         {{0, "image/jpeg", b}}},
        {"unsized parts ended by CR LF and by a lone LF",
         Unsized(a) + Unsized(b, "\n"),
         {{0, "image/jpeg", a}, {0, "image/jpeg", b}}},
        {"boundary text inside a body line is part of the body",
         Unsized(jpegLike) + Sized(b),
         {{0, "image/jpeg", jpegLike}, {0, "image/jpeg", b}}},
        {"body that starts with the boundary has length 0",
         "Content-Type: image/jpeg\r\n\r\n--myboundary\r\n" + Sized(b),
         {{0, "image/jpeg", ""}, {0, "image/jpeg", b}}},
        {"another header between type and length",
         "Content-Type: image/jpeg\r\nX-Other: 1\r\nContent-Length: 1000\r\n\r\n" + a,
         {{10, "", ""}}},
        {"a part larger than the buffer is passed over whole",
         Sized(Bytes(131073, 'A')) + Sized(b),
         {{7, "image/jpeg", ""}, {0, "image/jpeg", b}}},
        {"a negative Content-Length is refused and the stream stays in step",
         "Content-Type: image/jpeg\r\nContent-Length: -5\r\n\r\n" + a + "\r\n--myboundary\r\n" +
             Sized(b),
         {{7, "image/jpeg", ""}, {0, "image/jpeg", b}}},
        {"unsized part without its boundary",
         "Content-Type: image/jpeg\r\n\r\n" + Bytes(140000, 'a'),
         {{11, "", ""}}},
        {"no part headers within 16 lines", std::string(20, '\n'), {{9, "", ""}}},
        {"server closes in the middle of the part headers",
         "Content-Type: image/jp",
         {{9, "", ""}}},
    };
    for (const Case& c : cases) {
        FixtureServer server(Script{SendBytes(kOkHeaders + c.body), CloseNow()});
        ClientPtr client = MakeClient(server.Port());
        ASSERT_TRUE(client && client->Reader->HeadersRead) << c.name;
        testing::internal::CaptureStdout();
        std::vector<PartResult> got = ReadParts(*client, static_cast<int>(c.expected.size()));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].status, c.expected[i].status) << c.name << " part " << i;
            EXPECT_EQ(got[i].type, c.expected[i].type) << c.name << " part " << i;
            EXPECT_TRUE(got[i].body == c.expected[i].body)
                << c.name << " part " << i << ": " << got[i].body.size() << " bytes";
        }
        if (c.expected.back().status >= kStreamBadPartType) {
            EXPECT_EQ(client->Reader->IsConnected, 0) << c.name;
        }
    }
}

TEST(PartReader, SizedPartLeavesTheConnectionAfterTheBoundaryAndRefusalKeepsItsBody) {
    const std::string a = Bytes(1000, ' ');
    FixtureServer server(
        Script{SendBytes(kOkHeaders + Sized(a) + "Content-Type: x\r\n\r\n"), CloseNow()});
    ClientPtr client = MakeClient(server.Port());
    ASSERT_TRUE(client);
    char type[kTextFieldSize];
    uint32_t length = 0;
    ASSERT_EQ(ReadPartHeader(*client, type, &length), kStreamOk);
    EXPECT_EQ(length, 1000u);
    EXPECT_STREQ(type, "image/jpeg");
    char tiny[4];
    EXPECT_EQ(ReadPartBody(*client, nullptr, 1000), kStreamNoDestination);
    EXPECT_EQ(ReadPartBody(*client, tiny, 0), kStreamNoDestination);
    EXPECT_EQ(ReadPartHeader(*client, nullptr, &length), kStreamNoDestination);
    std::vector<char> buffer(1000);
    ASSERT_EQ(ReadPartBody(*client, buffer.data(), 1000), kStreamOk);
    EXPECT_EQ(std::string(buffer.data(), 1000), a);
    // The next line is the following part's header line.
    char line[kLineBufferSize];
    EXPECT_EQ(ReceiveLine(*client, line), 15);
    EXPECT_STREQ(line, "Content-Type: x");
}

TEST(PartReader, ServerClosingMidBodyFailsTheBody) {
    FixtureServer server(
        Script{SendBytes(kOkHeaders + "Content-Type: image/jpeg\r\nContent-Length: 1000\r\n\r\n" +
                         Bytes(500, 'a')),
               CloseNow()});
    ClientPtr client = MakeClient(server.Port());
    ASSERT_TRUE(client);
    char type[kTextFieldSize];
    uint32_t length = 0;
    ASSERT_EQ(ReadPartHeader(*client, type, &length), kStreamOk);
    std::vector<char> buffer(kPartStoreSize);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadPartBody(*client, buffer.data(), kPartStoreSize), kStreamConnectFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ReceiveBytes received 0 byte");
    EXPECT_EQ(client->Reader->IsConnected, 0);
}

// Line reading, from memory through the same receive path.
TEST(StreamReceive, LongLinesAreCutAt255Characters) {
    std::string longLine;
    for (int i = 0; i < 300; ++i) {
        longLine.push_back(static_cast<char>('a' + i % 26));
    }
    const std::string text = longLine + "\r\nnext\n\n";
    test::MemorySource source(text.data(), text.size(), 7);
    StreamClient* c = CreateStreamClientOnSource(&source);
    char line[kLineBufferSize];
    EXPECT_EQ(ReceiveLine(*c, line), 256);
    EXPECT_EQ(std::string(line), longLine.substr(0, 255));
    EXPECT_EQ(ReceiveLine(*c, line), 44);
    EXPECT_EQ(std::string(line), longLine.substr(256)); // the 256th character is lost
    EXPECT_EQ(ReceiveLine(*c, line), 4);
    EXPECT_EQ(ReceiveLine(*c, line), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReceiveLine(*c, line), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c->Reader->IsConnected, 0);
    DestroyStreamClient(c);
}

} // namespace
} // namespace tolvane
