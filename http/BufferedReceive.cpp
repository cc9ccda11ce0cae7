#include "http/BufferedReceive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "net/DebugNote.h"
#include "net/Socket.h"

namespace tolvane {

namespace {

// One receive of at most capacity bytes from the source or the socket, on a plain connection
// going on into `more` (up to moreCapacity bytes) once `into` is full: the count over both, or
// -1 after a failure (IsConnected cleared). A system error is noted for the debugger with its
// code; a peer that closed is the usual end of a stream and no news.
int ReceiveRun(StreamClient& c, char* into, int capacity, char* more = nullptr,
               int moreCapacity = 0) {
    StreamReader& r = *c.Reader;
    int error = 0;
    int n;
    if (c.Source) {
        n = c.Source->Receive(into, capacity, &error);
        moreCapacity = 0;
    } else if (c.Connection && c.Connection->IsOpen()) {
        // A pending command ends the read even while the server keeps sending, so a part being
        // passed over never holds the worker until the server stops.
        if (c.Connection->Waker && c.Connection->Waker->IsSignaled()) {
            n = kNetCancelled;
        } else {
            n = c.Connection->ReceiveSplit(into, capacity, more, moreCapacity, &error);
        }
    } else {
        n = kNetCancelled; // no socket to read: fail without a message
    }
    if (n > 0) {
        return std::min(n, capacity + (more ? moreCapacity : 0));
    }
    if (n == kNetFailed) {
        char note[48];
        std::snprintf(note, sizeof note, "ReceiveBytes error = %d", error);
        DebugNote(note);
    }
    r.IsConnected = 0;
    return -1;
}

// Body bytes: as received, or decoded from the chunks when the response is chunked. The count
// (above 0), or -1 after a failure, the body's last chunk or a malformed chunk (these two end the
// connection quietly; IsConnected is cleared). With `thenHold`, a receive straight into `into`
// takes what follows up to capacity bytes too, into the empty receive buffer, for the reads after
// this one (a part's body and the next part's head in one receive).
int ReceiveDecoded(StreamClient& c, char* into, int capacity, bool thenHold = false) {
    StreamReader& r = *c.Reader;
    if (!r.Chunked) {
        if (!thenHold || r.ReceiveAvail > 0) {
            return ReceiveRun(c, into, capacity);
        }
        const int n = ReceiveRun(c, into, capacity, r.ReceiveBuffer, kReceiveBufferSize);
        if (n <= capacity) {
            return n;
        }
        r.ReceivePos = 0;
        r.ReceiveAvail = n - capacity;
        return capacity;
    }
    for (;;) {
        if (r.Chunks.Ended() || r.Chunks.Failed()) {
            r.IsConnected = 0;
            return -1;
        }
        if (r.RawAvail <= 0) {
            // Inside a chunk's data a large read goes straight to the destination, so a frame
            // costs as few receives as without chunks.
            const uint64_t inChunk = r.Chunks.DataLeft();
            // What follows the chunk's data (its line end, the next chunk's size line) comes
            // in the same receive, into the empty raw buffer.
            if (inChunk >= static_cast<uint64_t>(kReceiveBufferSize) &&
                capacity >= kReceiveBufferSize) {
                const int want =
                    static_cast<int>(std::min<uint64_t>(inChunk, static_cast<uint64_t>(capacity)));
                int n = ReceiveRun(c, into, want, r.RawBuffer, kReceiveBufferSize);
                if (n > want) {
                    r.RawPos = 0;
                    r.RawAvail = n - want;
                    n = want;
                }
                if (n > 0) {
                    r.Chunks.TookData(static_cast<uint64_t>(n));
                }
                return n;
            }
            int n = ReceiveRun(c, r.RawBuffer, kReceiveBufferSize);
            if (n < 0) {
                return -1;
            }
            r.RawPos = 0;
            r.RawAvail = n;
        }
        int used = 0;
        int n = r.Chunks.Decode(r.RawBuffer + r.RawPos, r.RawAvail, &used, into, capacity);
        r.RawPos += used;
        r.RawAvail -= used;
        if (n > 0) {
            return n;
        }
    }
}

// Refills the empty receive buffer with one receive of at most 512 bytes.
int Refill(StreamClient& c) {
    int n = ReceiveDecoded(c, c.Reader->ReceiveBuffer, kReceiveBufferSize);
    if (n < 0) {
        return -1;
    }
    c.Reader->ReceiveAvail = n;
    c.Reader->ReceivePos = 0;
    return 0;
}

int ReadByte(StreamClient& c, char* out) {
    StreamReader& r = *c.Reader;
    if (r.ReceiveAvail <= 0 && Refill(c) != 0) {
        return -1;
    }
    *out = r.ReceiveBuffer[r.ReceivePos++];
    --r.ReceiveAvail;
    return 0;
}

// After a CR: takes the LF that follows, if one does. A lone CR ends a line by itself and the
// byte after it stays for the next read. 1 when an LF was taken, 0 when not, -1 on a failure.
int TakeLineFeedAfterCr(StreamClient& c) {
    StreamReader& r = *c.Reader;
    if (r.ReceiveAvail <= 0 && Refill(c) != 0) {
        return -1;
    }
    if (r.ReceiveBuffer[r.ReceivePos] != '\n') {
        return 0;
    }
    ++r.ReceivePos;
    --r.ReceiveAvail;
    return 1;
}

} // namespace

void StartChunkedBody(StreamReader& r) {
    std::memmove(r.RawBuffer, r.ReceiveBuffer + r.ReceivePos, static_cast<size_t>(r.ReceiveAvail));
    r.RawPos = 0;
    r.RawAvail = r.ReceiveAvail;
    r.ReceivePos = 0;
    r.ReceiveAvail = 0;
    r.Chunks.Reset();
    r.Chunked = 1;
}

int RefillReceiveBuffer(StreamClient& c) {
    return Refill(c);
}

int ReceiveBytes(StreamClient& c, char* destination, int count) {
    StreamReader& r = *c.Reader;
    int done = 0;
    while (done < count) {
        if (r.ReceiveAvail <= 0) {
            if (count - done >= kReceiveBufferSize) {
                // A body goes straight into the destination, in receives as large as what is
                // left of it; the bytes after it wait in the receive buffer.
                int n = ReceiveDecoded(c, destination + done, count - done, true);
                if (n < 0) {
                    return -1;
                }
                done += n;
                continue;
            }
            if (Refill(c) != 0) {
                return -1;
            }
        }
        int run = std::min(r.ReceiveAvail, count - done);
        std::memcpy(destination + done, r.ReceiveBuffer + r.ReceivePos, static_cast<size_t>(run));
        r.ReceivePos += run;
        r.ReceiveAvail -= run;
        done += run;
    }
    return count;
}

int DiscardBytes(StreamClient& c, uint32_t count) {
    StreamReader& r = *c.Reader;
    uint32_t held = std::min(static_cast<uint32_t>(std::max(r.ReceiveAvail, 0)), count);
    r.ReceivePos += static_cast<int32_t>(held);
    r.ReceiveAvail -= static_cast<int32_t>(held);
    count -= held;
    if (count == 0) {
        return 0;
    }
    // The rest in large receives into a scratch block, so a long part is passed over quickly.
    constexpr uint32_t kScratch = 65536;
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[kScratch]);
    char* into = scratch ? scratch.get() : r.ReceiveBuffer;
    const uint32_t size = scratch ? kScratch : static_cast<uint32_t>(kReceiveBufferSize);
    while (count > 0) {
        int n = ReceiveDecoded(c, into, static_cast<int>(std::min(size, count)));
        if (n < 0) {
            return -1;
        }
        count -= static_cast<uint32_t>(n);
    }
    return 0;
}

