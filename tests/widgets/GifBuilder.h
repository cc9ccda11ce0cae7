// Builds GIF data block by block for tests: exact bytes where a case needs them, and images whose
// pixel data a real decoder accepts (every pixel is coded after a clear code, so the LZW code
// width never grows).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::test {

using Bytes = std::vector<uint8_t>;

class GifBuilder {
public:
    // Header and logical screen descriptor; colours is the global colour table (RGB triples,
    // 2, 4, ... 256 entries), empty for none.
    GifBuilder(int width, int height, const std::vector<uint32_t>& colours = {},
               const char* version = "GIF89a") {
        Append(version);
        U16(width);
        U16(height);
        bits_ = TableBits(colours.size());
        data.push_back(colours.empty() ? 0x00 : static_cast<uint8_t>(0x80 | (bits_ - 1)));
        data.push_back(0); // background colour index
        data.push_back(0); // aspect ratio
        Table(colours);
    }

    // A NETSCAPE2.0 looping extension.
    GifBuilder& Loop(int count = 0) {
        data.insert(data.end(), {0x21, 0xFF, 0x0B});
        Append("NETSCAPE2.0");
        data.insert(data.end(), {0x03, 0x01});
        U16(count);
        data.push_back(0);
        return *this;
    }

    GifBuilder& Comment(const std::string& text) {
        data.insert(data.end(), {0x21, 0xFE});
        SubBlocks(Bytes(text.begin(), text.end()));
        return *this;
    }

    // A graphic control extension with its packed byte given whole.
    GifBuilder& ControlPacked(uint8_t packed, int delay, int transparentIndex = 0) {
        data.insert(data.end(), {0x21, 0xF9, 0x04, packed});
        U16(delay);
        data.push_back(static_cast<uint8_t>(transparentIndex));
        data.push_back(0);
        return *this;
    }
    GifBuilder& Control(int disposal, int delay) {
        return ControlPacked(static_cast<uint8_t>((disposal & 7) << 2), delay);
    }

    // An image of one colour index, optionally with a local colour table.
    GifBuilder& Image(int left, int top, int width, int height, int index,
                      const std::vector<uint32_t>& localColours = {}) {
        data.push_back(0x2C);
        U16(left);
        U16(top);
        U16(width);
        U16(height);
        int bits = bits_;
        if (!localColours.empty()) {
            bits = TableBits(localColours.size());
            data.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
            Table(localColours);
        } else {
            data.push_back(0);
        }
        const int minCode = bits < 2 ? 2 : bits;
        data.push_back(static_cast<uint8_t>(minCode));
        SubBlocks(Lzw(minCode, static_cast<size_t>(width) * height, index));
        return *this;
    }

    // An image of the colour indices given row by row (width * height of them).
    GifBuilder& PixelImage(int left, int top, int width, int height, const Bytes& indices) {
        const int minCode = GlobalTableImage(left, top, width, height);
        SubBlocks(Lzw(minCode, indices));
        return *this;
    }

    // An image of one colour index in real LZW, as encoders write it (the code width grows, and
    // a clear code starts the table again when it is full): a large image takes few bytes, as
    // in a decompression bomb.
    GifBuilder& PackedImage(int left, int top, int width, int height, int index) {
        const int minCode = GlobalTableImage(left, top, width, height);
        SubBlocks(PackedLzw(minCode, static_cast<size_t>(width) * height, index));
        return *this;
    }

    // A plain text extension (12 bytes of text grid description, then the text).
    GifBuilder& PlainText(const std::string& text) {
        data.insert(data.end(), {0x21, 0x01, 0x0C});
        for (int i = 0; i < 12; ++i) {
            data.push_back(0);
        }
        SubBlocks(Bytes(text.begin(), text.end()));
        return *this;
    }

