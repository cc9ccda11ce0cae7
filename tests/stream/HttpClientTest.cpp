// HTTP request and response headers, and the multipart part reader, against the scripted fixture
// server on loopback: the exact request bytes, the status line and boundary rules, the part rules,
// refused header texts, and connections that end early.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/Socket.h"
#include "http/ClientMemory.h"
#include "http/Hash.h"
#include "http/PartReader.h"
#include "http/RequestRules.h"
#include "http/StreamClient.h"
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

using ClientPtr = std::unique_ptr<StreamClient>;

// The defaults hold a user and a password, so a 401 that offers a usable scheme gets answered
// inside this call; tests that need it left alone pass an empty password. Creation also makes the
// first connection attempt, which is why servers are scripted before the client exists.
ClientPtr MakeClient(uint16_t port, const std::string& path = "p", const std::string& user = "root",
                     const std::string& password = "qavro", const std::string& cookie = "sid=1") {
    return CreateStreamClient("127.0.0.1", port, path, user, password, cookie, nullptr);
}

// Compares the whole request, so an added line, another order or a changed line end fails. The
// path is given without its leading slash and must be sent with one.
TEST(StreamRequest, SendsExactBytesWithHostCookieAndAuthorization) {
    const std::string requestLine =
        "GET /ovisto/cgi/player_src.cgi?eventid=5&framestart=0&timestamp=1234567890123 "
        "HTTP/1.0\r\n";
    struct Case {
        const char* name;
        std::string user, password, cookie, headers; // headers after the Host line
    } cases[] = {
        {"credentials held, but no Authorization before a server asks", "root", "qavro", "sid=1",
         "Cookie: sid=1\r\n\r\n"},
        {"no password: no authorization", "root", "", "sid=1", "Cookie: sid=1\r\n\r\n"},
        {"empty cookie still sent", "", "", "", "Cookie: \r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A server for each row keeps Request(0) that row's own. Its port is known only now, so
        // the expected Host line is put together from Port(), and the stall after the head keeps
        // the connection open while the flags are checked.
        FixtureServer server(Script{SendBytes(kOkHeaders), test::StallForever()});
        ClientPtr client =
            MakeClient(server.Port(),
                       "ovisto/cgi/player_src.cgi?eventid=5&framestart=0&timestamp=1234567890123",
                       c.user, c.password, c.cookie);
        ASSERT_TRUE(client) << c.name;
        EXPECT_TRUE(client->Reader->IsConnected && client->Reader->HeadersRead) << c.name;
        EXPECT_EQ(server.Request(0), requestLine + "Host: 127.0.0.1:" +
                                         std::to_string(server.Port()) + "\r\n" + c.headers)
            << c.name;
    }
}

// Port 80 is left out of the Host line, while the other ports tested are written, 554 included. An
// IPv6 host gets brackets, without which its own colons would run into the one before the port.
TEST(StreamRequest, HostLineNamesTheServerAndAPortOtherThan80) {
    struct Case {
        const char* host;
        uint16_t port;
        const char* expected;
    } cases[] = {
        {"recorder.example", 8080, "Host: recorder.example:8080\r\n"},
        {"recorder.example", 80, "Host: recorder.example\r\n"},
        {"192.168.1.20", 80, "Host: 192.168.1.20\r\n"},
        {"192.168.1.20", 554, "Host: 192.168.1.20:554\r\n"},
        {"fe80::1", 8080, "Host: [fe80::1]:8080\r\n"},
        {"::1", 80, "Host: [::1]\r\n"},
    };
    auto reader = std::make_unique<StreamReader>();
    for (const Case& c : cases) {
        reader->HostText = c.host;
        reader->PortNumber = c.port;
        EXPECT_EQ(HostLine(*reader), c.expected) << c.host << ":" << c.port;
    }
    // The port as connected to.
    const uint16_t refused = FixtureServer::RefusedPort();
    // Creation returns a client even though the connection is refused, and the port it was given
    // is in the reader by then. A null result is for texts and ports that are not accepted, as the
    // next test checks.
    ClientPtr client(CreateStreamClient("127.0.0.1", refused, "p", "", "", "", nullptr));
    ASSERT_TRUE(client);
    EXPECT_EQ(HostLine(*client->Reader), "Host: 127.0.0.1:" + std::to_string(refused) + "\r\n");
}

// Each row spoils one argument while the rest stay usable, so a null client can be put down to
// that argument alone. The server listens throughout, so a row that slipped through to it would
// show up as a connection.
TEST(StreamRequest, RequestsThatCouldChangeOnTheWayAreRefusedBeforeConnecting) {
    FixtureServer server(Script{SendBytes(kOkHeaders)});
    const int32_t port = server.Port();
    // The std::string fields keep a NUL in place: built with length 5, the user holds all five
    // bytes, where a plain literal would end at "ro". The cookie limit is met from both sides: 2 +
    // (kMaxCookieBytes - 1) is one byte over, and further down 3 + (kMaxCookieBytes - 3) is
    // exactly the limit.
    struct Case {
        const char* name;
        std::string host;
        // Wide enough for the rows outside the port range: cut to 16 bits, port + 65536 would be
        // the server's own port again and the attempt would go through.
        int32_t port;
        std::string path, user, password, cookie;
    } cases[] = {
        {"cookie with CR LF", "127.0.0.1", port, "p", "root", "qavro", "a\r\nX-Injected: 1"},
        {"path with LF", "127.0.0.1", port, "p HTTP/1.0\nHost: x", "root", "qavro", ""},
        {"user with NUL", "127.0.0.1", port, "p", std::string("ro\0ot", 5), "qavro", ""},
        {"password with CR", "127.0.0.1", port, "p", "root", "q\rv", ""},
        {"host with LF", "127.0.0.1\n", port, "p", "root", "qavro", ""},
        {"cookie with a vertical tab", "127.0.0.1", port, "p", "root", "qavro", "a\vb"},
        {"cookie with an escape", "127.0.0.1", port, "p", "root", "qavro", "a\x1b[2Jb"},
        {"cookie with DEL", "127.0.0.1", port, "p", "root", "qavro", "a\x7f"},
        {"password with a form feed", "127.0.0.1", port, "p", "root", "q\fv", ""},
        {"path with a backspace", "127.0.0.1", port, "p\b", "root", "qavro", ""},
        {"cookie one byte over 8 KB", "127.0.0.1", port, "p", "root", "qavro",
         "s=" + std::string(kMaxCookieBytes - 1, 'a')},
        {"port 0", "127.0.0.1", 0, "p", "root", "qavro", ""},
        {"port 65536 + the server's (not taken modulo 65536)", "127.0.0.1", port + 65536, "p",
         "root", "qavro", ""},
        {"a negative port", "127.0.0.1", -1, "p", "root", "qavro", ""},
        {"the loopback as a bare decimal", "2130706433", port, "p", "root", "qavro", ""},
        {"the loopback in hex", "0x7f000001", port, "p", "root", "qavro", ""},
        {"the loopback in octal", "0177.0.0.1", port, "p", "root", "qavro", ""},
        {"the loopback in two parts", "127.1", port, "p", "root", "qavro", ""},
        {"no host", "", port, "p", "root", "qavro", ""},
    };
    for (const Case& c : cases) {
        auto client =
            CreateStreamClient(c.host, c.port, c.path, c.user, c.password, c.cookie, nullptr);
        EXPECT_EQ(client, nullptr) << c.name;
    }
    EXPECT_EQ(server.Connections(), 0);
    // A clean client still works afterwards; a tab and a cookie of exactly 8 KB go as they are.
    const std::string cookie = "s=\t" + std::string(kMaxCookieBytes - 3, 'a');
    ClientPtr ok = MakeClient(server.Port(), "p", "root", "qavro", cookie);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->Reader->HeadersRead);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_NE(server.Request(0).find("\r\nCookie: " + cookie + "\r\n"), std::string::npos);
}

