/*
 * Runs a server program as a child process, talks to it over plain loopback sockets and takes its
 * HTTP answers apart, so that tests can check the bytes on the wire. ServerProcess learns the port
 * from the child's first output line. A Connection opened on that port sends a request and
 * collects the answer under a deadline, and ParseAnswer cuts the collected string into headers and
 * parts by moving one position forward through it. EventFolder writes event files on disk that a
 * server can be pointed at. Process, socket and parse failures show up in state or return values,
 * so callers check Started, Connected, TimedOut or Error.
 */
#include "tests/tools/ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <filesystem>

#ifndef TOLVANE_RECORDING_SERVER
#error "TOLVANE_RECORDING_SERVER must name the server program"
#endif

namespace tolvane::testing {

namespace {

// Clamped at zero because poll takes a negative timeout as "wait without limit". The cast drops
// fractions, so 0.9 ms left already counts as 0 and ends the waiting loops.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

} // namespace

// Blocks until the child has printed its first line, closed its output or used up 20 seconds. On
// failure port_ stays 0, which is what Started() tests. A failed exec ends quickly: the child
// exits with 127, the pipe closes and the read below returns 0.
ServerProcess::ServerProcess(const std::vector<std::string>& args) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the new program; the copy that dup2 makes on standard
    // output does not inherit the flag and so survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> all = {TOLVANE_RECORDING_SERVER};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings held by `all`, which must not change before execv has
    // used them. The list is built before the fork, so the child has only system calls left to
    // make.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end had to be closed first: while it is open, a child that dies early
    // would not produce an end of file here.
    stdoutFd_ = out[0];
    if (pid_ < 0)
        return;
    // The first line names the port.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    char c;
    // One deadline covers the whole line, and reading single bytes stops exactly at the line feed,
    // leaving later output in the pipe.
    while (MillisecondsLeft(deadline) > 0) {
        pollfd p{stdoutFd_, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
            break;
        if (::read(stdoutFd_, &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        line += c;
    }
    firstLine_ = line;
    const std::string prefix = "Listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0)
        port_ = std::atoi(line.c_str() + prefix.size());
}

// Asks politely first and kills after ten seconds. WaitForExit also reaps the child, and it resets
// pid_, so nothing is signalled if a test has already waited for the end. The pipe is closed last,
// so the server can still write while it shuts down.
ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!WaitForExit(std::chrono::seconds(10))) {
            ::kill(pid_, SIGKILL);
            WaitForExit(std::chrono::seconds(10));
        }
    }
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
}

void ServerProcess::Signal(int signal) const {
    // The guard matters: kill with 0 or -1 addresses a process group or every reachable process
    // instead of one child.
    if (pid_ > 0)
        ::kill(pid_, signal);
}

std::optional<int> ServerProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Once reaped, the number may be given to another process, so it is forgotten; later
            // calls to Signal do nothing and later waits return nothing.
            pid_ = -1;
            return status;
        }
        // Checked after waitpid, so even a zero timeout looks once for a child that has already
        // ended.
        if (r < 0 || MillisecondsLeft(deadline) == 0)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Connection::Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Closing on failure makes Connected() mean that the connection stands, not just that a socket
    // exists.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        Close();
}

Connection::~Connection() {
    Close();
}

void Connection::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Resetting the descriptor makes a second Close harmless, such as the destructor's after an
    // explicit one.
    fd_ = -1;
}

// Loops because send may accept only part of the bytes. An empty string on an open connection
// sends nothing and gives true.
bool Connection::Send(const std::string& bytes) {
    size_t at = 0;
    while (fd_ >= 0 && at < bytes.size()) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole test program.
        ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return fd_ >= 0;
}

// Does at most one poll and one recv. An empty result is told apart by the flags: timedOut_ is
// reset on each call, while closed_ stays set once the peer has gone.
std::string Connection::ReadSome(std::chrono::milliseconds timeout, size_t max) {
    timedOut_ = false;
    std::string data;
    if (fd_ < 0 || closed_)
        return data;
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, int(timeout.count()));
    if (n <= 0) {
        timedOut_ = true;
        return data;
    }
    data.resize(max);
    ssize_t got = ::recv(fd_, data.data(), max, 0);
    ++readCalls_;
    // A receive error such as a reset counts as closed, just like an orderly end. The descriptor
    // stays open until Close, so Connected() remains true.
    if (got <= 0) {
        closed_ = true;
        data.clear();
    } else {
        data.resize(size_t(got));
    }
    return data;
}

