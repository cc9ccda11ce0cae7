// The state of one HTTP exchange with the recording server, shared by its readers: the status
// codes of their steps, their bounds, and the reader's buffers and fields. Each layer reads
// through the one below it: the buffered receive (http/BufferedReceive.h) over the socket or a
// source, the response head (http/ResponseHead.h), and the multipart part reader
// (http/PartReader.h); the client (http/StreamClient.h) connects and sends the request
// (http/Request.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/Challenge.h"
#include "http/ChunkedDecoder.h"
#include "http/ClientMemory.h"
#include "http/DigestAuth.h"

namespace tolvane {

class SocketClient;
struct StreamClient;

// Status codes of the client's operations (0 is success).
enum StreamStatus : int {
    kStreamOk = 0,
    kStreamNoDestination = 2,  // a missing buffer, or a capacity of 0
    kStreamNoReader = 3,       // Connect on a client without a reader
    kStreamConnectFailed = 4,  // connection failed, not connected, or the body's receive failed
    kStreamBadStatus = 5,      // status line missing, unusable, or neither 200 nor 401
    kStreamUnauthorized = 6,   // status 401
    kStreamPartTooLarge = 7,   // the part is longer than the caller's buffer
    kStreamNoBoundary = 8,     // no multipart content type with a boundary, or no first boundary
    kStreamBadPartType = 9,    // no usable part content type
    kStreamBadPartLength = 10, // the line after the content type is neither empty nor a length
    kStreamPartUnbounded = 11, // an unsized part's boundary not found, or none after a body
    // A secure Connect that failed in TLS (nothing of the request was sent): 11 + TlsFailure.
    kStreamTlsHandshake = 12,         // no TLS server, the peer closed, no common cipher
    kStreamTlsOldVersion = 13,        // the server speaks only versions below TLS 1.2
    kStreamCertificateUntrusted = 14, // self-signed, or no chain to a trusted root
    kStreamCertificateExpired = 15,   // outside its validity period
    kStreamCertificateWrongName = 16, // not issued for IPAddress
    kStreamCertificateRevoked = 17,   // revoked
    kStreamCertificateInvalid = 18,   // any other certificate fault
};

// The largest part body that is delivered (16 MiB): a longer part is passed over whole.
constexpr uint32_t kMaxPartSize = 16u * 1024 * 1024;
constexpr int kLineBufferSize = 256;
constexpr int kReceiveBufferSize = 512;
constexpr int kTextFieldSize = 128;
// The response head: its header lines are read into a line buffer of their own, large enough for
// an authentication challenge; a longer line is read to its end and ignored. The head is held to
// a number of header lines and of bytes in all.
constexpr int kHeadLineSize = 1024;
constexpr int kHeadLineLimit = 100;
constexpr int kHeadByteLimit = 16384;

// Where the reader's bytes come from when not from the connection's socket (fuzzing, benchmarks).
// Receive returns the count (above 0), 0 when the peer closed, kNetFailed with *error, or
// another negative value for a cancelled wait.
class ReceiveSource {
public:
    virtual ~ReceiveSource() = default;
    virtual int Receive(char* buffer, int capacity, int* error) = 0;
};

struct StreamReader {
    int32_t IsConnected = 0;
    int32_t HasLength = 0;
    int32_t HeadersRead = 0;
    // Collects an unsized part while it is scanned; grows as needed up to the largest part
    // plus its boundary line, and is kept for the next part.
    std::vector<char> PartData;
    char LineBuffer[kLineBufferSize];
    char ReceiveBuffer[kReceiveBufferSize];
    char PartContentType[kTextFieldSize];
    char BoundaryLine[kTextFieldSize];
    uint32_t PartLength = 0;
    int32_t BoundaryLength = 0;
    int32_t ReceivePos = 0;
    int32_t ReceiveAvail = 0;
    // The announced Content-Length is not a plain byte count below 2^31 (negative, too large,
    // or followed by other characters): the part is then read up to its boundary instead.
    int32_t LengthUnusable = 0;
    // The unsized part just scanned was longer than kMaxPartSize; it has been passed over.
    int32_t PartTooLarge = 0;
    // The sized part before was complete at its length and went on at once; the boundary line
    // after it is read with the next part.
    int32_t BoundaryDue = 0;
    // The body comes in chunks: raw bytes wait in RawBuffer and are decoded into ReceiveBuffer.
    int32_t Chunked = 0;
    ChunkedDecoder Chunks;
    char RawBuffer[kReceiveBufferSize];
    int32_t RawPos = 0;
    int32_t RawAvail = 0;
    char HeadLine[kHeadLineSize];
    uint16_t PortNumber = 80; // the port as connected to, for the Host line
    // The login the next request sends: none until a 401 asks for one (or the control's memory
    // of the server says which it wants). The server's Digest challenge is kept for the client's
    // reconnects. BasicSent, DigestSent: the last request carried that login. Offered: the
    // schemes of the last 401.
    LoginScheme Login = LoginScheme::None;
    DigestChallenge Digest;
    int32_t BasicSent = 0;
    int32_t DigestSent = 0;
    OfferedSchemes Offered;
    // The status code of the response's status line; 0 until one was read.
    int32_t StatusCode = 0;
    std::string HostText;
    std::string PathText;
    std::string UserText;
    std::string PasswordText;
    std::string CookieText;
};

struct StreamClient {
    StreamClient();  // a fresh reader, no connection
    ~StreamClient(); // closes the connection
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    std::unique_ptr<StreamReader> Reader;
    std::unique_ptr<SocketClient> Connection;
    ReceiveSource* Source = nullptr; // not owned; none: the connection's socket
    ClientMemory* Memory = nullptr;  // not owned; the control's logins and connection budget
};

} // namespace tolvane