const std::string kStatus = "HTTP/1.0 200 OK\r\n";
// Runs from the Content-Type header past the empty line to the first boundary line, so a row puts
// a status line, and more headers if it needs them, straight in front of it.
const std::string kMultipartHead =
    "Content-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n--myboundary\r\n";

// n header lines of a hardened site before the ones the client looks for.
std::string ExtraHeaders(int n) {
    // With n = 100 the text is 10 lines of 21 bytes and 90 of 23, 2280 bytes in all. That is far
    // under 16 KB, so the row with 101 header lines is refused for their number and not for their
    // size.
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "X-Header-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    }
    return text;
}

// Each row's response is read twice on one client, first inside creation and then by the explicit
// request, and the second result is compared. State left over from the first read would show in
// the status or in the boundary.
TEST(StreamResponse, StatusLineAndBoundaryRules) {
    struct Case {
        const char* name;
        // The long-line row pads after "X-Pad: ", 7 characters, so that the line buffer is full
        // exactly where "Content-Type: image/jpeg" begins. A reader that took the rest of the line
        // for a new one would see that type and refuse the response; the row expects 0 instead.
        std::string response;
        // By the rows below, 0 is success, 6 a 401, 5 another status line that is not accepted,
        // and 8 a head or first boundary line that is not accepted after a good status line.
        int status;
        // Holds the two leading hyphens as well: boundary=myboundary is kept as "--myboundary". A
        // null pointer marks a row that must fail and picks the branch at the end of the loop.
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
        {"status 2001 is no 200", "HTTP/1.0 2001 OK\r\n" + kMultipartHead, 5, nullptr},
        {"status 4010 is no 401", "HTTP/1.1 4010\r\n\r\n", 5, nullptr},
        {"a status of two digits", "HTTP/1.0 20 OK\r\n" + kMultipartHead, 5, nullptr},
        {"a status with a letter", "HTTP/1.0 20x OK\r\n" + kMultipartHead, 5, nullptr},
        {"a status followed by a tab", "HTTP/1.0 200\tOK\r\n" + kMultipartHead, 5, nullptr},
        {"status 200 at the line's end", "HTTP/1.0 200\r\n" + kMultipartHead, 0, "--myboundary"},
        {"status 401 at the line's end", "HTTP/1.0 401\r\n\r\n", 6, nullptr},
        {"lines ended by a lone CR keep the byte after it",
         "HTTP/1.0 200 OK\rContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\r"
         "--myboundary\r\n",
         0, "--myboundary"},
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
        {"a header line longer than the line buffer is read to its end and ignored",
         "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(kHeadLineSize - 1 - 7, 'a') +
             "Content-Type: image/jpeg\r\n" + kMultipartHead,
         0, "--myboundary"},
        {"Content-Type after 16 other header lines", kStatus + ExtraHeaders(16) + kMultipartHead, 0,
         "--myboundary"},
        {"Content-Type as the 100th header line", kStatus + ExtraHeaders(99) + kMultipartHead, 0,
         "--myboundary"},
        {"101 header lines are refused", kStatus + ExtraHeaders(100) + kMultipartHead, 8, nullptr},
        {"a head over 16 KB is refused",
         kStatus + "X-Big: " + std::string(kHeadByteLimit, 'b') + "\r\n" + kMultipartHead, 8,
         nullptr},
        {"octet-stream: the first body line is the boundary",
         kStatus + "Content-Type: application/octet-stream\r\n\r\n--ffmpeg\r\n", 0, "--ffmpeg"},
        {"no Content-Type: empty lines, then the boundary (padding dropped)",
         kStatus + "Server: x\r\n\r\n\r\n\r\n--7b3cc56e5f51db803f790dad720ed50a \t\r\n", 0,
         "--7b3cc56e5f51db803f790dad720ed50a"},
        {"octet-stream whose body is no multipart",
         kStatus + "Content-Type: application/octet-stream\r\n\r\n\xff\xd8\xff\xe0\r\n", 8,
         nullptr},
        {"octet-stream with only dashes",
         kStatus + "Content-Type: application/octet-stream\r\n\r\n--\r\n", 8, nullptr},
        {"another type after the whole head is still refused",
         kStatus + ExtraHeaders(20) + "Content-Type: text/html\r\n\r\n--myboundary\r\n", 8,
         nullptr},
        {"head that ends at the close", kStatus + ExtraHeaders(3), 8, nullptr},
        {"server closes in the middle of the headers", "HTTP/1.0 200 OK\r\nContent-Ty", 8, nullptr},
        {"boundary too long for its field",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" +
             std::string(130, 'b') + "\r\n\r\n--" + std::string(130, 'b') + "\r\n",
         8, nullptr},
    };
    for (const Case& c : cases) {
        FixtureServer server(Script{SendBytes(c.response), CloseNow()});
        // Without credentials: a 401 is not answered, so each attempt is one request.
        ClientPtr client = MakeClient(server.Port(), "p", "", "");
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

// A receive that fails with a system error, as a reset connection does.
class FailingSource : public ReceiveSource {
public:
    int Receive(char*, int, int* error) override {
        *error = 10054;
        return kNetFailed;
    }
};

// The control writes nothing on its host's standard output or error: not when the server
// closes, not when a receive fails.
TEST(StreamResponse, ServerClosingOrFailingClearsConnectedAndPrintsNothing) {
    FixtureServer server(Script{SendBytes("HTTP/1.0 200 OK\r\nContent-Ty"), CloseNow()});
    // Capturing starts before MakeClient because creation already reads the cut-off head. Both
    // captures are fetched before the first assertion: gtest reports failures on standard output,
    // and an ASSERT that returned early would leave the capture running into the next test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ClientPtr client = MakeClient(server.Port());
    FailingSource failing;
    auto failed = CreateStreamClientOnSource(&failing);
    const int status = failed ? ReadStatusLine(*failed) : 0;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(client);
    ASSERT_TRUE(failed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(client->Reader->IsConnected, 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(failed->Reader->IsConnected, 0);
}

// One part outcome: its status, then for a delivered part its content type and bytes.
struct PartResult {
    int status;
    std::string type;
    std::string body;
};

// The default room given to ReadPartBody, 128 KiB. The row in PartRules with a part of 131073
// bytes is one byte too large for it.
constexpr uint32_t kBufferSize = 131072;

// Reads up to count parts, with a header call and a body call for each. A failed header call ends
// the loop, so the result can be shorter than count, except for kStreamPartTooLarge, after which
// the next part is tried. A failed body call is recorded and the loop goes on. The type tells the
// two apart: it is empty when the header call failed and kept when the body call did.
std::vector<PartResult> ReadParts(StreamClient& client, int count,
                                  uint32_t capacity = kBufferSize) {
    std::vector<PartResult> results;
    std::vector<char> buffer(capacity);
    for (int i = 0; i < count; ++i) {
        char type[kTextFieldSize];
        uint32_t length = 0;
        int status = ReadPartHeader(client, type, &length);
        if (status == kStreamPartTooLarge) {
            results.push_back({status, "", ""}); // passed over; the next part follows
            continue;
        }
        if (status != kStreamOk) {
            results.push_back({status, "", ""});
            break;
        }
        // The length is not passed on: the client keeps it from the header call, so the two calls
        // belong together in this order. capacity is only the room in the buffer, and the length
        // from the header says how many bytes to keep.
        status = ReadPartBody(client, buffer.data(), capacity);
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
    // The explicit 21 keeps the two NUL bytes: 5 bytes, the 12 of "--myboundary", CR LF, NUL and
    // y. As the boundary text comes after other bytes on its line, it must not end the part.
    const std::string jpegLike = std::string("\xff\xd8\x00 x--myboundary\r\n\0y", 21) + a;
    // 2 + 998 bytes make the 1000 that the lone-CR row announces. If the reader swallowed the byte
    // after the empty line's CR, the 0xff at the front would be missing.
    const std::string jpegStart = "\xff\xd8" + Bytes(998, 'z');
    // A Content-Length that does not hold up is dropped and the part is measured by its boundary
    // line instead, so those rows still expect the whole 1000 bytes. 4294967301 is 2^32 + 5 and
    // would be 5 in 32 bits; 2147483648 is one more than a signed 32-bit integer holds.
    struct Case {
        const char* name;
        std::string body; // after the response headers and the first boundary line
        // Its size is also the number of parts asked for. In these rows 7 is a part too large for
        // the buffer, 9 missing or cut-off part headers, 10 a header between type and length, and
        // 11 a boundary that was not found.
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
        {"a negative Content-Length is not trusted: the part runs to its boundary",
         "Content-Type: image/jpeg\r\nContent-Length: -5\r\n\r\n" + a + "\r\n--myboundary\r\n" +
             Sized(b),
         {{0, "image/jpeg", a}, {0, "image/jpeg", b}}},
        {"a Content-Length of 2^31 is not trusted either, before the content type too",
         "Content-Length: 2147483648\r\nContent-Type: image/jpeg\r\n\r\n" + a +
             "\r\n--myboundary\r\n" + Sized(b),
         {{0, "image/jpeg", a}, {0, "image/jpeg", b}}},
        {"a Content-Length of 2^32 + 5 does not wrap to 5",
         "Content-Type: image/jpeg\r\nContent-Length: 4294967301\r\n\r\n" + a +
             "\r\n--myboundary\r\n" + Sized(b),
         {{0, "image/jpeg", a}, {0, "image/jpeg", b}}},
        {"a Content-Length of 12abc is not read as 12",
         "Content-Type: image/jpeg\r\nContent-Length: 12abc\r\n\r\n" + a + "\r\n--myboundary\r\n" +
             Sized(b),
         {{0, "image/jpeg", a}, {0, "image/jpeg", b}}},
        {"unsized part without its boundary",
         "Content-Type: image/jpeg\r\n\r\n" + Bytes(140000, 'a'),
         {{11, "", ""}}},
        {"a lone CR ends the part's header lines and its empty line; the body keeps its first byte",
         "Content-Type: image/jpeg\rContent-Length: 1000\r\r" + jpegStart + "\r\n--myboundary\r\n" +
             Sized(b),
         {{0, "image/jpeg", jpegStart}, {0, "image/jpeg", b}}},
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
        // Compared by order: a last status from kStreamBadPartType up must have dropped the
        // connection, so the number given to a new status decides whether this check covers it.
        // Rows that end in a delivered part are not checked.
        if (c.expected.back().status >= kStreamBadPartType) {
            EXPECT_EQ(client->Reader->IsConnected, 0) << c.name;
        }
    }
}

// Frames of today's cameras: parts up to 16 MiB are delivered, sized or not; a part one byte
// longer is passed over whole and the next part is read.
TEST(PartReader, PartsUpTo16MiBPlayAndLongerOnesAreSkippedInStep) {
    // The small part follows the large one in the five rows after the first. It comes out right
    // only if the reader stopped at the exact end of the large part, whether that was delivered or
    // passed over.
    const std::string b = Bytes(500, '0');
    const std::string mb = Bytes(1 << 20, 'm');
    const std::string cap = Bytes(kMaxPartSize, 'c');
    const std::string over = Bytes(kMaxPartSize + 1, 'o');
    struct Case {
        const char* name;
        std::string body;
        std::vector<PartResult> expected;
    } cases[] = {
        {"unsized 1 MB parts",
         Unsized(mb) + Unsized(mb, "\n"),
         {{0, "image/jpeg", mb}, {0, "image/jpeg", mb}}},
        {"a sized part of exactly 16 MiB",
         Sized(cap) + Sized(b),
         {{0, "image/jpeg", cap}, {0, "image/jpeg", b}}},
        {"an unsized part of exactly 16 MiB",
         Unsized(cap) + Sized(b),
         {{0, "image/jpeg", cap}, {0, "image/jpeg", b}}},
        {"a sized part of 16 MiB + 1",
         Sized(over) + Sized(b),
         {{7, "image/jpeg", ""}, {0, "image/jpeg", b}}},
        {"an unsized part of 16 MiB + 1",
         Unsized(over) + Sized(b),
         {{7, "", ""}, {0, "image/jpeg", b}}},
        {"a Content-Length that is not trusted on a part of 16 MiB + 1",
         "Content-Type: image/jpeg\r\nContent-Length: -1\r\n\r\n" + over + "\r\n--myboundary\r\n" +
             Sized(b),
         {{7, "", ""}, {0, "image/jpeg", b}}},
    };
    for (const Case& c : cases) {
        FixtureServer server(Script{SendBytes(kOkHeaders + c.body), CloseNow()});
        ClientPtr client = MakeClient(server.Port());
        ASSERT_TRUE(client && client->Reader->HeadersRead) << c.name;
        // The capacity is raised to kMaxPartSize because the default of 131072 bytes has no room
        // for the 1 MB and 16 MiB parts, and the limit on part size would then not be what is
        // tested.
        std::vector<PartResult> got =
            ReadParts(*client, static_cast<int>(c.expected.size()), kMaxPartSize);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].status, c.expected[i].status) << c.name << " part " << i;
            EXPECT_TRUE(got[i].body == c.expected[i].body)
                << c.name << " part " << i << ": " << got[i].body.size() << " bytes";
        }
        // Passing over a part is no failure of the connection, and the server's close behind the
        // last part has not been read yet, so the flag is still 1. In the size limit below, 2 is
        // the CR LF before the boundary line and 12 the length of "--myboundary".
        EXPECT_EQ(client->Reader->IsConnected, 1) << c.name;
        // The store never holds more than the largest part and its boundary line.
        EXPECT_LE(client->Reader->PartData.size(), kMaxPartSize + 2 + 12) << c.name;
    }
}

TEST(PartReader, SizedPartLeavesTheConnectionAtItsBoundaryAndRefusalKeepsItsBody) {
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
    // Three calls that must be refused without side effects: no destination, no room, and no place
    // for the type. If one of them took bytes or dropped the pending length, the full read of 1000
    // bytes after them would fail or return other data.
    EXPECT_EQ(ReadPartBody(*client, nullptr, 1000), kStreamNoDestination);
    EXPECT_EQ(ReadPartBody(*client, tiny, 0), kStreamNoDestination);
    EXPECT_EQ(ReadPartHeader(*client, nullptr, &length), kStreamNoDestination);
    std::vector<char> buffer(1000);
    ASSERT_EQ(ReadPartBody(*client, buffer.data(), 1000), kStreamOk);
    EXPECT_EQ(std::string(buffer.data(), 1000), a);
    // The part is complete at its length: the boundary line after it is still on the
    // connection, and then the following part's header line.
    char line[kLineBufferSize];
    // ReceiveLine returns the length without the line end. The 0 is the CR LF that follows the
    // body, 12 the boundary line and 15 the header line of the part after it.
    EXPECT_EQ(ReceiveLine(*client, line), 0);
    EXPECT_EQ(ReceiveLine(*client, line), 12);
    EXPECT_STREQ(line, "--myboundary");
    EXPECT_EQ(ReceiveLine(*client, line), 15);
    EXPECT_STREQ(line, "Content-Type: x");
}

TEST(PartReader, ServerClosingMidBodyFailsTheBody) {
    // The header promises 1000 bytes and 500 arrive before the close. The header call succeeds, as
    // its lines are complete; the body call has to fail rather than hand out a short part.
    FixtureServer server(
        Script{SendBytes(kOkHeaders + "Content-Type: image/jpeg\r\nContent-Length: 1000\r\n\r\n" +
                         Bytes(500, 'a')),
               CloseNow()});
    ClientPtr client = MakeClient(server.Port());
    ASSERT_TRUE(client);
    char type[kTextFieldSize];
    uint32_t length = 0;
    ASSERT_EQ(ReadPartHeader(*client, type, &length), kStreamOk);
    std::vector<char> buffer(kBufferSize);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadPartBody(*client, buffer.data(), kBufferSize), kStreamConnectFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(client->Reader->IsConnected, 0);
}

// Line reading, from memory through the same receive path.
TEST(StreamReceive, ALoneCrEndsALineAndKeepsTheNextByte) {
    // "abc" ends at a lone CR, "def" at CR LF, the next CR gives an empty line, "xyz" ends at LF,
    // and of "\r\r\n" the first CR ends one empty line and the CR LF another. "end" is left for
    // the call after the loop.
    const std::string text = "abc\rdef\r\n\rxyz\n\r\r\nend\r\n";
    // Runs of 1 part each CR from its LF, so the reader meets a CR before it knows what follows;
    // 512 is more than the 22 bytes of text.
    for (int chunk : {1, 3, 512}) {
        test::MemorySource source(text.data(), text.size(), chunk);
        auto c = CreateStreamClientOnSource(&source);
        char line[kLineBufferSize];
        for (const char* expected : {"abc", "def", "", "xyz", "", ""}) {
            ASSERT_EQ(ReceiveLine(*c, line), static_cast<int>(std::strlen(expected))) << chunk;
            EXPECT_STREQ(line, expected) << chunk;
        }
        // A line end of its own, as after a part's body: the byte after a lone CR stays.
        EXPECT_EQ(ReceiveLine(*c, line), 3);
        EXPECT_STREQ(line, "end");
    }
    // With one byte a run, the X has not arrived when SkipLineEnd sees the CR. It has to be
    // fetched to rule out an LF and then kept for ReceiveBytes.
    const std::string body = "\rX\r\nY\nZ";
    test::MemorySource source(body.data(), body.size(), 1);
    auto c = CreateStreamClientOnSource(&source);
    char byte = 0;
    EXPECT_EQ(SkipLineEnd(*c), 0);
    EXPECT_EQ(ReceiveBytes(*c, &byte, 1), 1);
    EXPECT_EQ(byte, 'X');
    EXPECT_EQ(SkipLineEnd(*c), 0);
    EXPECT_EQ(ReceiveBytes(*c, &byte, 1), 1);
    EXPECT_EQ(byte, 'Y');
    EXPECT_EQ(SkipLineEnd(*c), 0);
    EXPECT_EQ(ReceiveBytes(*c, &byte, 1), 1);
    EXPECT_EQ(byte, 'Z');
}

TEST(StreamReceive, LongLinesAreCutAt255Characters) {
    std::string longLine;
    for (int i = 0; i < 300; ++i) {
        longLine.push_back(static_cast<char>('a' + i % 26));
    }
    const std::string text = longLine + "\r\nnext\n\n";
    test::MemorySource source(text.data(), text.size(), 7);
    auto c = CreateStreamClientOnSource(&source);
    char line[kLineBufferSize];
    // The result counts the character that did not fit: 255 are stored, the 256th is dropped and
    // 256 is returned. The next call goes on in the same line and gets the other 300 - 256 = 44 as
    // a line of its own, unlike the head reader, which ignores the rest of an overlong header
    // line.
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
}

// Chunked responses: the chunks are decoded below the part reader, so a chunk may end anywhere.
std::string Hex(size_t n) {
    // Room for the at most 16 hex digits of a 64-bit size and the closing zero. The digits are
    // lower case, without a prefix: 32768 becomes "8000".
    char text[20];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

// Frames data as one chunk: "abc" becomes "3\r\nabc\r\n". data must not be empty, as "0\r\n\r\n"
// would be the last chunk and end the body; the extension goes between the size and its line end.
std::string Chunk(const std::string& data, const std::string& extension = "") {
    return Hex(data.size()) + extension + "\r\n" + data + "\r\n";
}

// Stops at the empty line, unlike kMultipartHead: what follows is inside the chunks, so the first
// chunk has to begin with the boundary line.
const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

// Reads the head from memory, then the parts; prints of the receive are kept in *printed.
std::vector<PartResult> PartsFromMemory(const std::string& response, int runSize, int count,
                                        int* headStatus, std::string* printed) {
    test::MemorySource source(response.data(), response.size(), runSize);
    auto client = CreateStreamClientOnSource(&source);
    testing::internal::CaptureStdout();
    std::vector<PartResult> parts;
    *headStatus = ReadStatusLine(*client) == 0 && ReadResponseHeaders(*client) == 0 ? 0 : -1;
    if (*headStatus == 0) {
        // The two head readers are called directly here, not through RequestStream, so the flag is
        // set by hand to bring the client to the state it has after a successful request.
        client->Reader->HeadersRead = 1;
        parts = ReadParts(*client, count);
        // ReadParts returns at least one result when count is at least 1, which back() depends on.
        // A last part that was delivered leaves the connection open; a failed one must close it.
        EXPECT_EQ(client->Reader->IsConnected, parts.back().status == 0 ? 1 : 0);
    }
    *printed = testing::internal::GetCapturedStdout();
    return parts;
}

// Tries each cut inside the body, so the chunk framing falls in turn between the bytes of the
// boundary lines, part headers, separators and frames. Sized and unsized parts are mixed because
// one is read by count and the other by searching for the boundary.
TEST(ChunkedResponse, AChunkBoundaryAnywhereInPartHeadsBodiesAndSeparatorsGivesTheSameParts) {
    const std::string a = Bytes(40, 'a'), b = Bytes(30, 'b'), c = Bytes(20, 'c');
    const std::string body = "--myboundary\r\n" + Sized(a) + Unsized(b) + Sized(c, "image/gif");
    const std::vector<PartResult> expected = {{0, "image/jpeg", a},
                                              {0, "image/jpeg", b},
                                              {0, "image/gif", c},
                                              {kStreamBadPartType, "", ""}};
    // From 1 to size - 1, so neither half is empty: Chunk of an empty string would write the last
    // chunk and end the body early.
    for (size_t split = 1; split < body.size(); ++split) {
        // Two chunks cut at `split`, the second with an extension, then the last chunk with a
        // trailer: after it the body has ended and the next part read fails quietly.
        const std::string response = kChunkedHead + Chunk(body.substr(0, split)) +
                                     Chunk(body.substr(split), ";ext=\"1\"") +
                                     "0\r\nX-Trailer: t\r\n\r\n";
        for (int runSize : {5, 512}) {
            int headStatus = -1;
            std::string printed;
            std::vector<PartResult> got =
                PartsFromMemory(response, runSize, 4, &headStatus, &printed);
            ASSERT_EQ(headStatus, 0) << "split " << split;
            ASSERT_EQ(got.size(), expected.size()) << "split " << split << ", runs " << runSize;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].status, expected[i].status) << "split " << split << " part " << i;
                EXPECT_EQ(got[i].type, expected[i].type) << "split " << split << " part " << i;
                EXPECT_EQ(got[i].body, expected[i].body) << "split " << split << " part " << i;
            }
            EXPECT_EQ(printed, "") << "split " << split;
        }
    }
}