// The deadline spans all reads, so a server that trickles bytes cannot extend it. What arrived
// before a timeout is still returned.
std::string Connection::ReadAll(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all;
    while (!closed_) {
        int left = MillisecondsLeft(deadline);
        if (left == 0) {
            timedOut_ = true;
            break;
        }
        all += ReadSome(std::chrono::milliseconds(left));
        if (timedOut_)
            break;
    }
    return all;
}

std::string Connection::ReadExactly(size_t n, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all;
    while (!closed_ && all.size() < n) {
        int left = MillisecondsLeft(deadline);
        if (left == 0) {
            timedOut_ = true;
            break;
        }
        // Asks only for what is missing, so later bytes stay in the socket for the next read: with
        // n = 100 and 60 bytes held, at most 40 are taken.
        all += ReadSome(std::chrono::milliseconds(left), n - all.size());
        if (timedOut_)
            break;
    }
    return all;
}

// The fixed timestamp equals the one AddEvent writes into its manifests.
std::string PlayerRequestTarget(int eventId, int frameStart) {
    return "/ovisto/cgi/player_src.cgi?eventid=" + std::to_string(eventId) +
           "&framestart=" + std::to_string(frameStart) + "&timestamp=1767225600000";
}

// extraHeaders must bring its own CR LF after each header, since the empty line that ends the head
// follows directly.
std::string PlayerRequest(int eventId, int frameStart, const std::string& extraHeaders) {
    return "GET " + PlayerRequestTarget(eventId, frameStart) + " HTTP/1.0\r\n" + extraHeaders +
           "\r\n";
}

// A failed connect or send gives an empty string, which ParseAnswer reports as "no status line".
std::string Fetch(int port, const std::string& request) {
    Connection c(port);
    if (!c.Connected() || !c.Send(request))
        return {};
    return c.ReadAll();
}

