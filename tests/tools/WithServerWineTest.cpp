// Runs as a Windows program under Wine inside scripts/with-server: the live recording server
// must be reachable at 127.0.0.1:TOLVANE_SERVER_PORT over WinSock and serve a whole event.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "http/PartReader.h"
#include "http/StreamClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Tests the live recording server over plain TCP on loopback and through the stream client. The
// port comes from the environment, and an unset or unreadable one becomes 0 and fails the tests
// that check it. A WinSock object must be alive before Exchange is called, as socket calls fail
// until WSAStartup has succeeded. Exchange collects the whole answer as one string, and the tests
// then search it by offset.
class WinSock {
public:
    WinSock() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    // A successful WSAStartup must be paired with one WSACleanup; a failed one must not be.
    ~WinSock() {
        if (started_)
            WSACleanup();
    }
    bool Started() const { return started_; }

private:
    WSADATA data_{};
    bool started_ = false;
};

// Sends request to the server and returns all it answers until it closes.
std::string Exchange(int port, const std::string& request) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[4096];
        int n;
        // recv gives 0 when the server closes and a negative value on an error. Both end the loop,
        // so the caller gets whatever arrived until then.
        while ((n = recv(s, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    closesocket(s);
    return answer;
}

int ServerPort() {
    const char* text = std::getenv("TOLVANE_SERVER_PORT");
    // atoi gives 0 for text without a leading number, so 0 stands for both unset and unreadable.
    return text ? std::atoi(text) : 0;
}

TEST(WithServerUnderWine, PortReachesWindowsPrograms) {
    EXPECT_GT(ServerPort(), 0) << "TOLVANE_SERVER_PORT is not set in the Windows program";
}

TEST(WithServerUnderWine, WholeEventArrivesOverWinSock) {
    WinSock winsock;
    ASSERT_TRUE(winsock.Started());
    int port = ServerPort();
    ASSERT_GT(port, 0);
    std::string answer = Exchange(
        port, "GET /ovisto/cgi/player_src.cgi?eventid=1&framestart=0&timestamp=0 HTTP/1.0\r\n"
              "Cookie: \r\n\r\n");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    ASSERT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer.substr(0, 80);
    EXPECT_NE(answer.find("Content-Type: multipart/x-mixed-replace; boundary=tolvaneframe\r\n"),
              std::string::npos);
    // Every part is a JPEG picture of its announced length followed by CR LF and a boundary line.
    size_t parts = 0;
    size_t at = answer.find("\r\n\r\n--tolvaneframe\r\n");
    ASSERT_NE(at, std::string::npos);
    // Skips the blank line's end (4) and "--tolvaneframe" with its CR LF (14 + 2), to the first
    // part's headers.
    at += 4 + 16;
    const std::string lengthKey = "Content-Length: ";
    while (at < answer.size()) {
        size_t key = answer.find(lengthKey, at);
        ASSERT_NE(key, std::string::npos);
        size_t length = std::strtoul(answer.c_str() + key + lengthKey.size(), nullptr, 10);
        size_t body = answer.find("\r\n\r\n", key) + 4;
        // Keeps next within the answer, as compare throws when its position lies past the end.
        ASSERT_LE(body + length, answer.size());
        // FF D8 is the marker that begins a JPEG file.
        EXPECT_EQ(answer.compare(body, 2, "\xFF\xD8"), 0) << "part " << parts;
        size_t next = body + length;
        ASSERT_EQ(answer.compare(next, 16, "\r\n--tolvaneframe"), 0) << "part " << parts;
        ++parts;
        // next + 2 steps over the CR LF after the picture, so the search finds the one ending the
        // boundary line. The next part's headers follow it.
        at = answer.find("\r\n", next + 2) + 2;
        // The 16 characters just compared end at next + 16. Two more dashes there mark the closing
        // boundary, after which no part follows.
        if (answer.compare(next + 16, 2, "--") == 0)
            break;
    }
    EXPECT_EQ(parts, 100u);
}

TEST(WithServerUnderWine, UnknownEventIsNotFound) {
    WinSock winsock;
    ASSERT_TRUE(winsock.Started());
    std::string answer = Exchange(
        ServerPort(),
        "GET /ovisto/cgi/player_src.cgi?eventid=999&framestart=0&timestamp=0 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.0 404 ", 0), 0u) << answer.substr(0, 80);
}

// The sample frame file, through Wine's drive for the Unix root.
std::string SampleFrame(int event, int frame) {
    const char* dir = std::getenv("TOLVANE_EVENTS_DIR");
    if (!dir)
        return {};
    char name[32];
    // Event 2, frame 80 gives "/2/0080.jpg".
    std::snprintf(name, sizeof name, "/%d/%04d.jpg", event, frame);
    std::ifstream in(std::string("Z:") + dir + name, std::ios::binary);
    // A file that can't be opened gives an empty string, like an unset directory.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(WithServerUnderWine, ControlStreamClientPlaysOverWinSock) {
    int port = ServerPort();
    ASSERT_GT(port, 0);
    ASSERT_NE(SampleFrame(2, 0), "") << "the sample frames are not readable from Windows";
    auto client = tolvane::CreateStreamClient(
        "127.0.0.1", port, "ovisto/cgi/player_src.cgi?eventid=2&framestart=80&timestamp=0", "root",
        "qavro", "", nullptr);
    ASSERT_NE(client, nullptr);
    std::vector<char> buffer(tolvane::kMaxPartSize);
    // The request starts at frame 80, so the first part must match file 0080.jpg and the twentieth
    // 0099.jpg.
    for (int frame = 80; frame < 100; ++frame) {
        char type[tolvane::kTextFieldSize] = {};
        uint32_t length = 0;
        // The header must be read before the body: it moves the stream to the picture and gives
        // the length compared below.
        ASSERT_EQ(tolvane::ReadPartHeader(*client, type, &length), 0) << "frame " << frame;
        ASSERT_EQ(tolvane::ReadPartBody(*client, buffer.data(), uint32_t(buffer.size())), 0)
            << "frame " << frame;
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two binary pictures.
        EXPECT_TRUE(std::string(buffer.data(), length) == SampleFrame(2, frame))
            << "frame " << frame;
    }
}

} // namespace