TEST(ChunkedResponse, HeaderOrderAndTheEndOfTheChunks) {
    const std::string a = Bytes(300, 'a');
    const std::string parts = "--myboundary\r\n" + Sized(a) + Sized(a);
    struct Case {
        const char* name;
        // Where the chunks go wrong decides the failure. A size such as "zz" between two parts is
        // met while the next part's header is read; in the last row the first chunk stops 100
        // bytes into a part whose body alone has 300, so the "-1" is met while the body is read.
        // Sixteen f digits are 2^64 - 1, the largest 64-bit value, and must not be taken as a
        // usable size.
        std::string response;
        int delivered;       // parts read before the first failure
        int failure;         // the status of that failure
        const char* printed; // what the receive printed
    } cases[] = {
        {"Transfer-Encoding before Content-Type",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\nContent-Type: "
         "multipart/x-mixed-replace;boundary=myboundary\r\n\r\n" +
             Chunk(parts) + "0\r\n\r\n",
         2, kStreamBadPartType, ""},
        {"identity, then chunked: the chunks are decoded",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n"
         "Transfer-Encoding: identity, chunked\r\n\r\n" +
             Chunk(parts) + "0\r\n\r\n",
         2, kStreamBadPartType, ""},
        {"missing last chunk: the close ends it", kChunkedHead + Chunk(parts), 2,
         kStreamBadPartType, ""},
        {"malformed chunk size after a part ends the connection quietly",
         kChunkedHead + Chunk("--myboundary\r\n" + Sized(a)) + "zz\r\n" + Chunk(Sized(a)), 1,
         kStreamBadPartType, ""},
        {"chunk size ffffffffffffffff ends the connection quietly",
         kChunkedHead + Chunk("--myboundary\r\n" + Sized(a)) + "ffffffffffffffff\r\n" + Sized(a), 1,
         kStreamBadPartType, ""},
        {"malformed chunk inside a body fails the body",
         kChunkedHead + Chunk("--myboundary\r\n" + Sized(a).substr(0, 100)) + "-1\r\n", 0,
         kStreamConnectFailed, ""},
    };
    for (const Case& c : cases) {
        int headStatus = -1;
        std::string printed;
        std::vector<PartResult> got = PartsFromMemory(c.response, 64, 3, &headStatus, &printed);
        ASSERT_EQ(headStatus, 0) << c.name;
        // More than delivered, not exactly one more: a failed body does not stop ReadParts, so
        // further results may follow the failure that is checked. The assertion also guards the
        // indexes used below.
        ASSERT_GT(got.size(), static_cast<size_t>(c.delivered)) << c.name;
        for (int i = 0; i < c.delivered; ++i) {
            EXPECT_EQ(got[static_cast<size_t>(i)].body, a) << c.name << " part " << i;
        }
        EXPECT_EQ(got[static_cast<size_t>(c.delivered)].status, c.failure) << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
    }
}

