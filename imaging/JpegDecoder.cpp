#include "imaging/JpegDecoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared before it
#include <cstring>
#include <new>

#include <jpeglib.h>

#include "imaging/PictureSize.h"

// An error leaves libjpeg by a jump back to the call that began the work. On Windows longjmp
// unwinds the frames in between with the system's unwinder, which needs the unwind tables the
// library is built without (so that its unused half stays out of the control); GCC's own jump
// just restores the registers, as longjmp does elsewhere.
#ifdef _WIN32
#define TOLVANE_JPEG_SETJMP(buffer) __builtin_setjmp(buffer)
#define TOLVANE_JPEG_LONGJMP(buffer) __builtin_longjmp(buffer, 1)
using JumpBuffer = void* [5];
#else
#define TOLVANE_JPEG_SETJMP(buffer) setjmp(buffer)
#define TOLVANE_JPEG_LONGJMP(buffer) std::longjmp(buffer, 1)
using JumpBuffer = std::jmp_buf;
#endif

namespace tolvane {

namespace {

// A progressive picture of more than this many scans is refused, so a crafted file cannot spin
// the decoder.
constexpr int kMaxScans = 500;

int Scaled(int dimension, int denominator) {
    return (dimension + denominator - 1) / denominator;
}

} // namespace

// One decompressor of libjpeg's own interface (only its decoding half is linked), kept from one
// picture to the next. An error ends the call that met it through `jump`; a warning (a picture
// cut short: "premature end of data") does not: the part that arrived is shown, as the
// platform's decoder shows it, and such a frame does not go on to that slower decoder on the
// window's thread.
struct JpegDecoder::Session {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    JumpBuffer jump;

    [[noreturn]] static void OnError(j_common_ptr info) {
        TOLVANE_JPEG_LONGJMP(static_cast<Session*>(info->client_data)->jump);
    }
    static void OnMessage(j_common_ptr, int) {}
    static void OnProgress(j_common_ptr info) {
        if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
            OnError(info);
        }
    }
};

JpegDecoder::JpegDecoder() {
    Session* s = new (std::nothrow) Session{};
    if (!s) {
        return;
    }
    s->info.err = jpeg_std_error(&s->errors);
    s->info.client_data = s;
    s->errors.error_exit = Session::OnError;
    s->errors.emit_message = Session::OnMessage;
    if (TOLVANE_JPEG_SETJMP(s->jump)) {
        jpeg_destroy_decompress(&s->info);
        delete s;
        return;
    }
    jpeg_create_decompress(&s->info); // keeps the error handler and client_data
    s->progress.progress_monitor = Session::OnProgress;
    s->info.progress = &s->progress;
    session_ = s;
}

JpegDecoder::~JpegDecoder() {
    if (session_) {
        jpeg_destroy_decompress(&session_->info);
        delete session_;
    }
}