int ReceiveLine(StreamClient& c, char* line) {
    int n = 0;
    char b;
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    for (;;) {
        if (b == '\r') {
            if (TakeLineFeedAfterCr(c) < 0) {
                return -1;
            }
            break;
        }
        if (b == '\n') {
            break;
        }
        line[n++] = b;
        if (n == kLineBufferSize) {
            line[kLineBufferSize - 1] = '\0';
            return kLineBufferSize;
        }
        if (ReadByte(c, &b) != 0) {
            return -1;
        }
    }
    line[n] = '\0';
    return n;
}

int SkipLineEnd(StreamClient& c) {
    char b;
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    if (b == '\n') {
        return 0;
    }
    if (b == '\r') {
        return TakeLineFeedAfterCr(c) < 0 ? -1 : 0;
    }
    if (ReadByte(c, &b) != 0) {
        return -1;
    }
    return b == '\n' ? 0 : -1;
}

int ReceiveHeadLine(StreamClient& c, int* bytes) {
    StreamReader& r = *c.Reader;
    int n = 0;
    char b;
    for (;;) {
        if (ReadByte(c, &b) != 0) {
            return -1;
        }
        ++*bytes;
        if (b == '\n') {
            break;
        }
        if (b == '\r') {
            const int taken = TakeLineFeedAfterCr(c);
            if (taken < 0) {
                return -1;
            }
            *bytes += taken;
            break;
        }
        if (*bytes > kHeadByteLimit) {
            return -1; // the head is refused anyway; stop reading it
        }
        if (n < kHeadLineSize - 1) {
            r.HeadLine[n] = b;
        }
        ++n;
    }
    if (n > kHeadLineSize - 1) {
        r.HeadLine[kHeadLineSize - 1] = '\0'; // its start is kept: the header's name
        return kHeadLineSize;
    }
    r.HeadLine[n] = '\0';
    return n;
}

int FindBoundary(StreamClient& c) {
    StreamReader& r = *c.Reader;
    for (int line = 0; line < 16; ++line) {
        int n = ReceiveLine(c, r.LineBuffer);
        if (n < 0) {
            return -1;
        }
        if (n == 0 || r.BoundaryLength <= 0) {
            continue;
        }
        int length = std::min(n, kLineBufferSize - 1);
        if (length >= r.BoundaryLength &&
            std::memcmp(r.LineBuffer, r.BoundaryLine, static_cast<size_t>(r.BoundaryLength)) == 0) {
            return 0;
        }
    }
    return -1;
}

} // namespace tolvane
