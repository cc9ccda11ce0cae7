// The response head: the status line and the header lines up to the empty line, bounded in
// lines and bytes; what they say of the body (multipart boundary, chunked coding) and of the
// login (a Digest challenge); then the body's first boundary.
#pragma once

#include "http/Challenge.h"
#include "http/DigestAuth.h"
#include "http/StreamReader.h"

namespace tolvane {

// What the response head says about the body.
struct ResponseHead {
    enum Type { kNoType, kMultipart, kOctetStream, kOtherType };
    Type type = kNoType;
    bool chunked = false;
    OfferedSchemes offered; // the login schemes of its WWW-Authenticate lines
};

// The status line: 0 for 200, -2 for 401, -1 for anything else (StatusCode keeps the code).
int ReadStatusLine(StreamClient& client);
// Reads the header lines up to the empty line that ends the head: 0, or -1 on a receive failure
// or a head beyond its bounds. The first usable Content-Type decides the body's type; a
// multipart type without a boundary is passed over. A Digest challenge goes to challenge.
int ReadResponseHead(StreamClient& client, ResponseHead* head,
                     DigestChallenge* challenge = nullptr);
// The head after a 200, then the body up to its first boundary line: 0 or -1.
int ReadResponseHeaders(StreamClient& client);

} // namespace tolvane