TEST(ChunkedResponse, LargeReadsInsideChunksKeepTheStreamInStep) {
    // 70000 is more than twice 32768, so each large body touches at least three chunks, and it
    // still fits the default buffer of 131072 bytes. The small part between them has to come out
    // whole as well, which a miscounted chunk would prevent.
    const std::string big = Bytes(70000, 'B'), small = Bytes(700, 's');
    const std::string body = "--myboundary\r\n" + Sized(big) + Sized(small) + Sized(big);
    std::string response = kChunkedHead;
    for (size_t at = 0; at < body.size(); at += 32768) {
        response += Chunk(body.substr(at, 32768), ";n=1");
    }
    response += "0\r\n\r\n";
    // 65536 is more than one chunk, so a single run can hold the end of one chunk, the next size
    // line and the data after it.
    for (int runSize : {7, 512, 65536}) {
        int headStatus = -1;
        std::string printed;
        std::vector<PartResult> got = PartsFromMemory(response, runSize, 4, &headStatus, &printed);
        ASSERT_EQ(headStatus, 0);
        ASSERT_EQ(got.size(), 4u) << runSize;
        EXPECT_TRUE(got[0].body == big) << runSize;
        EXPECT_TRUE(got[1].body == small) << runSize;
        EXPECT_TRUE(got[2].body == big) << runSize;
        EXPECT_EQ(got[3].status, kStreamBadPartType) << runSize;
        EXPECT_EQ(printed, "") << runSize;
    }
}

