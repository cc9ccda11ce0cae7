/*
 * Opens an HTTP stream of multipart parts and serves its bytes to the code that reads the parts.
 * EnsureStream leads from Connect to RequestStream, which sends the request, checks the status
 * line and reads on to the first boundary line; IsConnected and HeadersRead record how far that
 * got. Reads share one receive buffer, where ReceivePos marks the next unread byte and
 * ReceiveAvail counts those left, so line, byte and block reads can follow each other without
 * losing data. A failed receive clears IsConnected, and the next EnsureStream then starts again
 * from Connect.
 */
#include "stream/StreamClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "net/Socket.h"
#include "stream/Base64.h"
#include "stream/HeaderText.h"

namespace tolvane {

namespace {

bool IsSafeHeaderText(const std::string& text) {
    // The length 3 is needed because the set holds a zero character, at which a plain C string
    // would end. A line break in one of these texts would end its request line early and start
    // another.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Clears what belongs to one connection, unread bytes included. The host, path, user and cookie
// texts stay, so that a reconnect can send the same request.
void ResetReader(StreamReader& r) {
    r.IsConnected = 0;
    r.HasLength = 0;
    r.HeadersRead = 0;
    r.PartLength = 0;
    r.BoundaryLength = 0;
    r.ReceivePos = 0;
    r.ReceiveAvail = 0;
    r.LengthIsCount = 0;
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
    // A source, when there is one, takes the place of the socket.
    if (c.Source) {
        n = c.Source->Receive(into, capacity, &error);
    } else if (c.Connection && c.Connection->IsOpen()) {
        // A pending command ends the read even while the server keeps sending, so a part being
        // passed over never holds the worker until the server stops.
        if (c.Connection->Waker && c.Connection->Waker->IsSignaled()) {
            n = kNetCancelled;
        } else {
            n = NetReceive(c.Connection->Handle, into, capacity, c.Connection->Waker, &error);
        }
    } else {
        n = kNetCancelled; // no socket to read: fail without a message
    }
    if (n > 0) {
        return std::min(n, capacity);
    }
    // A count of 0 means the other side closed the connection. A cancelled read prints nothing,
    // but it ends the connection like the other failures.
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

// Refills the empty receive buffer with one receive of at most 512 bytes.
int Refill(StreamClient& c) {
    int n = ReceiveRun(c, c.Reader->ReceiveBuffer, kReceiveBufferSize);
    if (n < 0) {
        return -1;
    }
    // Set after a successful receive alone, and from the buffer's start: bytes still unread would
    // be overwritten, so callers come here with ReceiveAvail at 0.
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

} // namespace

// Lets the part reader refill the same buffer when it scans a part without a length. Call it with
// ReceiveAvail at 0.
int RefillReceiveBuffer(StreamClient& c) {
    return Refill(c);
}

// Gives null for an empty host, a negative port, a text with a line break or zero character, or
// when the client itself can't be allocated. Later allocation failures throw, after what was made
// has been freed.
StreamClient* CreateStreamClient(const std::string& host, int32_t port, const std::string& path,
                                 const std::string& user, const std::string& password,
                                 const std::string& cookie, const NetWaker* waker) {
    if (host.empty() || port < 0) {
        return nullptr;
    }
    for (const std::string* text : {&host, &path, &user, &password, &cookie}) {
        if (!IsSafeHeaderText(*text)) {
            return nullptr;
        }
    }
    StreamClient* client = new (std::nothrow) StreamClient;
    if (!client) {
        return nullptr;
    }
    try {
        client->Reader = new StreamReader;
        ResetReader(*client->Reader);
        client->Reader->HostText = host;
        client->Reader->PathText = path;
        client->Reader->UserText = user;
        client->Reader->PasswordText = password;
        client->Reader->CookieText = cookie;
        client->Connection = new SocketClient(host, port);
        client->Connection->SetWaker(waker);
    } catch (...) {
        DestroyStreamClient(client);
        throw;
    }
    // The result is dropped on purpose of the interface: the client is returned even when the
    // server can't be reached, and a later EnsureStream tries again.
    EnsureStream(*client);
    return client;
}

StreamClient* CreateStreamClientOnSource(ReceiveSource* source) {
    StreamClient* client = new StreamClient;
    client->Reader = new (std::nothrow) StreamReader;
    if (!client->Reader) {
        delete client;
        return nullptr;
    }
    ResetReader(*client->Reader);
    // Marked as connected so that RequestStream can be called on it directly. HeadersRead is still
    // 0, so EnsureStream would go to Connect first.
    client->Reader->IsConnected = 1;
    client->Source = source;
    return client;
}

void DestroyStreamClient(StreamClient* client) {
    if (!client) {
        return;
    }
    delete client->Reader;
    delete client->Connection;
    delete client;
}

// Opens the connection without sending anything; RequestStream has to follow before parts can be
// read.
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
        return kStreamConnectFailed;
    }
    // Drops bytes and header state left from the previous connection, which would otherwise be
    // read as the new answer. IsConnected is set afterwards because the reset clears it.
    ResetReader(r);
    r.IsConnected = 1;
    return kStreamOk;
}

std::string RequestLine(const StreamReader& r) {
    // The slash is added here, so a PathText of "a/b" asks for "/a/b".
    return "GET /" + r.PathText + " HTTP/1.0\r\n";
}

std::string CookieLine(const StreamReader& r) {
    return "Cookie: " + r.CookieText + "\r\n";
}

std::string AuthorizationLine(const StreamReader& r) {
    // Without both a user and a password the header is left out altogether; SendRequest tests for
    // the empty text.
    if (r.UserText.empty() || r.PasswordText.empty()) {
        return std::string();
    }
    return "Authorization: Basic " + Base64Encode(r.UserText + ":" + r.PasswordText) + "\r\n";
}

int SendRequest(StreamClient& c) {
    if (!c.Reader) {
        return -1;
    }
    if (!c.Connection) {
        // A client without a connection has nowhere to send to; 0 lets RequestStream go on to read
        // the answer.
        return 0;
    }
    const StreamReader& r = *c.Reader;
    const NetWaker* waker = c.Connection->Waker;
    // Each piece with its own send; a failure shows up as a failed receive of the status line.
    SendText(RequestLine(r), *c.Connection, waker);
    SendText(CookieLine(r), *c.Connection, waker);
    std::string auth = AuthorizationLine(r);
    if (!auth.empty()) {
        SendText(auth, *c.Connection, waker);
    }
    // The empty line ends the request's headers; until it arrives the server goes on waiting for
    // more.
    SendText("\r\n", *c.Connection, waker);
    return 0;
}

// Returns 0 for status 200, -2 for 401, which RequestStream reports as unauthorized, and -1 for
// other answers and failed reads.
int ReadStatusLine(StreamClient& c) {
    StreamReader& r = *c.Reader;
    int n = ReceiveLine(c, r.LineBuffer);
    if (n < 0) {
        return -1;
    }
    // ReceiveLine returns kLineBufferSize for a cut line, though one character fewer is stored.
    int length = std::min(n, kLineBufferSize - 1);
    TokenReader tokens(r.LineBuffer, length);
    const char* t;
    int tn;
    if (!tokens.Next(" ", &t, &tn) ||
        !(TokenStartsWith(t, tn, "HTTP/1.0") || TokenStartsWith(t, tn, "HTTP/1.1"))) {
        return -1;
    }
    if (!tokens.Next(" ", &t, &tn)) {
        return -1;
    }
    if (TokenStartsWith(t, tn, "200")) {
        return 0;
    }
    if (TokenStartsWith(t, tn, "401")) {
        return -2;
    }
    return -1;
}

// Looks through at most 16 lines for the content type with its boundary, then reads on to the
// first boundary line. Lines that don't help are passed over, but a content type other than
// multipart/x-mixed-replace fails at once.
int ReadResponseHeaders(StreamClient& c) {
    StreamReader& r = *c.Reader;
    char original[kLineBufferSize];
    for (int line = 0; line < 16; ++line) {
        int n = ReceiveLine(c, r.LineBuffer);
        if (n < 0) {
            return -1;
        }
        int length = std::min(n, kLineBufferSize - 1);
        // Names are matched in the lowercased line, while the boundary must keep its case.
        // Lowercasing in place moves nothing, so an offset in one copy fits the other.
        std::memcpy(original, r.LineBuffer, static_cast<size_t>(length));
        LowercaseAscii(r.LineBuffer, length);
        TokenReader tokens(r.LineBuffer, length);
        const char* t;
        int tn;
        if (!tokens.Next(" :;=", &t, &tn) || !TokenStartsWith(t, tn, "content-type")) {
            continue;
        }
        if (!tokens.Next(" :;=", &t, &tn) || !TokenStartsWith(t, tn, "multipart/x-mixed-replace")) {
            return -1;
        }
        if (!tokens.Next(" :;=", &t, &tn) || !TokenStartsWith(t, tn, "boundary")) {
            continue;
        }
        // The boundary name exactly as the server sent it: case and hyphens kept, surrounding
        // quotes removed. It runs to a quote, or else to ';', a space or the end of the line.
        int p = static_cast<int>(t - r.LineBuffer) + tn;
        while (p < length && (original[p] == ' ' || original[p] == '\t' || original[p] == '=')) {
            ++p;
        }
        int start = p;
        int end;
        if (p < length && original[p] == '"') {
            start = ++p;
            while (p < length && original[p] != '"') {
                ++p;
            }
            end = p;
        } else {
            while (p < length && original[p] != ';' && original[p] != ' ' && original[p] != '\t') {
                ++p;
            }
            end = p;
        }
        int nameLength = end - start;
        if (nameLength <= 0) {
            continue;
        }
        // The field must also hold the two leading hyphens and the closing zero.
        if (nameLength + 2 > kTextFieldSize - 1) {
            return -1; // a boundary line that does not fit its field is refused, not shortened
        }
        r.BoundaryLine[0] = '-';
        r.BoundaryLine[1] = '-';
        std::memcpy(r.BoundaryLine + 2, original + start, static_cast<size_t>(nameLength));
        r.BoundaryLine[nameLength + 2] = '\0';
        r.BoundaryLength = nameLength + 2;
        // Takes the remaining headers and the first boundary line out of the stream, so that the
        // next read starts at the first part's own headers.
        return FindBoundary(c) == 0 ? 0 : -1;
    }
    return -1;
}

int RequestStream(StreamClient& c) {
    if (!c.Reader || !c.Reader->IsConnected) {
        return kStreamConnectFailed;
    }
    SendRequest(c);
    int status = ReadStatusLine(c);
    if (status == -2) {
        return kStreamUnauthorized;
    }
    if (status < 0) {
        return kStreamBadStatus;
    }
    if (ReadResponseHeaders(c) != 0) {
        return kStreamNoBoundary;
    }
    // Set last, so that after a failure on the way EnsureStream connects and asks again instead of
    // reading parts from a half-read answer.
    c.Reader->HeadersRead = 1;
    return kStreamOk;
}

int EnsureStream(StreamClient& c) {
    if (c.Reader && c.Reader->IsConnected && c.Reader->HeadersRead) {
        return kStreamOk;
    }
    int status = Connect(c);
    return status == kStreamOk ? RequestStream(c) : status;
}

// Fills the destination with exactly count bytes, or returns -1, in which case part of it may
// already be written. Buffered bytes go first: for 1000 bytes with 200 buffered, those are copied,
// and the other 800 start with a direct receive of up to 512.
int ReceiveBytes(StreamClient& c, char* destination, int count) {
    StreamReader& r = *c.Reader;
    int done = 0;
    while (done < count) {
        if (r.ReceiveAvail <= 0) {
            if (count - done >= kReceiveBufferSize) {
                // Whole runs go straight into the destination.
                int n = ReceiveRun(c, destination + done, kReceiveBufferSize);
                if (n < 0) {
                    return -1;
                }
                done += n;
                continue;
            }
            // A remainder smaller than the buffer is received through it, so bytes beyond the
            // count stay there for the next read.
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

// Passes over count bytes through the receive buffer, which keeps the stream in step when a part
// has no destination large enough.
int DiscardBytes(StreamClient& c, uint32_t count) {
    StreamReader& r = *c.Reader;
    while (count > 0) {
        if (r.ReceiveAvail <= 0 && Refill(c) != 0) {
            return -1;
        }
        uint32_t run = std::min(static_cast<uint32_t>(r.ReceiveAvail), count);
        r.ReceivePos += static_cast<int32_t>(run);
        r.ReceiveAvail -= static_cast<int32_t>(run);
        count -= run;
    }
    return 0;
}

// Reads up to a line end, which is taken from the stream but not stored, and returns the length, 0
// for an empty line. The line must have room for kLineBufferSize characters.
int ReceiveLine(StreamClient& c, char* line) {
    int n = 0;
    char b;
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    for (;;) {
        if (b == '\r') {
            // The byte after a carriage return is consumed as the rest of the line end.
            if (ReadByte(c, &b) != 0) {
                return -1;
            }
            break;
        }
        if (b == '\n') {
            break;
        }
        line[n++] = b;
        if (n == kLineBufferSize) {
            // The closing zero replaces the last character read. The rest of the line is still in
            // the stream and comes as the next line, which a caller can tell from the returned
            // kLineBufferSize.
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

// Accepts a line feed alone or one other byte followed by a line feed, such as the empty line
// after a part's headers. A second byte that isn't a line feed fails, with both bytes consumed.
int SkipLineEnd(StreamClient& c) {
    char b;
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    if (b == '\n') {
        return 0;
    }
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    return b == '\n' ? 0 : -1;
}

// Reads at most 16 lines, empty ones counted, and stops just after the boundary line.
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
        // Comparing just the beginning lets text after the boundary pass: with "--Foo", the line
        // "--Foo--" matches too.
        if (length >= r.BoundaryLength &&
            std::memcmp(r.LineBuffer, r.BoundaryLine, static_cast<size_t>(r.BoundaryLength)) == 0) {
            return 0;
        }
    }
    return -1;
}

} // namespace tolvane
