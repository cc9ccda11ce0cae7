/*
 * Serves one HTTP connection from its first byte to its close. ServeConnection reads the head
 * under a deadline, parses it, then checks method, path, query, event and credentials in that
 * order; the first failure picks the error status. A request that passes gets the event's JPEG
 * frames as one multipart response. All output goes through Responder, which applies the
 * configured status line and pacing. Options, events, the stop signal and the traffic record come
 * from ServerShared, whose LogLock guards the writes to stderr.
 */
#include "tools/recording-server/Connection.h"

#include "tools/recording-server/Credentials.h"
#include "tools/recording-server/HttpRequest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace tolvane::recording {

const char kPlayerPath[] = "/ovisto/cgi/player_src.cgi";

namespace {

constexpr size_t kMaxHead = 16384;
constexpr int kLingerMs = 2000;

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

// Writes responses to a descriptor it does not own; ServeConnection keeps the UniqueFd and closes
// it.
class Responder {
public:
    Responder(ServerShared& shared, int fd) : shared_(shared), fd_(fd) {}

    std::string StatusLine(int status) const {
        // A configured status line replaces the one for every status, errors included. The text
        // body of an error still carries the real code.
        if (!shared_.Options.StatusLine.empty())
            return shared_.Options.StatusLine + "\r\n";
        return "HTTP/1.0 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    }

    // Sends bytes, in small chunks with pauses when trickling. False once the peer is gone.
    bool Send(const std::string& bytes) {
        const ServerOptions& o = shared_.Options;
        if (o.TrickleMs <= 0) {
            return SendAll(fd_, bytes.data(), bytes.size(), shared_.Stop, shared_.Traffic) ==
                   IoResult::Ok;
        }
        // With a chunk of 1000, 2500 bytes go out as 1000, 1000 and 500 with two pauses, none
        // before the first chunk. The chunk size must be above zero, because the loop advances by
        // it.
        for (size_t at = 0; at < bytes.size(); at += o.TrickleChunk) {
            if (at > 0 && !SleepUnlessStopped(o.TrickleMs, shared_.Stop))
                return false;
            size_t n = std::min(o.TrickleChunk, bytes.size() - at);
            if (SendAll(fd_, bytes.data() + at, n, shared_.Stop, shared_.Traffic) != IoResult::Ok)
                return false;
        }
        return true;
    }

    // Each extra header must end in its own CRLF, because the blank line that ends the head
    // follows directly.
    void SendError(int status, const char* extraHeaders = "") {
        std::string body = std::to_string(status) + " " + ReasonPhrase(status) + "\n";
        Send(StatusLine(status) +
             "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    }

private:
    ServerShared& shared_;
    int fd_;
};

// Reads the request head; its status is 0 when one arrived, else what to answer (0 with an
// empty head: the peer left or the server stops, answer nothing).
int ReadHead(ServerShared& shared, int fd, std::string& head) {
    std::string data;
    char buffer[4096];
    // One deadline covers the whole head, so a client that sends a byte now and then cannot extend
    // it. The steady clock ignores changes to the system time.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(shared.Options.HeadTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 408;
        size_t got = 0;
        IoResult r = ReceiveSome(fd, buffer, sizeof buffer, got, int(left.count()), shared.Stop,
                                 shared.Traffic);
        if (r == IoResult::TimedOut)
            return 408;
        if (r != IoResult::Ok)
            return 0;
        data.append(buffer, got);
        size_t end = FindHeadEnd(data);
        if (end > 0) {
            // The limit is tested twice: here for a head that is complete but too long, and below
            // for one that has not ended yet.
            if (end > kMaxHead)
                return 431;
            // Bytes received after the head are dropped.
            head = data.substr(0, end);
            return 0;
        }
        if (data.size() > kMaxHead)
            return 431;
    }
}

bool CredentialsMatch(const HttpRequest& request, const Event& event) {
    bool ok = true;
    if (event.NeedsCredentials()) {
        std::optional<std::string> auth = request.Header("authorization");
        ok = auth && BasicAuthorizationMatches(*auth, event.User, event.PasswordHash);
    }
    if (event.NeedsCookie()) {
        std::optional<std::string> cookie = request.Header("cookie", "; ");
        // The cookie test stands before "&& ok" so that it runs even when the password check has
        // failed, while that failure still decides the result.
        ok = cookie && CookieMatches(*cookie, event.CookieHash) && ok;
    }
    return ok;
}

std::string PartHeader(const ServerOptions& o, size_t length) {
    std::string type = "Content-Type: image/jpeg\r\n";
    std::string size = "Content-Length: " + std::to_string(length) + "\r\n";
    // Without a length the client has to find the frame's end by the boundary. This option wins
    // over LengthFirst.
    if (o.NoLength)
        return type + "\r\n";
    if (o.LengthFirst)
        return size + type + "\r\n";
    return type + size + "\r\n";
}

// Streams frames from the start frame on; returns the number of frames sent whole.
// Every part is written as the client reads: the client paces itself.
int StreamEvent(ServerShared& shared, Responder& out, int fd, const Event& event,
                int32_t frameStart) {
    const ServerOptions& o = shared.Options;
    std::string boundaryLine = "--" + o.Boundary;
    std::string header = out.StatusLine(200);
    header += "Content-Type: multipart/x-mixed-replace; boundary=";
    header += o.QuoteBoundary ? "\"" + o.Boundary + "\"" : o.Boundary;
    header += "\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n";
    size_t count = event.FramePaths.size();
    // The limit caps the end index, not the number sent: with 10 allowed and a start at frame 4,
    // frames 4 to 9 go out. A negative value means no limit.
    if (o.MaxFrames >= 0) {
        count = std::min(count, size_t(o.MaxFrames));
    }
    // A start past the end also lands here, as would a negative one, which turns into a huge value
    // in the cast.
    if (size_t(frameStart) >= count) {
        out.Send(header); // an empty event: nothing after the headers
        return 0;
    }
    // The first boundary goes out with the headers, because each part below ends with the boundary
    // that follows it.
    if (!out.Send(header + boundaryLine + "\r\n"))
        return 0;
    int sent = 0;
    for (size_t i = size_t(frameStart); i < count; ++i, ++sent) {
        // The options count frames sent on this connection, not frame numbers in the event, so 0
        // acts before the first part.
        if (sent == o.CloseAfter)
            return sent;
        if (sent == o.StallAfter) {
            if (o.StallForMs >= 0) {
                WaitForPeerCloseFor(fd, o.StallForMs, shared.Stop);
            } else {
                WaitForPeerClose(fd, shared.Stop);
            }
            return sent;
        }
        // Frames are read one at a time as their turn comes. The 200 status is already out by
        // then, so an unreadable file can only end the stream early.
        std::optional<std::string> body = ReadWholeFile(event.FramePaths[i]);
        if (!body) {
            std::lock_guard<std::mutex> lock(shared.LogLock);
            std::fprintf(stderr, "recording-server: cannot read %s\n", event.FramePaths[i].c_str());
            return sent;
        }
        // Only the frame at this count is padded with zero bytes. It happens before PartHeader, so
        // a Content-Length matches the padded body.
        if (sent == o.OversizeAfter && body->size() < o.OversizeBytes) {
            body->resize(o.OversizeBytes, '\0');
        }
        std::string part = PartHeader(o, body->size());
        part += *body;
        // Sending the next boundary with the frame lets the client see at once that the frame is
        // complete. With a count of 3, frames 0 and 1 end in a plain boundary and frame 2 in the
        // closing one with "--".
        part += "\r\n" + boundaryLine + (i + 1 == count ? "--\r\n" : "\r\n");
        if (!out.Send(part))
            return sent;
    }
    return sent;
}

void Log(ServerShared& shared, const HttpRequest* request, int status, const std::string& detail) {
    if (shared.Options.Quiet)
        return;
    std::string what =
        request ? request->Method + " " + std::string(request->Path()) : "(no request)";
    // Method and path come from the client, so control and non-ASCII bytes become '?' and cannot
    // break up the log line.
    for (char& c : what) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    }
    std::lock_guard<std::mutex> lock(shared.LogLock);
    std::fprintf(stderr, "recording-server: %s -> %d%s\n", what.c_str(), status, detail.c_str());
}

} // namespace

void ServeConnection(ServerShared& shared, UniqueFd fd) {
    SetNonBlocking(fd.Get());
    Responder out(shared, fd.Get());
    std::string head;
    int status = ReadHead(shared, fd.Get(), head);
    HttpRequest request;
    // Status 0 alone is ambiguous: an empty head means there is nobody to answer, so the
    // connection closes without a response.
    if (status == 0 && head.empty()) {
        fd.Reset();
        return;
    }
    if (status == 0)
        status = ParseRequestHead(head, request);
    if (status != 0) {
        Log(shared, nullptr, status, "");
        out.SendError(status);
        CloseGracefully(fd, kLingerMs, shared.Stop);
        return;
    }
    // Each test relies on the ones before it. Credentials come last because they are stored with
    // the event, which has to be found first.
    if (request.Method != "GET") {
        Log(shared, &request, 405, "");
        out.SendError(405, "Allow: GET\r\n");
    } else if (request.Path() != kPlayerPath) {
        Log(shared, &request, 404, "");
        out.SendError(404);
    } else if (std::optional<PlayerQuery> query = ParsePlayerQuery(request.Query()); !query) {
        Log(shared, &request, 400, " (query)");
        out.SendError(400);
    } else if (std::optional<Event> event = shared.Events.Find(query->EventId); !event) {
        Log(shared, &request, 404, " (event " + std::to_string(query->EventId) + ")");
        out.SendError(404);
    } else if (!CredentialsMatch(request, *event)) {
        Log(shared, &request, 401, " (event " + std::to_string(query->EventId) + ")");
        out.SendError(401, "WWW-Authenticate: Basic realm=\"Tolvane recording server\"\r\n");
    } else {
        // Logged before streaming, so the entry appears when playback starts, not when it ends.
        Log(shared, &request, 200,
            " (event " + std::to_string(query->EventId) + " from frame " +
                std::to_string(query->FrameStart) + ")");
        StreamEvent(shared, out, fd.Get(), *event, query->FrameStart);
    }
    CloseGracefully(fd, kLingerMs, shared.Stop);
}

} // namespace tolvane::recording