bool JpegDecoder::ReadSize(const uint8_t* data, size_t size, int* width, int* height) {
    // A picture too large to decode safely is refused before libjpeg-turbo sees it.
    if (!session_ || !data || size == 0 || size > 0xFFFFFFFFu || !PictureMayBeDecoded(data, size)) {
        return false;
    }
    jpeg_decompress_struct& info = session_->info;
    if (TOLVANE_JPEG_SETJMP(session_->jump)) {
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    jpeg_abort_decompress(&info);
    return read && *width > 0 && *height > 0 && static_cast<uint32_t>(*width) <= kMaxPictureSide &&
           static_cast<uint32_t>(*height) <= kMaxPictureSide &&
           uint64_t{static_cast<uint32_t>(*width)} * static_cast<uint32_t>(*height) <=
               kMaxPicturePixels;
}

int JpegDecoder::ScaleDenominator(int width, int height, int displayWidth, int displayHeight) {
    int chosen = 1;
    for (int d = 2; d <= 8; d *= 2) {
        if (Scaled(width, d) >= displayWidth && Scaled(height, d) >= displayHeight) {
            chosen = d;
        }
    }
    return chosen;
}

bool JpegDecoder::DecodeScaled(const uint8_t* data, size_t size, int denominator, int width,
                               int height, uint8_t* out, int stride) {
    jpeg_decompress_struct& info = session_->info;
    if (TOLVANE_JPEG_SETJMP(session_->jump)) {
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // As djpeg decodes by default: accurate DCT, smooth upsampling.
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(denominator);
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    if (info.output_width != static_cast<JDIMENSION>(width) ||
        info.output_height != static_cast<JDIMENSION>(height)) {
        jpeg_abort_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            out + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(stride);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool JpegDecoder::Decode(const uint8_t* data, size_t size, int displayWidth, int displayHeight,
                         uint8_t* out, int stride) {
    return Decode(data, size, DecodeRegion(), displayWidth, displayHeight, out, stride);
}

bool JpegDecoder::Decode(const uint8_t* data, size_t size, const DecodeRegion& region,
                         int displayWidth, int displayHeight, uint8_t* out, int stride) {
    if (!region.Whole()) {
        return DecodePart(data, size, region, displayWidth, displayHeight, out, stride);
    }
    int width = 0;
    int height = 0;
    if (displayWidth < 1 || displayHeight < 1 || !out || stride < displayWidth * 4 ||
        !ReadSize(data, size, &width, &height)) {
        return false;
    }
    const int d = ScaleDenominator(width, height, displayWidth, displayHeight);
    const int w = Scaled(width, d);
    const int h = Scaled(height, d);
    if (w == displayWidth && h == displayHeight) {
        return DecodeScaled(data, size, d, w, h, out, stride);
    }
    try {
        scaled_.resize(static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!DecodeScaled(data, size, d, w, h, scaled_.data(), w * 4)) {
        return false;
    }
    return scaler_.Scale(scaled_.data(), w, h, w * 4, out, displayWidth, displayHeight, stride);
}

bool JpegDecoder::DecodePart(const uint8_t* data, size_t size, const DecodeRegion& region,
                             int displayWidth, int displayHeight, uint8_t* out, int stride) {
    int width = 0;
    int height = 0;
    if (displayWidth < 1 || displayHeight < 1 || !out || stride < displayWidth * 4 ||
        !ReadSize(data, size, &width, &height) || !(region.width > 0) || !(region.height > 0)) {
        return false;
    }
    // The part in the picture's pixels, held inside it.
    const double partWidth = std::min(1.0, region.width) * width;
    const double partHeight = std::min(1.0, region.height) * height;
    const double partLeft = std::clamp(region.left * width, 0.0, width - partWidth);
    const double partTop = std::clamp(region.top * height, 0.0, height - partHeight);
    // The smallest DCT scale at which the part still covers the display.
    int d = 1;
    for (int k = 2; k <= 8; k *= 2) {
        if (partWidth / k >= displayWidth && partHeight / k >= displayHeight) {
            d = k;
        }
    }
    const int w = Scaled(width, d);
    const int h = Scaled(height, d);
    try {
        scaled_.resize(static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!DecodeScaled(data, size, d, w, h, scaled_.data(), w * 4)) {
        return false;
    }
    const int left = std::clamp(static_cast<int>(std::lround(partLeft / d)), 0, w - 1);
    const int top = std::clamp(static_cast<int>(std::lround(partTop / d)), 0, h - 1);
    const int cropWidth = std::clamp(static_cast<int>(std::lround(partWidth / d)), 1, w - left);
    const int cropHeight = std::clamp(static_cast<int>(std::lround(partHeight / d)), 1, h - top);
    const uint8_t* corner =
        scaled_.data() + static_cast<size_t>(top) * w * 4 + static_cast<size_t>(left) * 4;
    if (cropWidth == displayWidth && cropHeight == displayHeight) {
        for (int y = 0; y < cropHeight; ++y) {
            std::memcpy(out + static_cast<size_t>(y) * stride,
                        corner + static_cast<size_t>(y) * w * 4,
                        static_cast<size_t>(cropWidth) * 4);
        }
        return true;
    }
    return scaler_.Scale(corner, cropWidth, cropHeight, w * 4, out, displayWidth, displayHeight,
                         stride);
}

} // namespace tolvane
