#include "http/PartReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "http/HeaderText.h"

namespace tolvane {

namespace {

// Reads one line and lowercases it; its length, or -1 on a receive failure.
int ReadLowerLine(StreamClient& c) {
    StreamReader& r = *c.Reader;
    int n = ReceiveLine(c, r.LineBuffer);
    if (n < 0) {
        return -1;
    }
    int length = std::min(n, kLineBufferSize - 1);
    LowercaseAscii(r.LineBuffer, length);
    return length;
}

// Reads one line, lowercases it and takes its first token (delimiters space and colon): 1 with a
// token, 0 for an empty line or one without a token, -1 on a receive failure.
int ReadFirstToken(StreamClient& c, TokenReader* tokens, const char** t, int* tn) {
    int length = ReadLowerLine(c);
    if (length < 0) {
        return -1;
    }
    *tokens = TokenReader(c.Reader->LineBuffer, length);
    return length > 0 && tokens->Next(" :", t, tn) ? 1 : 0;
}

// A Content-Length is used only as a plain decimal count below 2^31 (white space around it
// allowed); anything else (a sign, other characters, a larger number) marks it unusable, and the
// part is then read up to its boundary like a part without one.
void TakeLength(StreamReader& r, TokenReader& tokens) {
    const char* t = nullptr;
    int tn = 0;
    r.PartLength = 0;
    r.LengthUnusable = 1;
    if (!tokens.Next(" :", &t, &tn)) {
        return;
    }
    int i = 0;
    while (i < tn && (t[i] == ' ' || t[i] == '\t')) {
        ++i;
    }
    const int first = i;
    uint64_t value = 0;
    for (; i < tn && t[i] >= '0' && t[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(t[i] - '0');
        if (value > static_cast<uint64_t>(INT32_MAX)) {
            return;
        }
    }
    if (i == first) {
        return;
    }
    while (i < tn && (t[i] == ' ' || t[i] == '\t')) {
        ++i;
    }
    if (i != tn || tokens.Next(" :", &t, &tn)) {
        return;
    }
    r.PartLength = static_cast<uint32_t>(value);
    r.LengthUnusable = 0;
}

// The content type: the next token of the line, at most 127 characters.
void TakeContentType(StreamReader& r, TokenReader& tokens) {
    const char* t = nullptr;
    int tn = 0;
    if (tokens.Next(" :", &t, &tn)) {
        CopyField(r.PartContentType, kTextFieldSize, t, tn);
    } else {
        r.PartContentType[0] = '\0';
    }
}

// Offset of the first boundary at a line start in data[from, count), or -1.
long FindBoundaryAtLineStart(const char* data, size_t count, size_t from, const char* boundary,
                             int bl) {
    const size_t n = static_cast<size_t>(bl);
    size_t w = from;
    if (w == 0) {
        if (n <= count && std::memcmp(data, boundary, n) == 0) {
            return 0;
        }
        w = 1;
    }
    while (w + n <= count) {
        const void* nl = std::memchr(data + w - 1, '\n', count - n - w + 1);
        if (!nl) {
            return -1;
        }
        w = static_cast<size_t>(static_cast<const char*>(nl) - data) + 1;
        if (w + n <= count && std::memcmp(data + w, boundary, n) == 0) {
            return static_cast<long>(w);
        }
        ++w;
    }
    return -1;
}

} // namespace

int ReadPartType(StreamClient& c) {
    StreamReader& r = *c.Reader;
    r.HasLength = 0;
    r.LengthUnusable = 0;
    r.PartTooLarge = 0;
    const char* t;
    int tn;
    for (int line = 0; line < 16 && !r.HasLength; ++line) {
        TokenReader tokens(r.LineBuffer, 0);
        int got = ReadFirstToken(c, &tokens, &t, &tn);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            continue;
        }
        if (TokenStartsWith(t, tn, "content-type")) {
            TakeContentType(r, tokens);
            return 0;
        }
        if (TokenStartsWith(t, tn, "content-length")) {
            r.HasLength = 1;
            TakeLength(r, tokens);
        }
    }
    if (!r.HasLength) {
        return -1;
    }
    for (int line = 0; line < 16; ++line) {
        TokenReader tokens(r.LineBuffer, 0);
        int got = ReadFirstToken(c, &tokens, &t, &tn);
        if (got < 0) {
            return -1;
        }
        if (got > 0 && TokenStartsWith(t, tn, "content-type")) {
            TakeContentType(r, tokens);
            SkipLineEnd(c);
            return 0;
        }
    }
    return -1;
}

int ReadPartLength(StreamClient& c) {
    StreamReader& r = *c.Reader;
    if (r.HasLength) {
        return 0;
    }
    int length = ReadLowerLine(c);
    if (length < 0) {
        return -1;
    }
    if (length == 0) {
        r.PartLength = 0;
        return 0;
    }
    TokenReader tokens(r.LineBuffer, length);
    const char* t;
    int tn;
    if (!tokens.Next(" :", &t, &tn) || !TokenStartsWith(t, tn, "content-length")) {
        r.PartLength = 0;
        return -1;
    }
    TakeLength(r, tokens);
    SkipLineEnd(c);
    r.HasLength = 1;
    return 0;
}

int ScanUnsizedPart(StreamClient& c) {
    StreamReader& r = *c.Reader;
    if (r.HasLength) {
        return 0;
    }
    r.PartLength = 0;
    r.PartTooLarge = 0;
    const int bl = r.BoundaryLength;
    if (bl <= 0) {
        return -1;
    }
    // Runs of the receive buffer are copied into the part store and searched for the boundary
    // at a line start; bytes after the boundary text go back to the receive buffer, so the rest
    // of the boundary line stays in the connection. The store grows up to the largest part and
    // its line end and boundary; a longer part is passed over, keeping only the bytes that may
    // still begin the boundary line.
    const size_t limit = kMaxPartSize + 2 + static_cast<size_t>(bl);
    size_t count = 0;
    size_t from = 0;
    bool over = false;
    for (;;) {
        if (r.ReceiveAvail <= 0) {
            if (RefillReceiveBuffer(c) != 0) {
                return -1;
            }
        }
        if (count == r.PartData.size() && count < limit) {
            size_t grown = std::min(limit, std::max<size_t>(count * 2, 65536));
            try {
                r.PartData.resize(grown);
            } catch (const std::bad_alloc&) {
                if (count < static_cast<size_t>(bl) + kReceiveBufferSize) {
                    return -1;
                }
            }
        }
        if (count == r.PartData.size()) {
            // Full: keep the last bl bytes (the line feed before a boundary may be among them).
            std::memmove(r.PartData.data(), r.PartData.data() + count - bl,
                         static_cast<size_t>(bl));
            count = static_cast<size_t>(bl);
            from = 1;
            over = true;
        }
        size_t take = std::min(static_cast<size_t>(r.ReceiveAvail), r.PartData.size() - count);
        std::memcpy(r.PartData.data() + count, r.ReceiveBuffer + r.ReceivePos, take);
        r.ReceivePos += static_cast<int32_t>(take);
        r.ReceiveAvail -= static_cast<int32_t>(take);
        count += take;
        long w = FindBoundaryAtLineStart(r.PartData.data(), count, from, r.BoundaryLine, bl);
        if (w >= 0) {
            size_t extra = count - (static_cast<size_t>(w) + static_cast<size_t>(bl));
            r.ReceivePos -= static_cast<int32_t>(extra);
            r.ReceiveAvail += static_cast<int32_t>(extra);
            long body = w - 1;
            if (w >= 2 && r.PartData[static_cast<size_t>(w) - 2] == '\r') {
                --body;
            }
            body = std::max(body, 0L);
            if (over || static_cast<size_t>(body) > kMaxPartSize) {
                r.PartTooLarge = 1;
                return 0;
            }
            r.PartLength = static_cast<uint32_t>(body);
            return 0;
        }
        from = count >= static_cast<size_t>(bl) ? std::max(from, count - bl + 1) : from;
    }
}

int ReadPartHeader(StreamClient& c, char* contentType, uint32_t* length) {
    if (!contentType || !c.Reader) {
        return kStreamNoDestination;
    }
    StreamReader& r = *c.Reader;
    if (!(r.IsConnected && r.HeadersRead)) {
        int status = EnsureStream(c);
        if (status != kStreamOk) {
            r.IsConnected = 0;
            return status;
        }
    }
    if (r.BoundaryDue) {
        // The boundary after the part before: a stream that ends here ends after a whole frame.
        r.BoundaryDue = 0;
        if (FindBoundary(c) != 0) {
            r.IsConnected = 0;
            return kStreamPartUnbounded;
        }
    }
    if (ReadPartType(c) != 0) {
        r.IsConnected = 0;
        return kStreamBadPartType;
    }
    if (ReadPartLength(c) != 0) {
        r.IsConnected = 0;
        return kStreamBadPartLength;
    }
    if (r.HasLength && r.LengthUnusable) {
        r.HasLength = 0;
    }
    if (ScanUnsizedPart(c) != 0) {
        r.IsConnected = 0;
        return kStreamPartUnbounded;
    }
    if (r.PartTooLarge) {
        return kStreamPartTooLarge; // passed over whole; the next part follows
    }
    if (length) {
        *length = r.PartLength;
    }
    CopyField(contentType, kTextFieldSize, r.PartContentType,
              static_cast<int>(strnlen(r.PartContentType, kTextFieldSize - 1)));
    return kStreamOk;
}

int ReadPartBody(StreamClient& c, void* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0 || !c.Reader) {
        return kStreamNoDestination;
    }
    StreamReader& r = *c.Reader;
    if (capacity < r.PartLength) {
        // Pass a sized part over whole so the stream stays in step. An unsized part was already
        // read into the part store.
        if (r.HasLength && DiscardBytes(c, r.PartLength) == 0) {
            r.BoundaryDue = 1;
        }
        return kStreamPartTooLarge;
    }
    if (r.HasLength) {
        // Complete at its length: the frame goes on now, not once the next boundary is in (a
        // server that writes the boundary before each part would have every frame shown a part
        // late, and the last one before a stall or a close never).
        if (ReceiveBytes(c, static_cast<char*>(buffer), static_cast<int>(r.PartLength)) < 0) {
            return kStreamConnectFailed;
        }
        r.BoundaryDue = 1;
        return kStreamOk;
    }
    if (r.PartLength > 0) {
        std::memcpy(buffer, r.PartData.data(), r.PartLength);
    }
    return kStreamOk;
}

} // namespace tolvane
