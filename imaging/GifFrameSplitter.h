// The GIF frame splitter: walks the block structure of GIF87a and GIF89a data in place, counts
// its frames and cuts each one out as a small stand-alone GIF (the data's header, logical screen
// descriptor and global colour table, the frame's own blocks, a trailer) that the picture decoder
// can decode on its own, with the frame's delay, disposal method and position.
//
// Every read is checked against the end of the data: a block that runs past it, an unknown block
// or a trailer where a frame should be ends the walk quietly. Portable: no Windows headers.
#pragma once

#include <cstdint>

namespace tolvane {

enum class GifBlockKind {
    ApplicationExtension,    // 0x21 0xFF
    CommentExtension,        // 0x21 0xFE
    GraphicControlExtension, // 0x21 0xF9
    PlainTextExtension,      // 0x21 0x01
    Image,                   // 0x2C
    Trailer,                 // 0x3B
    Unknown,                 // anything else, and any offset at or past the end
};

// The state of one walk over data held by the caller, which must outlive the walk.
struct GifWalk {
    const uint8_t* bytes = nullptr;
    uint32_t dataSize = 0;
    uint32_t parseOffset = 0;
    uint32_t colourTableSize = 0; // bytes of the global colour table, 0 when there is none
};

// The logical screen descriptor's size.
struct GifScreen {
    uint32_t width = 0;
    uint32_t height = 0;
};

// A frame cut out as a stand-alone GIF.
struct GifCut {
    void* block = nullptr; // from AllocateGifBlock; the caller owns it
    uint32_t length = 0;
    bool hasDelay = false; // the frame has a graphic control extension
    uint32_t delay = 0;    // hundredths of a second; 0 when there is no delay
    uint32_t disposal = 0; // 0 to 7; 0 without a graphic control extension
    int32_t left = 0;      // from the image descriptor; 0 for a plain text frame
    int32_t top = 0;
};

// True when the data begins with "GIF87a" or "GIF89a".
bool IsGifData(const uint8_t* bytes, uint32_t size);

// Starts a walk: reads the logical screen descriptor and the global colour table's size and sets
// the parse offset to the first block after them. False when the data is not GIF or is too
// short to hold the descriptor.
bool GifBeginWalk(GifWalk& walk, const uint8_t* bytes, uint32_t size, GifScreen* screen);

// The offset of the first block after the header: 13 + colour table size.
uint32_t GifFirstBlockOffset(const GifWalk& walk);

GifBlockKind GifBlockKindAt(const GifWalk& walk, uint64_t offset);

// Length of the chain of data sub-blocks at offset p, its zero terminator included; 0 when the
// chain does not end inside the data.
uint32_t GifChainLength(const GifWalk& walk, uint64_t p);

// Length of the block at the parse offset; not positive when it has none (-1 for an unknown
// block, 0 for a block whose sub-blocks run past the end).
int64_t GifBlockLength(const GifWalk& walk);

// Moves the parse offset past the block there; false when it cannot (the offset is kept).
bool GifSkipBlock(GifWalk& walk);

// Moves the parse offset past one frame; false when there is none.
bool GifSkipFrame(GifWalk& walk);

// Cuts the next frame out, moving the parse offset past it. False when there is no next frame
// or its memory cannot be had; *cut is then untouched.
bool GifCutFrame(GifWalk& walk, GifCut* cut);

} // namespace tolvane
