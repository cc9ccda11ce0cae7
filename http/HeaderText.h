// Helpers for reading header lines: ASCII lowercasing and strtok-like tokens, each bounded by the
// line's length rather than by a terminating zero.
#pragma once

#include <cstdint>
#include <cstring>

namespace tolvane {

inline void LowercaseAscii(char* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') {
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
        }
    }
}

// Splits a line like strtok: leading delimiters are skipped, a token runs to the next delimiter,
// and the next token starts after that delimiter.
class TokenReader {
public:
    TokenReader(const char* text, int length) : text_(text), end_(length) {}

    // Next token, or false at the end of the line.
    bool Next(const char* delimiters, const char** token, int* length) {
        while (pos_ < end_ && IsDelimiter(text_[pos_], delimiters)) {
            ++pos_;
        }
        if (pos_ >= end_) {
            return false;
        }
        int start = pos_;
        while (pos_ < end_ && !IsDelimiter(text_[pos_], delimiters)) {
            ++pos_;
        }
        *token = text_ + start;
        *length = pos_ - start;
        if (pos_ < end_) {
            ++pos_; // strtok consumes the delimiter that ends the token
        }
        return true;
    }

    // Offset just after the last token and its ending delimiter.
    int Position() const { return pos_; }

private:
    static bool IsDelimiter(char c, const char* delimiters) {
        return c != '\0' && std::strchr(delimiters, c) != nullptr;
    }

    const char* text_;
    int pos_ = 0;
    int end_;
};

// The keyword's length compared from the token's start.
inline bool TokenStartsWith(const char* token, int length, const char* keyword) {
    int n = static_cast<int>(std::strlen(keyword));
    return length >= n && std::memcmp(token, keyword, static_cast<size_t>(n)) == 0;
}

// Copies at most capacity - 1 bytes and a terminating zero.
inline void CopyField(char* field, int capacity, const char* text, int length) {
    int n = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(field, text, static_cast<size_t>(n));
    field[n] = '\0';
}

} // namespace tolvane
