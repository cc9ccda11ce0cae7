// The first frame a request path asks for: the value of its "framestart=" query parameter. The
// worker reads it to number the frames it receives, and changes it to ask anew from a frame of
// its own choosing (a long skip, a block of reverse play). Portable.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// The frame of "framestart=N" in the path's query, or -1 when it has none (or not a number in
// 0..2^31-1).
int32_t FrameStartOf(const std::u16string& path);
// The path with that value replaced by `frame`; unchanged when it has none.
std::u16string WithFrameStart(const std::u16string& path, int32_t frame);

} // namespace tolvane
