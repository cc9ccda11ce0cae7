#include "http/StreamClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "net/Socket.h"
#include "http/Base64.h"
#include "http/HeaderText.h"

namespace tolvane {

namespace {

bool IsSafeHeaderText(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void ResetReader(StreamReader& r) {
    r.IsConnected = 0;
    r.HasLength = 0;
    r.HeadersRead = 0;
    r.PartLength = 0;
    r.BoundaryLength = 0;
    r.ReceivePos = 0;
    r.ReceiveAvail = 0;
    r.LengthUnusable = 0;
    r.PartTooLarge = 0;
    r.Chunked = 0;
    r.Chunks.Reset();
    r.RawPos = 0;
    r.RawAvail = 0;
    r.HeadLine[0] = '\0';
    r.StatusCode = 0;
    r.LineBuffer[0] = '\0';
    r.PartContentType[0] = '\0';
    r.BoundaryLine[0] = '\0';
}

// One receive of at most capacity bytes from the source or the socket: the count, or -1 after
// a failure (reported on the standard output as the system's messages say, IsConnected cleared).
int ReceiveRun(StreamClient& c, char* into, int capacity) {
    StreamReader& r = *c.Reader;
    int error = 0;
    int n;
    if (c.Source) {
        n = c.Source->Receive(into, capacity, &error);
    } else if (c.Connection && c.Connection->IsOpen()) {
        // A pending command ends the read even while the server keeps sending, so a part being
        // passed over never holds the worker until the server stops.
        if (c.Connection->Waker && c.Connection->Waker->IsSignaled()) {
            n = kNetCancelled;
        } else {
            n = c.Connection->Receive(into, capacity, &error);
        }
    } else {
        n = kNetCancelled; // no socket to read: fail without a message
    }
    if (n > 0) {
        return std::min(n, capacity);
    }
    if (n == kNetFailed) {
        std::printf("ReceiveBytes error = %d\n", error);
        std::fflush(stdout);
    } else if (n == 0) {
        std::printf("ReceiveBytes received 0 byte");
        std::fflush(stdout);
    }
    r.IsConnected = 0;
    return -1;
}

// Body bytes: as received, or decoded from the chunks when the response is chunked. The count
// (above 0), or -1 after a failure, the body's last chunk or a malformed chunk (these two end the
// connection quietly; IsConnected is cleared).
int ReceiveDecoded(StreamClient& c, char* into, int capacity) {
    StreamReader& r = *c.Reader;
    if (!r.Chunked) {
        return ReceiveRun(c, into, capacity);
    }
    for (;;) {
        if (r.Chunks.Ended() || r.Chunks.Failed()) {
            r.IsConnected = 0;
            return -1;
        }
        if (r.RawAvail <= 0) {
            // Inside a chunk's data a large read goes straight to the destination, so a frame
            // costs as few receives as without chunks.
            const uint64_t inChunk = r.Chunks.DataLeft();
            if (inChunk >= static_cast<uint64_t>(kReceiveBufferSize) &&
                capacity >= kReceiveBufferSize) {
                int n = ReceiveRun(
                    c, into,
                    static_cast<int>(std::min<uint64_t>(inChunk, static_cast<uint64_t>(capacity))));
                if (n > 0) {
                    r.Chunks.TookData(static_cast<uint64_t>(n));
                }
                return n;
            }
            int n = ReceiveRun(c, r.RawBuffer, kReceiveBufferSize);
            if (n < 0) {
                return -1;
            }
            r.RawPos = 0;
            r.RawAvail = n;
        }
        int used = 0;
        int n = r.Chunks.Decode(r.RawBuffer + r.RawPos, r.RawAvail, &used, into, capacity);
        r.RawPos += used;
        r.RawAvail -= used;
        if (n > 0) {
            return n;
        }
    }
}

// From here on the body is chunked: the bytes already received after the head are raw.
void StartChunkedBody(StreamReader& r) {
    std::memmove(r.RawBuffer, r.ReceiveBuffer + r.ReceivePos, static_cast<size_t>(r.ReceiveAvail));
    r.RawPos = 0;
    r.RawAvail = r.ReceiveAvail;
    r.ReceivePos = 0;
    r.ReceiveAvail = 0;
    r.Chunks.Reset();
    r.Chunked = 1;
}

// Refills the empty receive buffer with one receive of at most 512 bytes.
int Refill(StreamClient& c) {
    int n = ReceiveDecoded(c, c.Reader->ReceiveBuffer, kReceiveBufferSize);
    if (n < 0) {
        return -1;
    }
    c.Reader->ReceiveAvail = n;
    c.Reader->ReceivePos = 0;
    return 0;
}

int ReadByte(StreamClient& c, char* out) {
    StreamReader& r = *c.Reader;
    if (r.ReceiveAvail <= 0 && Refill(c) != 0) {
        return -1;
    }
    *out = r.ReceiveBuffer[r.ReceivePos++];
    --r.ReceiveAvail;
    return 0;
}

// After a CR: takes the LF that follows, if one does. A lone CR ends a line by itself and the
// byte after it stays for the next read. 1 when an LF was taken, 0 when not, -1 on a failure.
int TakeLineFeedAfterCr(StreamClient& c) {
    StreamReader& r = *c.Reader;
    if (r.ReceiveAvail <= 0 && Refill(c) != 0) {
        return -1;
    }
    if (r.ReceiveBuffer[r.ReceivePos] != '\n') {
        return 0;
    }
    ++r.ReceivePos;
    --r.ReceiveAvail;
    return 1;
}

} // namespace

int RefillReceiveBuffer(StreamClient& c) {
    return Refill(c);
}

StreamClient::StreamClient() : Reader(new StreamReader) {
    ResetReader(*Reader);
}

StreamClient::~StreamClient() = default;

std::unique_ptr<StreamClient> CreateStreamClient(const std::string& host, int32_t port,
                                                 const std::string& path, const std::string& user,
                                                 const std::string& password,
                                                 const std::string& cookie, const NetWaker* waker,
                                                 bool secure) {
    if (host.empty() || port < 0) {
        return nullptr;
    }
    for (const std::string* text : {&host, &path, &user, &password, &cookie}) {
        if (!IsSafeHeaderText(*text)) {
            return nullptr;
        }
    }
    auto client = std::make_unique<StreamClient>();
    StreamReader& r = *client->Reader;
    r.HostText = host;
    r.PathText = path;
    r.UserText = user;
    r.PasswordText = password;
    r.CookieText = cookie;
    r.PortNumber = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
    client->Connection = std::make_unique<SocketClient>(host, port, secure);
    client->Connection->SetWaker(waker);
    EnsureStream(*client);
    return client;
}

std::unique_ptr<StreamClient> CreateStreamClientOnSource(ReceiveSource* source) {
    std::unique_ptr<StreamClient> client;
    try {
        client = std::make_unique<StreamClient>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    client->Reader->IsConnected = 1;
    client->Source = source;
    return client;
}

int Connect(StreamClient& c) {
    if (!c.Reader) {
        return kStreamNoReader;
    }
    StreamReader& r = *c.Reader;
    if (!c.Connection) {
        r.IsConnected = 0;
        return kStreamConnectFailed;
    }
    if (r.IsConnected) {
        c.Connection->Close();
        r.IsConnected = 0;
    }
    // SocketClient::Connect makes a fresh socket when the old one was used, so a reconnect sends
    // the same request again.
    if (c.Connection->Connect() < 0) {
        TlsFailure failure = c.Connection->LastTlsFailure();
        return failure == TlsFailure::None ? kStreamConnectFailed
                                           : kStreamTlsHandshake - 1 + static_cast<int>(failure);
    }
    ResetReader(r);
    r.IsConnected = 1;
    return kStreamOk;
}

std::string RequestLine(const StreamReader& r) {
    return "GET /" + r.PathText + " HTTP/1.0\r\n";
}

std::string HostLine(const StreamReader& r) {
    // An IPv6 literal is written in brackets, so its colons are not taken for the port's.
    bool literal6 = r.HostText.find(':') != std::string::npos && r.HostText[0] != '[';
    std::string host = literal6 ? "[" + r.HostText + "]" : r.HostText;
    if (r.PortNumber != 80) {
        host += ":" + std::to_string(r.PortNumber);
    }
    return "Host: " + host + "\r\n";
}

std::string CookieLine(const StreamReader& r) {
    return "Cookie: " + r.CookieText + "\r\n";
}

std::string AuthorizationLine(const StreamReader& r) {
    if (r.UserText.empty() || r.PasswordText.empty()) {
        return std::string();
    }
    if (r.Digest.Valid) {
        std::string answer =
            DigestAuthorization(r.Digest, r.UserText, r.PasswordText, "GET", "/" + r.PathText);
        return answer.empty() ? std::string() : "Authorization: " + answer + "\r\n";
    }
    return "Authorization: Basic " + Base64Encode(r.UserText + ":" + r.PasswordText) + "\r\n";
}

int SendRequest(StreamClient& c) {
    if (!c.Reader) {
        return -1;
    }
    if (!c.Connection) {
        return 0;
    }
    StreamReader& r = *c.Reader;
    SocketClient& connection = *c.Connection;
    // A held challenge is answered with the next nonce count; without random bytes for the
    // client nonce there is no answer.
    if (r.Digest.Valid && !NextDigestRequest(&r.Digest)) {
        r.Digest.Valid = false;
    }
    // Each piece with its own send (through TLS on a secure connection); a failure shows up as a
    // failed receive of the status line.
    auto send = [&connection](const std::string& text) {
        connection.Send(text.data(), static_cast<int>(text.size()));
    };
    send(RequestLine(r));
    send(HostLine(r));
    send(CookieLine(r));
    std::string auth = AuthorizationLine(r);
    r.DigestSent = r.Digest.Valid && !auth.empty();
    if (!auth.empty()) {
        send(auth);
    }
    send("\r\n");
    return 0;
}

int ReadStatusLine(StreamClient& c) {
    StreamReader& r = *c.Reader;
    int n = ReceiveLine(c, r.LineBuffer);
    if (n < 0) {
        return -1;
    }
    int length = std::min(n, kLineBufferSize - 1);
    TokenReader tokens(r.LineBuffer, length);
    const char* t;
    int tn;
    if (!tokens.Next(" ", &t, &tn) ||
        !(TokenStartsWith(t, tn, "HTTP/1.0") || TokenStartsWith(t, tn, "HTTP/1.1"))) {
        return -1;
    }
    // The status code is exactly three digits, ended by a space or the line's end: "2001" is
    // no 200.
    if (!tokens.Next(" ", &t, &tn) || tn != 3 ||
        !std::all_of(t, t + 3, [](char d) { return d >= '0' && d <= '9'; })) {
        return -1;
    }
    r.StatusCode = (t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0');
    if (std::memcmp(t, "200", 3) == 0) {
        return 0;
    }
    if (std::memcmp(t, "401", 3) == 0) {
        return -2;
    }
    return -1;
}

namespace {

// What the response head says about the body.
struct ResponseHead {
    enum Type { kNoType, kMultipart, kOctetStream, kOtherType };
    Type type = kNoType;
    bool chunked = false;
};

// The boundary parameter of a multipart content type line (the line as sent, its tokens read from
// the lowercased copy): BoundaryLine set, 1; no usable parameter, 0; too long for its field, -1.
int TakeBoundary(StreamReader& r, const char* original, const char* lower, int length) {
    TokenReader tokens(lower, length);
    const char* t;
    int tn;
    tokens.Next(" :;=", &t, &tn); // content-type
    tokens.Next(" :;=", &t, &tn); // multipart/x-mixed-replace
    if (!tokens.Next(" :;=", &t, &tn) || !TokenStartsWith(t, tn, "boundary")) {
        return 0;
    }
    // The boundary name exactly as the server sent it: case and hyphens kept, surrounding quotes
    // removed. It runs to a quote, or else to ';', a space or the end of the line.
    int p = static_cast<int>(t - lower) + tn;
    while (p < length && (original[p] == ' ' || original[p] == '\t' || original[p] == '=')) {
        ++p;
    }
    int start = p;
    if (p < length && original[p] == '"') {
        start = ++p;
        while (p < length && original[p] != '"') {
            ++p;
        }
    } else {
        while (p < length && original[p] != ';' && original[p] != ' ' && original[p] != '\t') {
            ++p;
        }
    }
    int nameLength = p - start;
    if (nameLength <= 0) {
        return 0;
    }
    if (nameLength + 2 > kTextFieldSize - 1) {
        return -1; // a boundary line that does not fit its field is refused, not shortened
    }
    r.BoundaryLine[0] = '-';
    r.BoundaryLine[1] = '-';
    std::memcpy(r.BoundaryLine + 2, original + start, static_cast<size_t>(nameLength));
    r.BoundaryLine[nameLength + 2] = '\0';
    r.BoundaryLength = nameLength + 2;
    return 1;
}

// Reads the header lines up to the empty line that ends the head: 0, or -1 on a receive failure
// or a head beyond its bounds. The first usable Content-Type decides the body's type; a
// multipart type without a boundary is passed over.
int ReadResponseHead(StreamClient& c, ResponseHead* head, DigestChallenge* challenge = nullptr) {
    StreamReader& r = *c.Reader;
    char lower[kHeadLineSize];
    int bytes = 0;
    for (int line = 0;; ++line) {
        int n = ReceiveHeadLine(c, &bytes);
        if (n < 0 || bytes > kHeadByteLimit) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        if (line >= kHeadLineLimit) {
            return -1;
        }
        if (n >= kHeadLineSize) {
            continue; // too long to be one we look at
        }
        std::memcpy(lower, r.HeadLine, static_cast<size_t>(n));
        LowercaseAscii(lower, n);
        TokenReader tokens(lower, n);
        const char* t;
        int tn;
        if (!tokens.Next(" :", &t, &tn)) {
            continue;
        }
        if (challenge && TokenStartsWith(t, tn, "www-authenticate") && tn == 16) {
            // Of several challenges, SHA-256 is taken over MD5; else the first.
            DigestChallenge offered;
            int at = tokens.Position();
            if (ParseDigestChallenge(r.HeadLine + at, n - at, &offered) &&
                (!challenge->Valid || (offered.Algorithm == HashKind::Sha256 &&
                                       challenge->Algorithm != HashKind::Sha256))) {
                *challenge = offered;
            }
            continue;
        }
        if (TokenStartsWith(t, tn, "transfer-encoding") && tn == 17) {
            // The last coding is the one applied to the body as it arrives.
            const char* last = nullptr;
            int lastLength = 0;
            while (tokens.Next(" :,\t", &t, &tn)) {
                last = t;
                lastLength = tn;
            }
            head->chunked = last && lastLength == 7 && TokenStartsWith(last, lastLength, "chunked");
            continue;
        }
        if (!(TokenStartsWith(t, tn, "content-type") && tn == 12) ||
            head->type != ResponseHead::kNoType) {
            continue;
        }
        TokenReader value(lower, n);
        value.Next(" :;=", &t, &tn);
        if (!value.Next(" :;=", &t, &tn)) {
            continue;
        }
        if (TokenStartsWith(t, tn, "multipart/x-mixed-replace")) {
            int got = TakeBoundary(r, r.HeadLine, lower, n);
            if (got < 0) {
                return -1;
            }
            if (got > 0) {
                head->type = ResponseHead::kMultipart;
            }
        } else if (TokenStartsWith(t, tn, "application/octet-stream") && tn == 24) {
            head->type = ResponseHead::kOctetStream;
        } else {
            head->type = ResponseHead::kOtherType;
        }
    }
}

// A multipart body under another type, or none: the first non-empty body line, when it starts
// with "--", is the boundary line. 0 with BoundaryLine set, or -1.
int TakeBoundaryFromBody(StreamClient& c) {
    StreamReader& r = *c.Reader;
    for (int line = 0; line < 16; ++line) {
        int n = ReceiveLine(c, r.LineBuffer);
        if (n < 0 || n >= kLineBufferSize) {
            return -1;
        }
        while (n > 0 && (r.LineBuffer[n - 1] == ' ' || r.LineBuffer[n - 1] == '\t')) {
            --n; // padding after a boundary is not part of it
        }
        if (n == 0) {
            continue;
        }
        if (n < 3 || n > kTextFieldSize - 1 || r.LineBuffer[0] != '-' || r.LineBuffer[1] != '-') {
            return -1;
        }
        std::memcpy(r.BoundaryLine, r.LineBuffer, static_cast<size_t>(n));
        r.BoundaryLine[n] = '\0';
        r.BoundaryLength = n;
        return 0;
    }
    return -1;
}

} // namespace

int ReadResponseHeaders(StreamClient& c) {
    StreamReader& r = *c.Reader;
    ResponseHead head;
    if (ReadResponseHead(c, &head) != 0) {
        return -1;
    }
    if (head.chunked) {
        StartChunkedBody(r);
    }
    switch (head.type) {
    case ResponseHead::kMultipart:
        return FindBoundary(c) == 0 ? 0 : -1;
    case ResponseHead::kNoType:
    case ResponseHead::kOctetStream:
        return TakeBoundaryFromBody(c);
    default:
        return -1;
    }
}

int RequestStream(StreamClient& c) {
    if (!c.Reader || !c.Reader->IsConnected) {
        return kStreamConnectFailed;
    }
    SendRequest(c);
    int status = ReadStatusLine(c);
    if (status == -2) {
        // The head may carry a Digest challenge; it replaces the one held. A stale one (only the
        // nonce had expired) is marked so that it is answered once more at once.
        StreamReader& r = *c.Reader;
        ResponseHead head;
        DigestChallenge offered;
        ReadResponseHead(c, &head, &offered);
        offered.Stale = offered.Valid && offered.Stale && r.DigestSent;
        r.Digest = offered;
        return kStreamUnauthorized;
    }
    if (status < 0) {
        return kStreamBadStatus;
    }
    if (ReadResponseHeaders(c) != 0) {
        return kStreamNoBoundary;
    }
    c.Reader->HeadersRead = 1;
    return kStreamOk;
}

int32_t TlsFailureStatus(const StreamClient& c) {
    if (!c.Connection || c.Connection->LastTlsFailure() == TlsFailure::None) {
        return 0;
    }
    return 1000 + static_cast<int32_t>(c.Connection->LastTlsFailure());
}

int EnsureStream(StreamClient& c) {
    if (c.Reader && c.Reader->IsConnected && c.Reader->HeadersRead) {
        return kStreamOk;
    }
    int status = Connect(c);
    if (status != kStreamOk) {
        return status;
    }
    status = RequestStream(c);
    if (status == kStreamUnauthorized && c.Reader->Digest.Stale) {
        // Our answer's nonce had expired: answer the fresh nonce once, as part of this attempt.
        c.Reader->Digest.Stale = false;
        status = Connect(c);
        if (status == kStreamOk) {
            status = RequestStream(c);
        }
    }
    return status;
}

int ReceiveBytes(StreamClient& c, char* destination, int count) {
    StreamReader& r = *c.Reader;
    int done = 0;
    while (done < count) {
        if (r.ReceiveAvail <= 0) {
            if (count - done >= kReceiveBufferSize) {
                // A body goes straight into the destination, in receives as large as what is
                // left of it.
                int n = ReceiveDecoded(c, destination + done, count - done);
                if (n < 0) {
                    return -1;
                }
                done += n;
                continue;
            }
            if (Refill(c) != 0) {
                return -1;
            }
        }
        int run = std::min(r.ReceiveAvail, count - done);
        std::memcpy(destination + done, r.ReceiveBuffer + r.ReceivePos, static_cast<size_t>(run));
        r.ReceivePos += run;
        r.ReceiveAvail -= run;
        done += run;
    }
    return count;
}

int DiscardBytes(StreamClient& c, uint32_t count) {
    StreamReader& r = *c.Reader;
    uint32_t held = std::min(static_cast<uint32_t>(std::max(r.ReceiveAvail, 0)), count);
    r.ReceivePos += static_cast<int32_t>(held);
    r.ReceiveAvail -= static_cast<int32_t>(held);
    count -= held;
    if (count == 0) {
        return 0;
    }
    // The rest in large receives into a scratch block, so a long part is passed over quickly.
    constexpr uint32_t kScratch = 65536;
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[kScratch]);
    char* into = scratch ? scratch.get() : r.ReceiveBuffer;
    const uint32_t size = scratch ? kScratch : static_cast<uint32_t>(kReceiveBufferSize);
    while (count > 0) {
        int n = ReceiveDecoded(c, into, static_cast<int>(std::min(size, count)));
        if (n < 0) {
            return -1;
        }
        count -= static_cast<uint32_t>(n);
    }
    return 0;
}

int ReceiveLine(StreamClient& c, char* line) {
    int n = 0;
    char b;
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    for (;;) {
        if (b == '\r') {
            if (TakeLineFeedAfterCr(c) < 0) {
                return -1;
            }
            break;
        }
        if (b == '\n') {
            break;
        }
        line[n++] = b;
        if (n == kLineBufferSize) {
            line[kLineBufferSize - 1] = '\0';
            return kLineBufferSize;
        }
        if (ReadByte(c, &b) != 0) {
            return -1;
        }
    }
    line[n] = '\0';
    return n;
}

int SkipLineEnd(StreamClient& c) {
    char b;
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    if (b == '\n') {
        return 0;
    }
    if (b == '\r') {
        return TakeLineFeedAfterCr(c) < 0 ? -1 : 0;
    }
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    return b == '\n' ? 0 : -1;
}

int ReceiveHeadLine(StreamClient& c, int* bytes) {
    StreamReader& r = *c.Reader;
    int n = 0;
    char b;
    for (;;) {
        if (ReadByte(c, &b) != 0) {
            return -1;
        }
        ++*bytes;
        if (b == '\n') {
            break;
        }
        if (b == '\r') {
            const int taken = TakeLineFeedAfterCr(c);
            if (taken < 0) {
                return -1;
            }
            *bytes += taken;
            break;
        }
        if (*bytes > kHeadByteLimit) {
            return -1; // the head is refused anyway; stop reading it
        }
        if (n < kHeadLineSize - 1) {
            r.HeadLine[n] = b;
        }
        ++n;
    }
    if (n > kHeadLineSize - 1) {
        r.HeadLine[0] = '\0';
        return kHeadLineSize;
    }
    r.HeadLine[n] = '\0';
    return n;
}

int FindBoundary(StreamClient& c) {
    StreamReader& r = *c.Reader;
    for (int line = 0; line < 16; ++line) {
        int n = ReceiveLine(c, r.LineBuffer);
        if (n < 0) {
            return -1;
        }
        if (n == 0 || r.BoundaryLength <= 0) {
            continue;
        }
        int length = std::min(n, kLineBufferSize - 1);
        if (length >= r.BoundaryLength &&
            std::memcmp(r.LineBuffer, r.BoundaryLine, static_cast<size_t>(r.BoundaryLength)) == 0) {
            return 0;
        }
    }
    return -1;
}

} // namespace tolvane
