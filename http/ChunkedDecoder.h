// Decodes an HTTP/1.1 chunked body as its bytes arrive, in runs of any size: chunk sizes in hex
// with their extensions passed over, the data, the last chunk and its trailers. Every line it
// passes over is bounded, so a server cannot hold it on one line for ever. Portable.
#pragma once

#include <cstdint>

namespace tolvane {

class ChunkedDecoder {
public:
    // Decodes from in[0, inLength) into out (at most outCapacity body bytes): the count written;
    // *consumed is how much of in was used. It stops early at the body's end or at a malformed
    // byte, which is left unconsumed.
    int Decode(const char* in, int inLength, int* consumed, char* out, int outCapacity);

    // Data bytes still to come in the current chunk (0 outside a chunk's data). The caller may
    // read up to that many straight from the connection and report them with TookData.
    uint64_t DataLeft() const { return state_ == State::Data ? size_ : 0; }
    void TookData(uint64_t count);

    bool Ended() const { return state_ == State::Done; }
    bool Failed() const { return state_ == State::Bad; }
    void Reset() { *this = ChunkedDecoder(); }

private:
    enum class State {
        Size,     // hex digits of a chunk size
        SizeRest, // white space or an extension after the digits
        SizeLf,   // the LF after the size line's CR
        Data,     // chunk data
        DataCr,   // the line end after the data
        DataLf,
        Trailer,     // at the start of a trailer line (or the empty line that ends the body)
        TrailerLine, // inside a trailer line
        TrailerLf,   // the LF of the empty line that ends the body
        Done,
        Bad,
    };

    // One byte of a line the decoder passes over; false once it is beyond the bound.
    bool Step(State next);
    // After a chunk's data and its line end: the next chunk's size line.
    void BeginSizeLine();
    void EndSizeLine();

    State state_ = State::Size;
    uint64_t size_ = 0; // the chunk size being read, then the data bytes still to come
    int digits_ = 0;    // hex digits read of the size
    int lineBytes_ = 0; // bytes of the size line read, or of the trailers in all
};

} // namespace tolvane
