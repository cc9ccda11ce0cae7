// The TLS seam beside the socket one: one client session over a connected socket, through
// Schannel in the Windows build and OpenSSL in the native build. Portable: no Windows headers.
//
// The server's certificate is checked as a browser checks it: a chain to a trusted root, valid
// now, not revoked where the system can tell, issued for the name or IP address that was asked
// for; TLS 1.2 is the lowest version spoken. Every wait (including those in the middle of the
// handshake) ends at once when the waker is raised, and gives up at the call's deadline
// (kNetTimedOut). Raw records are read in bounded runs.
#pragma once

#include <memory>
#include <string>

#include "net/NetApi.h"

namespace tolvane {

// Why a session could not start.
enum class TlsFailure : int {
    None = 0,
    Handshake = 1,   // no TLS server, the peer closed, or no common version or cipher
    OldVersion = 2,  // the server would speak only a version below TLS 1.2
    Untrusted = 3,   // self-signed, or no chain to a trusted root
    Expired = 4,     // outside its validity period
    WrongName = 5,   // not issued for the host asked for
    Revoked = 6,     // revoked, as far as the system can tell
    Certificate = 7, // any other certificate fault (bad signature, wrong usage, ...)
};

class TlsSession {
public:
    TlsSession();
    ~TlsSession(); // frees the session; sends nothing (see Shutdown)
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Runs the handshake over the connected socket and checks the certificate against
    // serverName (a host name or a dotted IPv4 address, also sent for SNI when it is a name).
    // Returns 0, kNetCancelled, kNetTimedOut, or kNetFailed with Failure() telling why.
    int Start(SocketHandle socket, const std::string& serverName, const NetWaker* waker,
              NetDeadline deadline = kNoDeadline);
    TlsFailure Failure() const;

    // After a successful Start. Send encrypts and sends all bytes: the count, kNetFailed or
    // kNetCancelled. Receive gives at most capacity bytes of plaintext: the count, 0 when the
    // peer closed (close_notify or the end of the connection), kNetFailed (*error set) or
    // kNetCancelled.
    int Send(const char* bytes, int count, const NetWaker* waker,
             NetDeadline deadline = kNoDeadline);
    int Receive(char* buffer, int capacity, const NetWaker* waker, int* error,
                NetDeadline deadline = kNoDeadline);

    // Sends close_notify if the session is up; waits for nothing.
    void Shutdown(const NetWaker* waker);

    // Native build: trust the roots in this PEM file from now on, in place of the system's
    // (tests give their own test CA). The Windows build trusts the system store only and
    // returns false. Call before any session starts.
    static bool UseTrustedRoots(const std::string& pemFile);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tolvane