std::optional<std::string> ParsedAnswer::Header(const std::string& name) const {
    // Names are compared without regard to case, and the first of several equal headers wins.
    for (const auto& [key, value] : Headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> PartHeader(const Part& part, const std::string& name) {
    for (const auto& [key, value] : part.Headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

// Takes one CR LF ended line from data at pos; nothing when there is none.
std::optional<std::string> TakeLine(const std::string& data, size_t& pos) {
    size_t end = data.find("\r\n", pos);
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = data.substr(pos, end - pos);
    pos = end + 2;
    return line;
}

// On success pos stands on the first byte after the empty line, which is where the body begins.
// Lines ended by a lone LF are not recognised.
bool TakeHeaders(const std::string& data, size_t& pos,
                 std::vector<std::pair<std::string, std::string>>& headers, std::string& error) {
    for (;;) {
        std::optional<std::string> line = TakeLine(data, pos);
        if (!line) {
            error = "headers do not end";
            return false;
        }
        if (line->empty())
            return true;
        size_t colon = line->find(':');
        if (colon == std::string::npos) {
            error = "header line without colon: " + *line;
            return false;
        }
        std::string value = line->substr(colon + 1);
        while (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        headers.emplace_back(line->substr(0, colon), value);
    }
}

std::string BoundaryFrom(const std::string& contentType) {
    size_t at = contentType.find("boundary=");
    if (at == std::string::npos)
        return {};
    // 9 is the length of "boundary=". An unquoted name runs to the end of the value. For a quoted
    // "a-b" the closing quote is at 4, so three characters from 1 are kept; without a closing
    // quote the name becomes empty and ParseAnswer reports it.
    std::string name = contentType.substr(at + 9);
    if (!name.empty() && name.front() == '"') {
        size_t close = name.find('"', 1);
        name = close == std::string::npos ? std::string() : name.substr(1, close - 1);
    }
    return name;
}

} // namespace

ParsedAnswer ParseAnswer(const std::string& answer) {
    ParsedAnswer parsed;
    size_t pos = 0;
    std::optional<std::string> status = TakeLine(answer, pos);
    if (!status) {
        parsed.Error = "no status line";
        return parsed;
    }
    parsed.StatusLine = *status;
    if (!TakeHeaders(answer, pos, parsed.Headers, parsed.Error))
        return parsed;
    std::optional<std::string> type = parsed.Header("Content-Type");
    // Other answers, such as error texts, are not cut up: the whole body goes into Rest.
    if (!type || type->rfind("multipart/x-mixed-replace;", 0) != 0) {
        parsed.Rest = answer.substr(pos);
        return parsed;
    }
    parsed.Boundary = BoundaryFrom(*type);
    if (parsed.Boundary.empty()) {
        parsed.Error = "no boundary";
        return parsed;
    }
    const std::string line = "--" + parsed.Boundary;
    if (pos == answer.size())
        return parsed; // an empty event
    std::optional<std::string> first = TakeLine(answer, pos);
    if (!first || *first != line) {
        parsed.Error = "no first boundary line";
        return parsed;
    }
    // At the top of each round pos stands just after a boundary line. A stream ending there is
    // accepted, with ClosingBoundary left false.
    while (pos < answer.size()) { // the stream may end after any boundary line
        Part part;
        if (!TakeHeaders(answer, pos, part.Headers, parsed.Error)) {
            parsed.Error = "part " + std::to_string(parsed.Parts.size()) + ": " + parsed.Error;
            return parsed;
        }
        size_t end;
        if (std::optional<std::string> length = PartHeader(part, "Content-Length")) {
            end = pos + std::strtoull(length->c_str(), nullptr, 10);
            if (end > answer.size()) {
                parsed.Error = "part " + std::to_string(parsed.Parts.size()) + " is cut short";
                return parsed;
            }
        } else {
            // Stops before the CR LF, so the check below works the same for parts with and without
            // a length.
            end = answer.find("\r\n" + line, pos);
            if (end == std::string::npos) {
                parsed.Error = "part without length has no boundary after it";
                return parsed;
            }
        }
        part.Body = answer.substr(pos, end - pos);
        pos = end;
        parsed.Parts.push_back(std::move(part));
        // The part is already in the list, hence size() - 1 in these messages; the earlier ones
        // use size() for a part not yet added. Both count from 0.
        if (answer.compare(pos, 2, "\r\n") != 0) {
            parsed.Error = "no CR LF after part " + std::to_string(parsed.Parts.size() - 1);
            return parsed;
        }
        pos += 2;
        std::optional<std::string> next = TakeLine(answer, pos);
        if (next && *next == line + "--") {
            parsed.ClosingBoundary = true;
            parsed.Rest = answer.substr(pos);
            return parsed;
        }
        if (!next || *next != line) {
            parsed.Error = "no boundary line after part " + std::to_string(parsed.Parts.size() - 1);
            return parsed;
        }
    }
    return parsed;
}

EventFolder::EventFolder() {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/tolvane-events-XXXXXX";
    char* made = ::mkdtemp(pattern);
    root_ = made ? made : "";
}

EventFolder::~EventFolder() {
    if (!root_.empty()) {
        // With an error code, remove_all reports file system failures there instead of throwing
        // out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

void EventFolder::AddEvent(int id, const std::vector<std::string>& frames,
                           const std::string& manifestExtra) {
    std::string dir = root_ + "/" + std::to_string(id);
    std::filesystem::create_directories(dir);
    std::ofstream manifest(dir + "/manifest", std::ios::binary);
    // manifestExtra is appended as it is, so its lines carry their own line ends.
    manifest << "start=1767225600\nend=1767225610\ntimestamp=1767225600000\nframes="
             << frames.size() << "\n"
             << manifestExtra;
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04zu.jpg", i);
        std::ofstream(dir + name, std::ios::binary) << frames[i];
    }
}

std::string EventFolder::FakeJpeg(size_t n, unsigned seed) {
    // Start and end markers of a JPEG file around bytes that include CR, LF and hyphens.
    std::string body = "\xFF\xD8\xFF\xE0";
    // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on every run.
    uint32_t x = seed * 2654435761u + 12345u;
    // Leaves room for the two end bytes: for n = 1500 the filler stops at 1498. Below 6 the
    // markers alone are too long, and the final substr cuts them to n.
    while (body.size() + 2 < n) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short cycles.
        char c = char(x >> 24);
        body += c;
    }
    body += "\xFF\xD9";
    return body.substr(0, n);
}

// A file that cannot be opened gives nothing, while an empty file gives an empty string.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace tolvane::testing
