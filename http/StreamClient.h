// One HTTP/1.0 exchange with the recording server's event-playback CGI: connect, send the GET
// request (http/Request.h), read the response head up to the body's first boundary
// (http/ResponseHead.h). The parts are read by the multipart part reader (http/PartReader.h),
// every byte through the buffered receive (http/BufferedReceive.h). Every read is checked
// against the bytes actually held; malformed input fails the step quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/BufferedReceive.h"
#include "http/Request.h"
#include "http/ResponseHead.h"
#include "http/StreamReader.h"
#include "net/NetApi.h"
#include "net/Socket.h"

namespace tolvane {

// What the page's ConnectionFailed event reports for a TLS failure of the last Connect: 1000
// plus the TlsFailure (1001 to 1007), apart from the HTTP statuses (100 to 999) and 0 (no
// connection). 0 when the last Connect had no TLS failure.
int32_t TlsFailureStatus(const StreamClient& client);

// What ConnectionFailed reports when the server went silent past the time limit: while
// connecting, in the TLS handshake, in the response head or between two bytes of the body.
constexpr int32_t kTimedOutStatus = 1;
// The client's last failure was the time limit's (the connection has been dropped).
bool TimedOut(const StreamClient& client);

// Makes a client and tries once to reach the streaming state (its flags tell how far it got).
// Fails (null) for a request that http/RequestRules.h refuses (a host in no accepted form, a
// port outside 1 to 65535, a control character in a text, a cookie over 8 KB): nothing is sent.
// Waits end early when waker is raised.
// secure: TLS to the server, its certificate checked for host; nothing is sent outside TLS.
// timeLimitMs (0: none): how long the connection, the TLS handshake and the response head may
// take, each as a whole, and how long any wait for the next byte may take.
// memory (none: no budget, nothing remembered): the control's; the login it holds for the server
// is sent with the first request.
// madeAhead (none: the client connects): a connection to the same host, port and Secure, made
// ahead and never used (http/SpareConnection.h), which the first request goes on; when that
// request fails before any byte of an answer (the server had dropped it after all), it is asked
// once more on a fresh connection.
// SocketError and std::bad_alloc from the socket layer pass to the caller.
std::unique_ptr<StreamClient> CreateStreamClient(const std::string& host, int32_t port,
                                                 const std::string& path, const std::string& user,
                                                 const std::string& password,
                                                 const std::string& cookie, const NetWaker* waker,
                                                 bool secure = false, int32_t timeLimitMs = 0,
                                                 ClientMemory* memory = nullptr,
                                                 std::unique_ptr<SocketClient> madeAhead = nullptr);
// A client that reads from source, already connected and without a socket. Null when memory
// ran out.
std::unique_ptr<StreamClient> CreateStreamClientOnSource(ReceiveSource* source);

// Connects (a fresh socket when the old one was used) once the control's connection budget
// allows; a StreamStatus (kStreamConnectFailed also when a command cut the wait short).
int Connect(StreamClient& client);
// Sends the request and reads the response head up to the body's first boundary.
int RequestStream(StreamClient& client);
// Connects and requests unless the stream is already there. The first request carries no login;
// a 401 is answered within the same attempt, once: with Digest when it offers Digest (only
// then), else with Basic when it offers Basic or no scheme at all; a stale Digest nonce once
// more. What the server took (or asked for) is remembered in the control's memory, so that the
// next clients send it at once.
int EnsureStream(StreamClient& client);

} // namespace tolvane
