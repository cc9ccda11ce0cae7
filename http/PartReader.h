// Cuts the endless multipart/x-mixed-replace body into parts, one frame each. Call
// ReadPartHeader, then, when it returned 0, ReadPartBody with a buffer of at least that length.
#pragma once

#include <cstdint>

#include "http/StreamClient.h"

namespace tolvane {

// Reaches the streaming state if needed, reads the boundary line after a sized part before, the
// next part's headers (and the body of a part without Content-Length), gives the part's length
// and copies its content type (zero-terminated, at most 127 characters) into contentType, a
// buffer of 128 bytes. Returns a StreamStatus:
// kStreamPartTooLarge for an unsized part longer than kMaxPartSize, which has then been passed
// over (the connection stays in step). A Content-Length that is not a plain count below 2^31 is
// not trusted: such a part is read up to its boundary like one without a length.
int ReadPartHeader(StreamClient& client, char* contentType, uint32_t* length);

// Delivers the part's body: a sized part as soon as its announced bytes are in (the boundary
// after it is read by the next ReadPartHeader), an unsized one from the part store. A part
// larger than the capacity is passed over whole, so the next call reads the next part; the
// result is then kStreamPartTooLarge.
int ReadPartBody(StreamClient& client, void* buffer, uint32_t capacity);

// The header steps of ReadPartHeader: 0 or -1.
int ReadPartType(StreamClient& client);
int ReadPartLength(StreamClient& client);
int ScanUnsizedPart(StreamClient& client);

} // namespace tolvane
