#include "stream/PartReader.h"

#include <algorithm>
#include <cstring>

#include "stream/HeaderText.h"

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

void TakeLength(StreamReader& r, TokenReader& tokens) {
    const char* t = nullptr;
    int tn = 0;
    bool negative = false;
    int32_t value = tokens.Next(" :", &t, &tn) ? LeadingNumber(t, tn, &negative) : 0;
    r.PartLength = static_cast<uint32_t>(value);
    r.LengthIsCount = negative ? 0 : 1;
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
int FindBoundaryAtLineStart(const char* data, int count, int from, const char* boundary, int bl) {
    int w = from;
    if (w == 0) {
        if (bl <= count && std::memcmp(data, boundary, static_cast<size_t>(bl)) == 0) {
            return 0;
        }
        w = 1;
    }
    while (w + bl <= count) {
        const void* nl = std::memchr(data + w - 1, '\n', static_cast<size_t>(count - bl - w + 1));
        if (!nl) {
            return -1;
        }
        w = static_cast<int>(static_cast<const char*>(nl) - data) + 1;
        if (std::memcmp(data + w, boundary, static_cast<size_t>(bl)) == 0) {
            return w;
        }
        ++w;
    }
    return -1;
}

// Passes over the rest of a refused part: lines up to and including the next boundary line.
void SkipToBoundaryLine(StreamClient& c) {
    StreamReader& r = *c.Reader;
    bool lineStart = true;
    for (;;) {
        int n = ReceiveLine(c, r.LineBuffer);
        if (n < 0) {
            return;
        }
        if (lineStart && r.BoundaryLength > 0 && n >= r.BoundaryLength &&
            std::memcmp(r.LineBuffer, r.BoundaryLine, static_cast<size_t>(r.BoundaryLength)) == 0) {
            return;
        }
        lineStart = n < kLineBufferSize; // a cut line goes on in the next piece
    }
}

} // namespace

int ReadPartType(StreamClient& c) {
    StreamReader& r = *c.Reader;
    r.HasLength = 0;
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
    const int bl = r.BoundaryLength;
    if (bl <= 0) {
        return -1;
    }
    // Runs of the receive buffer are copied into the part store and searched for the boundary
    // at a line start; bytes after the boundary text go back to the receive buffer, so the rest
    // of the boundary line stays in the connection.
    int count = 0;
    int from = 0;
    for (;;) {
        if (r.ReceiveAvail <= 0) {
            if (RefillReceiveBuffer(c) != 0) {
                return -1;
            }
        }
        int take = std::min(r.ReceiveAvail, kPartStoreSize - count);
        std::memcpy(r.PartData + count, r.ReceiveBuffer + r.ReceivePos, static_cast<size_t>(take));
        r.ReceivePos += take;
        r.ReceiveAvail -= take;
        count += take;
        int w = FindBoundaryAtLineStart(r.PartData, count, from, r.BoundaryLine, bl);
        if (w >= 0) {
            int extra = count - (w + bl);
            r.ReceivePos -= extra;
            r.ReceiveAvail += extra;
            int body = w - 1;
            if (w >= 2 && r.PartData[w - 2] == '\r') {
                --body;
            }
            r.PartLength = static_cast<uint32_t>(std::max(body, 0));
            return 0;
        }
        if (count >= kPartStoreSize) {
            return -1;
        }
        from = std::max(from, count - bl + 1);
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
    if (ReadPartType(c) != 0) {
        r.IsConnected = 0;
        return kStreamBadPartType;
    }
    if (ReadPartLength(c) != 0) {
        r.IsConnected = 0;
        return kStreamBadPartLength;
    }
    if (ScanUnsizedPart(c) != 0) {
        r.IsConnected = 0;
        return kStreamPartUnbounded;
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
        // Pass the part over whole so the stream stays in step: by its length when it has one,
        // otherwise (a negative length) up to the next boundary line. An unsized part was already
        // read into the part store.
        if (r.HasLength) {
            if (r.LengthIsCount) {
                if (DiscardBytes(c, r.PartLength) == 0) {
                    FindBoundary(c);
                }
            } else {
                SkipToBoundaryLine(c);
            }
        }
        return kStreamPartTooLarge;
    }
    if (r.HasLength) {
        if (r.PartLength > static_cast<uint32_t>(INT32_MAX)) {
            return kStreamPartTooLarge;
        }
        if (ReceiveBytes(c, static_cast<char*>(buffer), static_cast<int>(r.PartLength)) < 0) {
            return kStreamConnectFailed;
        }
        if (FindBoundary(c) != 0) {
            return kStreamPartUnbounded;
        }
        return kStreamOk;
    }
    std::memcpy(buffer, r.PartData, r.PartLength);
    return kStreamOk;
}

} // namespace tolvane