// Over loopback, the two layouts real servers send: a Werkzeug generator that yields each part's
// head, its JPEG and the CR LF as chunks of their own, and ffmpeg's chunks of at most 32768 bytes
// under application/octet-stream with Transfer-Encoding after Content-Type.
TEST(ChunkedResponse, AMalformedChunkEndsTheConnectionAndTheNextPartReconnects) {
    const std::string a = Bytes(200, 'a'), b = Bytes(300, 'b');
    // The script depends on the connection's number: the first stream breaks at a chunk size
    // written as "0x10", and later connections get a plain stream. Both stall instead of closing,
    // so the failure of the second part has to come from that size line.
    FixtureServer server([&](int connection) {
        if (connection == 0) {
            return Script{SendBytes(kChunkedHead + Chunk("--myboundary\r\n" + Sized(a)) +
                                    "0x10\r\n" + Sized(a)),
                          test::StallForever()};
        }
        return Script{SendBytes(kOkHeaders + Sized(b)), test::StallForever()};
    });
    ClientPtr client = MakeClient(server.Port());
    ASSERT_TRUE(client && client->Reader->HeadersRead);
    testing::internal::CaptureStdout();
    std::vector<PartResult> first = ReadParts(*client, 2);
    // No call to Connect stands between the two reads: asking for a part on a dropped connection
    // opens a new one, which gives the count of 2 below.
    std::vector<PartResult> again = ReadParts(*client, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].body, a);
    EXPECT_EQ(first[1].status, kStreamBadPartType);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].status, kStreamOk);
    EXPECT_EQ(again[0].body, b);
    EXPECT_EQ(server.Connections(), 2);
}

