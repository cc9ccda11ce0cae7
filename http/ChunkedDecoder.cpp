/*
 * Decodes the framing one byte at a time through a state machine and copies chunk data in runs.
 * Progress lives in the members, so a call may stop inside a size line, a chunk or a trailer and
 * the next goes on from there. Decode and TookData both draw down size_, which lets a caller mix
 * them within one chunk. Done and Bad hold until Reset.
 */
#include "http/ChunkedDecoder.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

// A size line (digits, white space and extensions) and the trailers in all are held to these.
constexpr int kSizeLineBound = 4096;
constexpr int kTrailerBound = 16384;
// Sizes from 2^60 up are refused: no stream sends such a chunk, and the arithmetic stays exact.
constexpr uint64_t kLargestSizeBeforeDigit = (UINT64_C(1) << 56) - 1;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// The bound follows the state the byte was read in, not next, and relies on the enum's order:
// Trailer and the states after it share 16384 bytes, a size line gets 4096.
bool ChunkedDecoder::Step(State next) {
    if (++lineBytes_ > (state_ >= State::Trailer ? kTrailerBound : kSizeLineBound)) {
        state_ = State::Bad;
        return false;
    }
    state_ = next;
    return true;
}

void ChunkedDecoder::TookData(uint64_t count) {
    // Clamped, so a count beyond the chunk cannot wrap the unsigned size_; outside Data nothing is
    // taken.
    size_ -= std::min(count, DataLeft());
    if (state_ == State::Data && size_ == 0) {
        state_ = State::DataCr;
    }
}

void ChunkedDecoder::BeginSizeLine() {
    // lineBytes_ is already 0 here: EndSizeLine cleared it and the data states do not count.
    size_ = 0;
    digits_ = 0;
    state_ = State::Size;
}

void ChunkedDecoder::EndSizeLine() {
    lineBytes_ = 0;
    state_ = size_ == 0 ? State::Trailer : State::Data;
}

int ChunkedDecoder::Decode(const char* in, int inLength, int* consumed, char* out,
                           int outCapacity) {
    int i = 0;
    int written = 0;
    while (i < inLength && state_ != State::Done && state_ != State::Bad) {
        if (state_ == State::Data) {
            // Full output stops only at data: a call with no room left still reads size lines,
            // line ends and trailers, so it may consume input and write nothing.
            if (written >= outCapacity) {
                break;
            }
            uint64_t run = std::min<uint64_t>(
                size_, static_cast<uint64_t>(std::min(inLength - i, outCapacity - written)));
            std::memcpy(out + written, in + i, static_cast<size_t>(run));
            i += static_cast<int>(run);
            written += static_cast<int>(run);
            size_ -= run;
            if (size_ == 0) {
                state_ = State::DataCr;
            }
            continue;
        }
        const char c = in[i];
        switch (state_) {
        case State::Size: {
            int v = HexValue(c);
            if (v >= 0) {
                // With at most 2^56 - 1 before the digit, size_ * 16 + 15 stays below 2^60. For
                // "1a" the steps are 0 * 16 + 1 = 1, then 1 * 16 + 10 = 26.
                if (size_ > kLargestSizeBeforeDigit) {
                    state_ = State::Bad;
                    break;
                }
                size_ = size_ * 16 + static_cast<uint64_t>(v);
                ++digits_;
                Step(State::Size);
            } else if (digits_ == 0) {
                // A line without digits would otherwise count as size 0 and end the body.
                state_ = State::Bad;
            } else if (c == '\r') {
                Step(State::SizeLf);
            } else if (c == '\n') {
                EndSizeLine();
            } else if (c == ';' || c == ' ' || c == '\t') {
                Step(State::SizeRest);
            } else {
                state_ = State::Bad;
            }
            break;
        }
        case State::SizeRest:
            if (c == '\r') {
                Step(State::SizeLf);
            } else if (c == '\n') {
                EndSizeLine();
            } else {
                Step(State::SizeRest);
            }
            break;
        case State::SizeLf:
            if (c == '\n') {
                EndSizeLine();
            } else {
                state_ = State::Bad;
            }
            break;
        case State::DataCr:
            if (c == '\r') {
                state_ = State::DataLf;
            } else if (c == '\n') {
                BeginSizeLine();
            } else {
                state_ = State::Bad;
            }
            break;
        case State::DataLf:
            if (c == '\n') {
                BeginSizeLine();
            } else {
                state_ = State::Bad;
            }
            break;
        case State::Trailer:
            if (c == '\r') {
                Step(State::TrailerLf);
            } else if (c == '\n') {
                state_ = State::Done;
            } else {
                Step(State::TrailerLine);
            }
            break;
        case State::TrailerLine:
            // A CR here is plain text; the LF alone ends the line, and Trailer then tells an empty
            // line from another trailer.
            Step(c == '\n' ? State::Trailer : State::TrailerLine);
            break;
        case State::TrailerLf:
            if (c == '\n') {
                state_ = State::Done;
            } else {
                state_ = State::Bad;
            }
            break;
        default:
            break;
        }
        // The LF that leads to Done is counted too, so *consumed then points just past the body.
        if (state_ != State::Bad) {
            ++i;
        }
    }
    *consumed = i;
    return written;
}

} // namespace tolvane
