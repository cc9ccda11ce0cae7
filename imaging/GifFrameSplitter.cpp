/*
 * Steps through GIF blocks by measuring the one at the parse offset and moving past it.
 * GifBeginWalk has to succeed first; GifSkipFrame and GifCutFrame then share the offset in
 * GifWalk, so each call goes on where the last one stopped. Both look for a frame's start, pass an
 * optional graphic control extension and end after the image or plain text block; the cut also
 * copies the global header, that span and a trailer into a new block. A call that fails may
 * already have moved the offset past some blocks.
 */
#include "imaging/GifFrameSplitter.h"

#include <cstring>

#include "imaging/GifBlockMemory.h"

namespace tolvane {
namespace {

constexpr uint32_t kHeaderSize = 13; // signature, version, logical screen descriptor

// GIF stores 16-bit numbers low byte first: 0x2C 0x01 reads as 300.
uint32_t ReadU16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// 3 x 2^(n + 1) bytes when bit 7 of packed is set.
uint32_t ColourTableSize(uint8_t packed) {
    // The low three bits hold n: 0xF7 gives 3 x 2^8 = 768 bytes.
    return (packed & 0x80) ? 3u * (1u << ((packed & 7) + 1)) : 0u;
}

// The sum is taken in 64 bits, so an offset near 2^32 cannot wrap round and pass.
bool Fits(const GifWalk& walk, uint64_t offset, uint64_t length) {
    return offset + length <= walk.dataSize;
}

// Skips application and comment extensions at the parse offset, then checks that a graphic
// control extension, an image or a plain text extension with a length begins there.
bool FindFrameStart(GifWalk& walk) {
    for (;;) {
        const GifBlockKind kind = GifBlockKindAt(walk, walk.parseOffset);
        if (kind == GifBlockKind::ApplicationExtension || kind == GifBlockKind::CommentExtension) {
            if (!GifSkipBlock(walk)) {
                return false;
            }
            continue;
        }
        if (kind != GifBlockKind::GraphicControlExtension && kind != GifBlockKind::Image &&
            kind != GifBlockKind::PlainTextExtension) {
            return false;
        }
        // A graphic control extension has length 8 even when the data ends inside it; GifSkipBlock
        // is what catches that.
        return GifBlockLength(walk) > 0;
    }
}

// After a graphic control extension: skips every block up to the image or plain text block.
bool SkipToGraphic(GifWalk& walk) {
    for (;;) {
        const GifBlockKind kind = GifBlockKindAt(walk, walk.parseOffset);
        if (kind == GifBlockKind::Image || kind == GifBlockKind::PlainTextExtension) {
            return true;
        }
        // What is left, further graphic control extensions included, is skipped here but stays
        // inside the span that GifCutFrame copies.
        if (kind == GifBlockKind::Trailer || kind == GifBlockKind::Unknown) {
            return false;
        }
        if (!GifSkipBlock(walk)) {
            return false;
        }
    }
}

} // namespace

bool IsGifData(const uint8_t* bytes, uint32_t size) {
    return bytes && size >= 6 &&
           (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

bool GifBeginWalk(GifWalk& walk, const uint8_t* bytes, uint32_t size, GifScreen* screen) {
    // Resetting first leaves bytes null when the data is refused, and later calls on the walk then
    // return false.
    walk = GifWalk{};
    if (!IsGifData(bytes, size) || size < kHeaderSize) {
        return false;
    }
    walk.bytes = bytes;
    walk.dataSize = size;
    walk.colourTableSize = ColourTableSize(bytes[10]);
    walk.parseOffset = GifFirstBlockOffset(walk);
    if (screen) {
        screen->width = ReadU16(bytes + 6);
        screen->height = ReadU16(bytes + 8);
    }
    return true;
}

uint32_t GifFirstBlockOffset(const GifWalk& walk) {
    return kHeaderSize + walk.colourTableSize;
}

GifBlockKind GifBlockKindAt(const GifWalk& walk, uint64_t offset) {
    if (!walk.bytes || offset >= walk.dataSize) {
        return GifBlockKind::Unknown;
    }
    const uint8_t first = walk.bytes[offset];
    if (first == 0x2C) {
        return GifBlockKind::Image;
    }
    if (first == 0x3B) {
        return GifBlockKind::Trailer;
    }
    // The second byte tells the kind of an extension, so a lone 0x21 at the very end is Unknown.
    if (first != 0x21 || offset + 1 >= walk.dataSize) {
        return GifBlockKind::Unknown;
    }
    switch (walk.bytes[offset + 1]) {
    case 0xFF:
        return GifBlockKind::ApplicationExtension;
    case 0xFE:
        return GifBlockKind::CommentExtension;
    case 0xF9:
        return GifBlockKind::GraphicControlExtension;
    case 0x01:
        return GifBlockKind::PlainTextExtension;
    default:
        return GifBlockKind::Unknown;
    }
}

// Adds up each length byte and its data: 02 AA BB 00 gives 3 + 1 = 4. A complete chain is at least
// 1 long, which leaves 0 free to report failure.
uint32_t GifChainLength(const GifWalk& walk, uint64_t p) {
    uint64_t sum = 0;
    for (;;) {
        if (p >= walk.dataSize) {
            return 0; // the chain runs past the end
        }
        const uint8_t length = walk.bytes[p];
        if (length == 0) {
            return static_cast<uint32_t>(sum + 1);
        }
        sum += length + 1u;
        p += length + 1u;
    }
}

int64_t GifBlockLength(const GifWalk& walk) {
    const uint64_t o = walk.parseOffset;
    uint64_t fixed = 0;
    switch (GifBlockKindAt(walk, o)) {
    case GifBlockKind::ApplicationExtension:
        fixed = 14;
        break;
    case GifBlockKind::CommentExtension:
        fixed = 2;
        break;
    case GifBlockKind::GraphicControlExtension:
        // Fixed size, returned without a check against the end of the data; callers check the fit
        // themselves.
        return 8;
    case GifBlockKind::PlainTextExtension:
        fixed = 15;
        break;
    case GifBlockKind::Image:
        if (!Fits(walk, o, 10)) {
            return 0;
        }
        // A 10-byte descriptor, the local colour table if there is one, and the LZW code size byte
        // come before the sub-blocks: packed 0x81 gives 11 + 12 = 23.
        fixed = 11 + ColourTableSize(walk.bytes[o + 9]);
        break;
    case GifBlockKind::Trailer:
        return 1;
    case GifBlockKind::Unknown:
        return -1;
    }
    const uint32_t chain = GifChainLength(walk, o + fixed);
    return chain == 0 ? 0 : static_cast<int64_t>(fixed + chain);
}

bool GifSkipBlock(GifWalk& walk) {
    const int64_t length = GifBlockLength(walk);
    if (length <= 0 || !Fits(walk, walk.parseOffset, static_cast<uint64_t>(length))) {
        return false;
    }
    // The block fits, so the offset stays at or below dataSize and the narrowing loses nothing.
    walk.parseOffset += static_cast<uint32_t>(length);
    return true;
}

bool GifSkipFrame(GifWalk& walk) {
    if (!walk.bytes || !FindFrameStart(walk)) {
        return false;
    }
    if (GifBlockKindAt(walk, walk.parseOffset) == GifBlockKind::GraphicControlExtension) {
        if (!GifSkipBlock(walk) || !SkipToGraphic(walk)) {
            return false;
        }
    }
    return GifSkipBlock(walk);
}

bool GifCutFrame(GifWalk& walk, GifCut* cut) {
    if (!walk.bytes || !cut) {
        return false;
    }
    const uint32_t header = GifFirstBlockOffset(walk);
    // GifBeginWalk does not check that the colour table is all there; the copy of the header below
    // relies on this test.
    if (!Fits(walk, 0, header) || !FindFrameStart(walk)) {
        return false;
    }
    GifCut result;
    const uint32_t start = walk.parseOffset;
    if (GifBlockKindAt(walk, start) == GifBlockKind::GraphicControlExtension) {
        if (!Fits(walk, start, 8)) {
            return false;
        }
        result.hasDelay = true;
        result.delay = ReadU16(walk.bytes + start + 4);
        // Disposal is in bits 2 to 4 of the packed byte: 0x08 gives 2. Only the frame's first
        // graphic control extension is read.
        result.disposal = (walk.bytes[start + 3] >> 2) & 7;
        if (!GifSkipBlock(walk) || !SkipToGraphic(walk)) {
            return false;
        }
    }
    const uint32_t graphic = walk.parseOffset;
    // Five bytes cover the left and top fields; an image cut shorter is refused by the skip that
    // follows.
    if (GifBlockKindAt(walk, graphic) == GifBlockKind::Image && Fits(walk, graphic, 5)) {
        result.left = static_cast<int32_t>(ReadU16(walk.bytes + graphic + 1));
        result.top = static_cast<int32_t>(ReadU16(walk.bytes + graphic + 3));
    }
    if (!GifSkipBlock(walk)) {
        return false;
    }
    const uint32_t span = walk.parseOffset - start;
    // One byte more for the trailer: a 781-byte header and a 1000-byte span make 1782.
    const uint64_t length = static_cast<uint64_t>(header) + span + 1;
    if (length > UINT32_MAX) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(AllocateGifBlock(static_cast<uint32_t>(length)));
    if (!out) {
        return false;
    }
    std::memcpy(out, walk.bytes, header);
    std::memcpy(out + header, walk.bytes + start, span);
    out[header + span] = 0x3B;
    result.block = out;
    result.length = static_cast<uint32_t>(length);
    *cut = result;
    return true;
}

} // namespace tolvane
