// The socket layer: one TCP connection to a named host and port. Only the stream worker thread
// that made a socket uses it. Portable: the system calls go through net/NetApi.h.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/NetApi.h"
#include "net/Tls.h"

namespace tolvane {

// Raised when the socket library cannot start or a socket cannot be made; carries a fixed text.
class SocketError : public std::runtime_error {
public:
    explicit SocketError(const char* text) : std::runtime_error(text) {}
};

// Number of live Socket objects in the module; the socket library is started with the first and
// cleaned up with the last.
int32_t SocketCount();

// Starts the socket library for one more socket; throws SocketError("Could not start WSA").
void StartWinsock();

class Socket {
public:
    Socket(); // throws SocketError ("Could not start WSA" or "INVALID_SOCKET")
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Closes the handle once; later calls do nothing.
    void Close();
    bool IsOpen() const { return Handle != 0 && Handle != kInvalidSocketHandle; }

    SocketHandle Handle = 0; // 0 before creation, kInvalidSocketHandle once closed
    int32_t* RefCount = nullptr;
};

class SocketClient : public Socket {
public:
    // secure: the connection speaks TLS, with the server's certificate checked for host.
    SocketClient(std::string host, int32_t port, bool secure = false);
    ~SocketClient() override;

    // Resolves HostName and connects to the first of its addresses that answers (net/Connect.h)
    // on the low 16 bits of PortNumber; a secure client then runs the TLS handshake and checks
    // the certificate, and any failure closes the socket before a byte of the caller's is sent.
    // The socket held before is replaced by the new one, so a client can connect again after its
    // connection was lost. Returns 0 or -1; never throws.
    int Connect();
    // Ends the TLS session (close_notify) if there is one, then closes the socket.
    void Close();

    // Through TLS on a secure client, straight on the socket otherwise; as NetSend and
    // NetReceive, with this client's waker. A secure client whose session is not up fails.
    int Send(const char* bytes, int count);
    int Receive(char* buffer, int capacity, int* error);
    // As Receive, the bytes beyond capacity going on into `more` (NetReceiveSplit); through TLS
    // only `buffer` is filled.
    int ReceiveSplit(char* buffer, int capacity, char* more, int moreCapacity, int* error);

    // Bytes sent and received since the last Connect (plaintext on a secure client).
    uint64_t BytesSent() const { return sent_; }
    uint64_t BytesReceived() const { return received_; }
    // A connection that carries no request yet is still worth a request: open, nothing has come
    // from the server and it has not closed its side (a server that drops an idle connection
    // closes it, some with a 408 first). Looks without waiting; a secure client takes in what
    // the server sent after the handshake (session tickets) on the way.
    bool StillIdle();

    // Why the last secure Connect failed in its handshake or certificate check (None if not).
    TlsFailure LastTlsFailure() const { return tlsFailure_; }

    // The time limit of this client's waits in milliseconds (0: none): the lookup and the
    // connection to any of the host's addresses together, the TLS handshake as a whole, and
    // every send and receive (so the gap between two bytes).
    void SetTimeLimit(int32_t ms) { timeLimitMs_ = ms; }
    int32_t TimeLimit() const { return timeLimitMs_; }
    // A deadline over every send and receive from now until it is set back to kNoDeadline, on
    // top of the limit of each (a response head that has to arrive as a whole).
    void SetExchangeDeadline(NetDeadline deadline) { exchangeDeadline_ = deadline; }
    // The last call that failed gave up at a time limit (a silent server, not a refusal).
    bool TimedOut() const { return timedOut_; }

    // Waits of this client end early when this waker is raised (none: plain blocking waits).
    void SetWaker(const NetWaker* waker) { Waker = waker; }

    std::string HostName;
    int32_t PortNumber = 0;
    const NetWaker* Waker = nullptr;
    const bool Secure = false;

private:
    NetDeadline WaitDeadline() const;
    int Note(int result);

    std::unique_ptr<TlsSession> tls_; // the session of the open secure connection
    TlsFailure tlsFailure_ = TlsFailure::None;
    int32_t timeLimitMs_ = 0;
    NetDeadline exchangeDeadline_ = kNoDeadline;
    bool timedOut_ = false;
    uint64_t sent_ = 0;
    uint64_t received_ = 0;
    bool neverConnected_ = true; // the socket held is the one made with the client
};

// Sends all bytes of text on the socket; the result is the count sent or a negative NetApi code.
int SendText(const std::string& text, Socket& socket, const NetWaker* waker = nullptr);

} // namespace tolvane
