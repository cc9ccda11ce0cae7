/*
 * Writes the bytes of a platform digest as hex, two digits each with the high half first; a length
 * of 0 gives empty text.
 */
#include "http/Hash.h"

namespace tolvane {

std::string HashHex(HashKind kind, const std::string& text) {
    uint8_t digest[kLargestHashSize];
    size_t length = PlatformHash(kind, text.data(), text.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

} // namespace tolvane