TEST(ChunkedResponse, ServerLayoutsOverLoopback) {
    const std::string small = Bytes(9000, 's'), large = Bytes(46000, 'L');
    std::string werkzeug = "HTTP/1.1 200 OK\r\nServer: Werkzeug/2.2.2 Python/3.11.2\r\nDate: x\r\n"
                           "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // Each part is sent as three chunks and without Content-Length, so the end of a frame is known
    // only when the next "--frame" line arrives in a later chunk.
    for (int i = 0; i < 3; ++i) {
        werkzeug +=
            Chunk("--frame\r\nContent-Type: image/jpeg\r\n\r\n") + Chunk(small) + Chunk("\r\n");
    }
    werkzeug += "0\r\n\r\n";
    std::string mpjpeg;
    // These part headers are written "Content-type" and "Content-length", so the reader has to
    // match them without regard to case. At 46000 bytes a frame is longer than a chunk of 32768,
    // so each one crosses a chunk boundary.
    for (int i = 0; i < 3; ++i) {
        mpjpeg += "--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: " +
                  std::to_string(large.size()) + "\r\n\r\n" + large + "\r\n";
    }
    std::string ffmpeg = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < mpjpeg.size(); at += 32768) {
        ffmpeg += Chunk(mpjpeg.substr(at, 32768));
    }
    struct Case {
        const char* name;
        std::string response;
        const std::string& frame;
    } cases[] = {{"werkzeug", werkzeug, small}, {"ffmpeg", ffmpeg, large}};
    for (const Case& c : cases) {
        FixtureServer server(Script{SendBytes(c.response), test::StallForever()});
        ClientPtr client = MakeClient(server.Port());
        ASSERT_TRUE(client && client->Reader->HeadersRead) << c.name;
        // The third frame is followed by no boundary line, so two are told apart.
        std::vector<PartResult> got = ReadParts(*client, 2);
        ASSERT_EQ(got.size(), 2u) << c.name;
        for (const PartResult& part : got) {
            EXPECT_EQ(part.status, 0) << c.name;
            EXPECT_EQ(part.type, "image/jpeg") << c.name;
            EXPECT_TRUE(part.body == c.frame) << c.name << ": " << part.body.size() << " bytes";
        }
    }
}

// Digest login: the challenge of a 401 is answered on the next attempt and kept for reconnects.
std::string Digest401(const std::string& challenges) {
    // challenges is either empty or whole lines that end in CR LF, as it is put between two other
    // header lines. Empty means a 401 that offers no scheme.
    return "HTTP/1.1 401 Unauthorized\r\nServer: x\r\n" + challenges + "Content-Length: 0\r\n\r\n";
}

// A parameter of the request's Digest Authorization line ("" when absent).
std::string DigestParam(const std::string& request, const std::string& name) {
    size_t line = request.find("Authorization: Digest ");
    if (line == std::string::npos) {
        return "";
    }
    size_t end = request.find("\r\n", line);
    std::string text = request.substr(line, end - line);
    // The space in front keeps "nonce" from being found inside "cnonce". The offset of name.size()
    // + 2 then steps over that space and the equals sign to the first character of the value.
    size_t at = text.find(" " + name + "=");
    if (at == std::string::npos) {
        return "";
    }
    at += name.size() + 2;
    // A quoted value runs to its closing quote, so nonce="n-256" gives n-256. An unquoted one runs
    // to the comma, so nc=00000001, gives 00000001; with no comma after it, find returns npos and
    // substr takes the rest of the line.
    if (text[at] == '"') {
        return text.substr(at + 1, text.find('"', at + 1) - at - 1);
    }
    return text.substr(at, text.find(',', at) - at);
}

