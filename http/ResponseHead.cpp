#include "http/ResponseHead.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "http/BufferedReceive.h"
#include "http/HeaderText.h"

namespace tolvane {

int ReadStatusLine(StreamClient& c) {
    StreamReader& r = *c.Reader;
    int n = ReceiveLine(c, r.LineBuffer);
    if (n < 0) {
        return -1;
    }
    int length = std::min(n, kLineBufferSize - 1);
    TokenReader tokens(r.LineBuffer, length);
    const char* t;
    int tn;
    if (!tokens.Next(" ", &t, &tn) ||
        !(TokenStartsWith(t, tn, "HTTP/1.0") || TokenStartsWith(t, tn, "HTTP/1.1"))) {
        return -1;
    }
    // The status code is exactly three digits, ended by a space or the line's end: "2001" is
    // no 200.
    if (!tokens.Next(" ", &t, &tn) || tn != 3 ||
        !std::all_of(t, t + 3, [](char d) { return d >= '0' && d <= '9'; })) {
        return -1;
    }
    r.StatusCode = (t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0');
    if (std::memcmp(t, "200", 3) == 0) {
        return 0;
    }
    if (std::memcmp(t, "401", 3) == 0) {
        return -2;
    }
    return -1;
}

namespace {

// The boundary parameter of a multipart content type line (the line as sent, its tokens read from
// the lowercased copy): BoundaryLine set, 1; no usable parameter, 0; too long for its field, -1.
int TakeBoundary(StreamReader& r, const char* original, const char* lower, int length) {
    TokenReader tokens(lower, length);
    const char* t;
    int tn;
    tokens.Next(" :;=", &t, &tn); // content-type
    tokens.Next(" :;=", &t, &tn); // multipart/x-mixed-replace
    if (!tokens.Next(" :;=", &t, &tn) || !TokenStartsWith(t, tn, "boundary")) {
        return 0;
    }
    // The boundary name exactly as the server sent it: case and hyphens kept, surrounding quotes
    // removed. It runs to a quote, or else to ';', a space or the end of the line.
    int p = static_cast<int>(t - lower) + tn;
    while (p < length && (original[p] == ' ' || original[p] == '\t' || original[p] == '=')) {
        ++p;
    }
    int start = p;
    if (p < length && original[p] == '"') {
        start = ++p;
        while (p < length && original[p] != '"') {
            ++p;
        }
    } else {
        while (p < length && original[p] != ';' && original[p] != ' ' && original[p] != '\t') {
            ++p;
        }
    }
    int nameLength = p - start;
    if (nameLength <= 0) {
        return 0;
    }
    if (nameLength + 2 > kTextFieldSize - 1) {
        return -1; // a boundary line that does not fit its field is refused, not shortened
    }
    r.BoundaryLine[0] = '-';
    r.BoundaryLine[1] = '-';
    std::memcpy(r.BoundaryLine + 2, original + start, static_cast<size_t>(nameLength));
    r.BoundaryLine[nameLength + 2] = '\0';
    r.BoundaryLength = nameLength + 2;
    return 1;
}

// A multipart body under another type, or none: the first non-empty body line, when it starts
// with "--", is the boundary line. 0 with BoundaryLine set, or -1.
int TakeBoundaryFromBody(StreamClient& c) {
    StreamReader& r = *c.Reader;
    for (int line = 0; line < 16; ++line) {
        int n = ReceiveLine(c, r.LineBuffer);
        if (n < 0 || n >= kLineBufferSize) {
            return -1;
        }
        while (n > 0 && (r.LineBuffer[n - 1] == ' ' || r.LineBuffer[n - 1] == '\t')) {
            --n; // padding after a boundary is not part of it
        }
        if (n == 0) {
            continue;
        }
        if (n < 3 || n > kTextFieldSize - 1 || r.LineBuffer[0] != '-' || r.LineBuffer[1] != '-') {
            return -1;
        }
        std::memcpy(r.BoundaryLine, r.LineBuffer, static_cast<size_t>(n));
        r.BoundaryLine[n] = '\0';
        r.BoundaryLength = n;
        return 0;
    }
    return -1;
}

} // namespace

int ReadResponseHead(StreamClient& c, ResponseHead* head, DigestChallenge* challenge) {
    StreamReader& r = *c.Reader;
    char lower[kHeadLineSize];
    int bytes = 0;
    for (int line = 0;; ++line) {
        int n = ReceiveHeadLine(c, &bytes);
        if (n < 0 || bytes > kHeadByteLimit) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        if (line >= kHeadLineLimit) {
            return -1;
        }
        if (n >= kHeadLineSize) {
            // Too long to be one we read; a challenge of that length is still one, of a scheme
            // we cannot answer, so that nothing else is sent in its place.
            char name[17];
            std::memcpy(name, r.HeadLine, sizeof name);
            LowercaseAscii(name, sizeof name);
            if (std::memcmp(name, "www-authenticate", 16) == 0 &&
                (name[16] == ':' || name[16] == ' ')) {
                head->offered.Other = true;
            }
            continue;
        }
        std::memcpy(lower, r.HeadLine, static_cast<size_t>(n));
        LowercaseAscii(lower, n);
        TokenReader tokens(lower, n);
        const char* t;
        int tn;
        if (!tokens.Next(" :", &t, &tn)) {
            continue;
        }
        if (TokenStartsWith(t, tn, "www-authenticate") && tn == 16) {
            const char* value = r.HeadLine + tokens.Position();
            std::vector<ChallengeExtent> digests;
            ReadChallengeSchemes(value, n - tokens.Position(), &head->offered, &digests);
            // Of several Digest challenges, SHA-256 is taken over MD5; else the first.
            for (const ChallengeExtent& e : digests) {
                DigestChallenge offered;
                if (challenge && ParseDigestChallenge(value + e.start, e.end - e.start, &offered) &&
                    (!challenge->Valid || (offered.Algorithm == HashKind::Sha256 &&
                                           challenge->Algorithm != HashKind::Sha256))) {
                    *challenge = offered;
                }
            }
            continue;
        }
        if (TokenStartsWith(t, tn, "transfer-encoding") && tn == 17) {
            // The last coding is the one applied to the body as it arrives.
            const char* last = nullptr;
            int lastLength = 0;
            while (tokens.Next(" :,\t", &t, &tn)) {
                last = t;
                lastLength = tn;
            }
            head->chunked = last && lastLength == 7 && TokenStartsWith(last, lastLength, "chunked");
            continue;
        }
        if (!(TokenStartsWith(t, tn, "content-type") && tn == 12) ||
            head->type != ResponseHead::kNoType) {
            continue;
        }
        TokenReader value(lower, n);
        value.Next(" :;=", &t, &tn);
        if (!value.Next(" :;=", &t, &tn)) {
            continue;
        }
        if (TokenStartsWith(t, tn, "multipart/x-mixed-replace")) {
            int got = TakeBoundary(r, r.HeadLine, lower, n);
            if (got < 0) {
                return -1;
            }
            if (got > 0) {
                head->type = ResponseHead::kMultipart;
            }
        } else if (TokenStartsWith(t, tn, "application/octet-stream") && tn == 24) {
            head->type = ResponseHead::kOctetStream;
        } else {
            head->type = ResponseHead::kOtherType;
        }
    }
}

int ReadResponseHeaders(StreamClient& c) {
    StreamReader& r = *c.Reader;
    ResponseHead head;
    if (ReadResponseHead(c, &head) != 0) {
        return -1;
    }
    if (head.chunked) {
        StartChunkedBody(r);
    }
    switch (head.type) {
    case ResponseHead::kMultipart:
        return FindBoundary(c) == 0 ? 0 : -1;
    case ResponseHead::kNoType:
    case ResponseHead::kOctetStream:
        return TakeBoundaryFromBody(c);
    default:
        return -1;
    }
}

} // namespace tolvane
