// Test helpers: the recording server as a child process, a plain HTTP client on loopback, a
// reader for its multipart answers, and a folder of fixture events.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

// The recording server, started with args; stopped (SIGTERM) when destroyed.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return port_ > 0; }
    int Port() const { return port_; }
    const std::string& FirstLine() const { return firstLine_; }
    pid_t Pid() const { return pid_; }

    void Signal(int signal) const;
    // Waits for the process to end; its exit status (as waitpid gives it), or nothing on timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
    std::string firstLine_;
};

// One TCP connection to 127.0.0.1.
class Connection {
public:
    explicit Connection(int port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connected() const { return fd_ >= 0; }
    bool Send(const std::string& bytes);
    // Reads what arrives within timeout; nothing read and Closed() set when the peer closed.
    std::string ReadSome(std::chrono::milliseconds timeout, size_t max = 65536);
    // Reads until the peer closes (or the timeout passes; then TimedOut() is set).
    std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads exactly n bytes unless the peer closes or the timeout passes.
    std::string ReadExactly(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool Closed() const { return closed_; }
    bool TimedOut() const { return timedOut_; }
    int ReadCalls() const { return readCalls_; }
    void Close();

private:
    int fd_ = -1;
    bool closed_ = false;
    bool timedOut_ = false;
    int readCalls_ = 0;
};

// The request line and headers the control sends for an event.
std::string PlayerRequest(int eventId, int frameStart,
                          const std::string& extraHeaders = "Cookie: \r\n");
std::string PlayerRequestTarget(int eventId, int frameStart);

// Sends request and reads the whole answer.
std::string Fetch(int port, const std::string& request);

struct Part {
    std::vector<std::pair<std::string, std::string>> Headers; // as sent, in order
    std::string Body;
};

// A server answer cut up strictly: status line, headers, then the multipart body with the
// boundary from the Content-Type header. Problems are listed in Error (empty when all is well).
struct ParsedAnswer {
    std::string StatusLine;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Boundary;
    std::vector<Part> Parts;
    bool ClosingBoundary = false; // the last boundary line was "--NAME--"
    std::string Rest;             // bytes after the last boundary line
    std::string Error;

    std::optional<std::string> Header(const std::string& name) const;
};

// Parses the answer; a part with Content-Length is taken by length (and must be followed by
// CR LF and a boundary line), one without up to the CR LF before the next boundary line.
ParsedAnswer ParseAnswer(const std::string& answer);

std::optional<std::string> PartHeader(const Part& part, const std::string& name);

// A temporary folder of events, removed when destroyed.
class EventFolder {
public:
    EventFolder();
    ~EventFolder();
    const std::string& Path() const { return root_; }

    // Adds an event with frames of the given bodies and a manifest of the given extra lines.
    void AddEvent(int id, const std::vector<std::string>& frames,
                  const std::string& manifestExtra = "");
    // A frame body that looks like a small JPEG picture of n bytes, different for every seed.
    static std::string FakeJpeg(size_t n, unsigned seed);

private:
    std::string root_;
};

std::optional<std::string> ReadFile(const std::string& path);

} // namespace tolvane::testing