TEST(DigestLogin, TheSameAttemptAnswersAndReconnectsCountOn) {
    const std::string part = Sized(Bytes(100, 'd'));
    // Connection 0 offers Basic, then Digest without an algorithm, then Digest with SHA-256. The
    // two Digest challenges have different nonces, so the nonce in the answer tells which one was
    // chosen. Later connections stream one part and close.
    FixtureServer server([&](int connection) {
        if (connection == 0) {
            return Script{SendBytes(Digest401(
                "WWW-Authenticate: Basic realm=\"cams\"\r\n"
                "WWW-Authenticate: Digest realm=\"cams\", nonce=\"n-md5\", qop=\"auth\"\r\n"
                "WWW-Authenticate: Digest realm=\"cams\", nonce=\"n-256\", qop=\"auth\", "
                "algorithm=SHA-256, opaque=\"op\"\r\n"))};
        }
        return Script{SendBytes(kOkHeaders + part), CloseNow()};
    });
    // The first request carries no login; the 401 is answered with Digest, and only Digest,
    // within the same attempt.
    ClientPtr client = MakeClient(server.Port(), "cgi?eventid=1");
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->Reader->HeadersRead);
    ASSERT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Request(0).find("Authorization"), std::string::npos);
    const std::string first = server.Request(1);
    EXPECT_EQ(first.find("Basic"), std::string::npos) << first;
    EXPECT_EQ(DigestParam(first, "username"), "root");
    EXPECT_EQ(DigestParam(first, "realm"), "cams");
    EXPECT_EQ(DigestParam(first, "uri"), "/cgi?eventid=1");
    EXPECT_EQ(DigestParam(first, "algorithm"), "SHA-256"); // the stronger of the two offered
    EXPECT_EQ(DigestParam(first, "nonce"), "n-256");
    EXPECT_EQ(DigestParam(first, "nc"), "00000001");
    EXPECT_EQ(DigestParam(first, "qop"), "auth");
    EXPECT_EQ(DigestParam(first, "opaque"), "op");
    const std::string cnonce = DigestParam(first, "cnonce");
    EXPECT_EQ(cnonce.size(), 32u);
    // ha1 covers user, realm and password, ha2 the method and the path with its leading slash. The
    // expected response hashes ha1, nonce, count, cnonce, qop and ha2, joined by colons. The
    // client picks the cnonce, so it is read back from the request before the hash can be worked
    // out.
    const std::string ha1 = HashHex(HashKind::Sha256, "root:cams:qavro");
    const std::string ha2 = HashHex(HashKind::Sha256, "GET:/cgi?eventid=1");
    EXPECT_EQ(DigestParam(first, "response"),
              HashHex(HashKind::Sha256, ha1 + ":n-256:00000001:" + cnonce + ":auth:" + ha2));

    // The connection ends after one part; the reconnect answers the same challenge again.
    testing::internal::CaptureStdout();
    std::vector<PartResult> parts = ReadParts(*client, 2);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].status, kStreamOk);
    EXPECT_EQ(parts[1].status, kStreamBadPartType);
    // Reconnects after the close. The server would stream here even without a login, so it is the
    // request itself, with its kept nonce, that shows the challenge was remembered.
    EXPECT_EQ(EnsureStream(*client), kStreamOk);
    ASSERT_EQ(server.Connections(), 3);
    const std::string again = server.Request(2);
    EXPECT_EQ(DigestParam(again, "nonce"), "n-256");
    // The count goes from 1 to 2 while nonce and cnonce stay; as the count is part of what is
    // hashed, the response has to differ as well.
    EXPECT_EQ(DigestParam(again, "nc"), "00000002");
    EXPECT_EQ(DigestParam(again, "cnonce"), cnonce);
    EXPECT_NE(DigestParam(again, "response"), DigestParam(first, "response"));
}

TEST(DigestLogin, AStaleNonceIsAnsweredOnceMoreInTheSameAttempt) {
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"first\", qop=auth\r\n";
    const std::string stale =
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"second\", qop=auth, stale=true\r\n";
    struct Case {
        const char* name;
        // One 401 for each connection from the first on; a connection past the end of the list
        // gets the stream. In the last row the stale challenge comes first and is answered with
        // "second"; the refusal after it is not stale, so the attempt ends after 2 connections.
        std::vector<std::string> answers; // by connection; after them, the stream
        // No call returns this to the test: it is checked through HeadersRead, and through
        // StatusCode when it is kStreamUnauthorized.
        int status;                       // of the first attempt
        int connections;
        const char* lastNonce;
    } cases[] = {
        {"stale: answered again at once",
         {Digest401(challenge), Digest401(stale)},
         kStreamOk,
         3,
         "second"},
        {"refused again, not stale: the attempt fails",
         {Digest401(challenge), Digest401(challenge)},
         kStreamUnauthorized,
         2,
         "first"},
        {"stale twice: one more answer only",
         {Digest401(challenge), Digest401(stale), Digest401(stale)},
         kStreamUnauthorized,
         3,
         "second"},
        {"stale=true in answer to no login is a first challenge",
         {Digest401(stale), Digest401(challenge)},
         kStreamUnauthorized,
         2,
         "second"},
    };
    for (const Case& c : cases) {
        FixtureServer server([&](int connection) {
            if (connection < static_cast<int>(c.answers.size())) {
                return Script{SendBytes(c.answers[static_cast<size_t>(connection)])};
            }
            return Script{SendBytes(kOkHeaders), test::StallForever()};
        });
        ClientPtr client = MakeClient(server.Port());
        ASSERT_TRUE(client) << c.name;
        EXPECT_EQ(client->Reader->HeadersRead != 0, c.status == kStreamOk) << c.name;
        if (c.status == kStreamUnauthorized) {
            EXPECT_EQ(client->Reader->StatusCode, 401) << c.name;
        }
        EXPECT_EQ(server.Connections(), c.connections) << c.name;
        EXPECT_EQ(DigestParam(server.Request(c.connections - 1), "nonce"), c.lastNonce) << c.name;
    }
}

TEST(DigestLogin, WithoutCredentialsAChallengeIsNotAnswered) {
    // The stream is ready for the second connection whether a login comes or not. An empty
    // password counts as no credentials even with a user given, so the 401 ends the first attempt
    // and the later request goes out without a login too.
    FixtureServer server([](int connection) {
        if (connection == 0) {
            return Script{
                SendBytes(Digest401("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"))};
        }
        return Script{SendBytes(kOkHeaders), test::StallForever()};
    });
    ClientPtr client = MakeClient(server.Port(), "p", "root", "");
    ASSERT_TRUE(client);
    EXPECT_EQ(EnsureStream(*client), kStreamOk);
    EXPECT_EQ(server.Request(1).find("Authorization"), std::string::npos);
}