    GifBuilder& Raw(const Bytes& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    GifBuilder& Trailer() {
        data.push_back(0x3B);
        return *this;
    }

    size_t Size() const { return data.size(); }

    Bytes data;

private:
    static int TableBits(size_t entries) {
        int bits = 1;
        while ((size_t{1} << bits) < entries) {
            ++bits;
        }
        return bits;
    }
    void Append(const char* text) {
        for (; *text; ++text) {
            data.push_back(static_cast<uint8_t>(*text));
        }
    }
    void U16(int value) {
        data.push_back(static_cast<uint8_t>(value & 0xFF));
        data.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    void Table(const std::vector<uint32_t>& colours) {
        if (colours.empty()) {
            return;
        }
        const size_t entries = size_t{1} << TableBits(colours.size());
        for (size_t i = 0; i < entries; ++i) {
            const uint32_t c = i < colours.size() ? colours[i] : 0;
            data.push_back(static_cast<uint8_t>(c >> 16));
            data.push_back(static_cast<uint8_t>(c >> 8));
            data.push_back(static_cast<uint8_t>(c));
        }
    }
    void SubBlocks(const Bytes& payload) {
        for (size_t at = 0; at < payload.size(); at += 255) {
            const size_t n = payload.size() - at < 255 ? payload.size() - at : 255;
            data.push_back(static_cast<uint8_t>(n));
            data.insert(data.end(), payload.begin() + at, payload.begin() + at + n);
        }
        data.push_back(0);
    }
    // Codes packed least significant bit first, at the width each is written with.
    struct CodeWriter {
        Bytes out;
        uint32_t buffer = 0;
        int filled = 0;
        void Put(uint32_t code, int width) {
            buffer |= code << filled;
            filled += width;
            while (filled >= 8) {
                out.push_back(static_cast<uint8_t>(buffer & 0xFF));
                buffer >>= 8;
                filled -= 8;
            }
        }
        Bytes Finish() {
            if (filled > 0) {
                out.push_back(static_cast<uint8_t>(buffer & 0xFF));
            }
            return std::move(out);
        }
    };

    static Bytes Lzw(int minCode, size_t pixels, int index) {
        return Lzw(minCode, Bytes(pixels, static_cast<uint8_t>(index)));
    }
    // Each pixel after a clear code, so every code has the first width.
    static Bytes Lzw(int minCode, const Bytes& indices) {
        const int width = minCode + 1;
        const uint32_t clear = 1u << minCode;
        CodeWriter w;
        for (const uint8_t index : indices) {
            w.Put(clear, width);
            w.Put(index, width);
        }
        w.Put(clear + 1, width); // end of information
        return w.Finish();
    }

    // The encoder's rules as GIF decoders expect them: the width grows once the next code
    // reaches it, and at code 4095 a clear code starts over.
    static Bytes PackedLzw(int minCode, size_t pixels, int index) {
        const uint32_t clear = 1u << minCode;
        const uint32_t end = clear + 1;
        const uint32_t symbols = clear;
        CodeWriter w;
        uint32_t next = end + 1;
        int width = minCode + 1;
        uint32_t limit = 1u << width;
        std::vector<uint16_t> table(4096 * symbols, 0); // (prefix, symbol) -> code, 0 for none
        auto put = [&](uint32_t code) {
            w.Put(code, width);
            if (next >= limit && code <= 4095) {
                limit = 1u << ++width;
            }
        };
        put(clear);
        const uint32_t symbol = static_cast<uint32_t>(index) % symbols;
        uint32_t prefix = symbol;
        for (size_t i = 1; i < pixels; ++i) {
            uint16_t& known = table[prefix * symbols + symbol];
            if (known != 0) {
                prefix = known;
                continue;
            }
            put(prefix);
            if (next >= 4095) {
                put(clear);
                next = end + 1;
                width = minCode + 1;
                limit = 1u << width;
                std::fill(table.begin(), table.end(), 0);
            } else {
                known = static_cast<uint16_t>(next++);
            }
            prefix = symbol;
        }
        if (pixels > 0) {
            put(prefix);
        }
        put(end);
        return w.Finish();
    }

    // An image descriptor that uses the global colour table, and the LZW minimum code size
    // after it; returns that size.
    int GlobalTableImage(int left, int top, int width, int height) {
        data.push_back(0x2C);
        U16(left);
        U16(top);
        U16(width);
        U16(height);
        data.push_back(0);
        const int minCode = bits_ < 2 ? 2 : bits_;
        data.push_back(static_cast<uint8_t>(minCode));
        return minCode;
    }

    int bits_ = 0;
};

} // namespace tolvane::test