// Credentials only in answer to a challenge: the first request carries none; a 401 is answered
// once, within the same attempt, with the scheme it offers.
TEST(Login, TheFirstRequestCarriesNoneAndA401GetsTheSchemeItOffers) {
    const std::string basic = "WWW-Authenticate: Basic realm=\"cams\"\r\n";
    const std::string digest = "WWW-Authenticate: Digest realm=\"cams\", nonce=\"n\", qop=auth\r\n";
    // Digest shuts out Basic where both are offered, and also where the Digest challenge cannot be
    // answered, since Basic would carry the password itself. In the one-line row the quoted realm
    // holds a comma, so the line cannot simply be split at commas.
    struct Case {
        const char* name;
        std::vector<std::string> answers; // by connection; after them, the stream
        std::string password;
        // Its size is also the exact number of connections expected, so a surplus attempt fails
        // the row. The first entry is "" in each row because the first request carries no login.
        std::vector<const char*> logins; // the Authorization scheme of each request ("": none)
        bool streams;
    } cases[] = {
        {"Basic offered: answered with Basic", {Digest401(basic)}, "qavro", {"", "Basic"}, true},
        {"no scheme offered, as older servers do: Basic",
         {Digest401("")},
         "qavro",
         {"", "Basic"},
         true},
        {"the scheme's name in any case",
         {Digest401("WWW-Authenticate: bAsIc realm=x\r\n")},
         "qavro",
         {"", "Basic"},
         true},
        {"Digest offered: only Digest", {Digest401(digest)}, "qavro", {"", "Digest"}, true},
        {"Basic and Digest in one line: Digest",
         {Digest401("WWW-Authenticate: Basic realm=\"a, b\", Digest realm=\"cams\", "
                    "nonce=\"n\", qop=auth\r\n")},
         "qavro",
         {"", "Digest"},
         true},
        {"Basic and Digest on two lines: Digest",
         {Digest401(basic + digest)},
         "qavro",
         {"", "Digest"},
         true},
        {"a Digest challenge we cannot answer: nothing, not Basic",
         {Digest401("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", "
                    "algorithm=SHA-512-256\r\n")},
         "qavro",
         {""},
         false},
        {"another scheme only: nothing",
         {Digest401("WWW-Authenticate: Negotiate\r\n")},
         "qavro",
         {""},
         false},
        {"a challenge too long to read: nothing",
         {Digest401("WWW-Authenticate: Digest realm=\"" + std::string(1100, 'r') +
                    "\", nonce=\"n\"\r\n")},
         "qavro",
         {""},
         false},
        {"Basic refused again: not sent a third time",
         {Digest401(basic), Digest401(basic)},
         "qavro",
         {"", "Basic"},
         false},
        {"Basic refused, then Digest asked for: Digest",
         {Digest401(basic), Digest401(digest)},
         "qavro",
         {"", "Basic", "Digest"},
         true},
        {"no password: no answer", {Digest401(basic)}, "", {""}, false},
    };
    for (const Case& c : cases) {
        FixtureServer server([&](int connection) {
            if (connection < static_cast<int>(c.answers.size())) {
                return Script{SendBytes(c.answers[static_cast<size_t>(connection)])};
            }
            return Script{SendBytes(kOkHeaders), test::StallForever()};
        });
        ClientPtr client = MakeClient(server.Port(), "p", "root", c.password);
        ASSERT_TRUE(client) << c.name;
        EXPECT_EQ(client->Reader->HeadersRead != 0, c.streams) << c.name;
        ASSERT_EQ(server.Connections(), static_cast<int>(c.logins.size())) << c.name;
        for (size_t i = 0; i < c.logins.size(); ++i) {
            const std::string request = server.Request(static_cast<int>(i));
            // 15 is the length of "Authorization: "; the scheme is the text from there to the next
            // space.
            const size_t at = request.find("Authorization: ");
            const std::string scheme =
                at == std::string::npos
                    ? ""
                    : request.substr(at + 15, request.find(' ', at + 15) - at - 15);
            EXPECT_EQ(scheme, c.logins[i]) << c.name << ", request " << i;
        }
    }
}

// The control remembers each server's login for its lifetime: the next clients to the same
// server send it with their first request; another server (another port) is asked afresh.
TEST(Login, ARememberedLoginIsSentAtOnceToTheSameServerOnly) {
    const struct {
        const char* name;
        std::string challenge;
        const char* scheme;
    } cases[] = {
        {"Basic", "WWW-Authenticate: Basic realm=\"cams\"\r\n", "Basic"},
        {"Digest", "WWW-Authenticate: Digest realm=\"cams\", nonce=\"n7\", qop=auth\r\n", "Digest"},
    };
    for (const auto& c : cases) {
        // The first connection is refused with the row's challenge and later ones stream, login or
        // not. The first client therefore uses connections 0 and 1, and the second should need
        // only connection 2.
        FixtureServer server([&](int connection) {
            return connection == 0 ? Script{SendBytes(Digest401(c.challenge))}
                                   : Script{SendBytes(kOkHeaders), CloseNow()};
        });
        FixtureServer other([&](int connection) {
            return connection == 0 ? Script{SendBytes(Digest401(c.challenge))}
                                   : Script{SendBytes(kOkHeaders), CloseNow()};
        });
        // Declared before the clients that get its address, so it is destroyed after them.
        ClientMemory memory;
        auto make = [&memory](uint16_t port) {
            return CreateStreamClient("127.0.0.1", port, "p", "root", "qavro", "", nullptr, false,
                                      0, &memory);
        };
        ClientPtr first = make(server.Port());
        ASSERT_TRUE(first && first->Reader->HeadersRead) << c.name;
        // The first client is gone before the second is made, so the login can come only from
        // memory.
        first.reset();
        ClientPtr second = make(server.Port());
        ASSERT_TRUE(second && second->Reader->HeadersRead) << c.name;
        ASSERT_EQ(server.Connections(), 3) << c.name << ": one round trip on the second Play";
        const std::string request = server.Request(2);
        EXPECT_NE(request.find(std::string("Authorization: ") + c.scheme + " "), std::string::npos)
            << c.name << ": " << request;
        if (std::string(c.scheme) == "Digest") {
            // The memory holds the nonce, its count and the cnonce: the first client's answer was
            // count 1, so this request is count 2.
            EXPECT_EQ(DigestParam(request, "nonce"), "n7");
            EXPECT_EQ(DigestParam(request, "nc"), "00000002"); // the nonce count goes on
            EXPECT_EQ(DigestParam(request, "cnonce"), DigestParam(server.Request(1), "cnonce"));
        }
        ClientPtr elsewhere = make(other.Port());
        ASSERT_TRUE(elsewhere) << c.name;
        EXPECT_EQ(other.Request(0).find("Authorization"), std::string::npos) << c.name;
    }
}

// At most four connection attempts a second, counted over any second; a raised waker ends the
// wait for a turn at once, without counting one.
TEST(ConnectBudget, FourAttemptsInAnySecond) {
    ConnectBudget budget;
    // Taken before the first turn, so a turn that comes a second after the first is at least 1000
    // ms from start as well.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(budget.TakeTurn(nullptr));
    }
    NetWaker waker;
    waker.Signal();
    EXPECT_FALSE(budget.TakeTurn(&waker)) << "the fifth would wait: a command ends the wait";
    // The signal must be cleared first, or the next wait with this waker would be cut short like
    // the last.
    waker.Reset();
    ASSERT_TRUE(budget.TakeTurn(&waker));
    ASSERT_TRUE(budget.TakeTurn(nullptr));
    // Turns five and six have been taken by now. The fifth had to wait until a second after the
    // first, so at least 1000 ms have gone by. Only lower bounds are tested, so a slow machine
    // does not fail the test.
    const auto sixth = std::chrono::steady_clock::now() - start;
    EXPECT_GE(sixth, std::chrono::milliseconds(1000)) << "the fifth attempt came early";
    // Turns seven to nine. Five to eight fill the next four places, and the ninth has to wait a
    // second after the fifth, which itself came at 1000 ms or later: 1000 + 1000 = 2000.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(budget.TakeTurn(nullptr));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
        << "the ninth attempt came early";
}

} // namespace
} // namespace tolvane
