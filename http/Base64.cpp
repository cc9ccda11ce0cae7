/*
 * Packs every three input bytes into a 24-bit value, written as four 6-bit alphabet indexes, with
 * '=' padding a shorter tail.
 */
#include "http/Base64.h"

#include <cstring>

namespace tolvane {

std::string Base64Encode(const std::string& text) {
    std::string out;
    Base64Append(reinterpret_cast<const uint8_t*>(text.data()), std::strlen(text.c_str()), out);
    return out;
}

void Base64Append(const uint8_t* in, size_t n, std::string& out) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve(out.size() + (n + 2) / 3 * 4);
    size_t i = 0;
    // Written as a sum because n - 3 would wrap around for n below 3.
    for (; i + 3 <= n; i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (n - i == 1) {
        // Two characters carry 12 bits, so the second ends in four zero bits.
        unsigned v = in[i] << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (n - i == 2) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
}

} // namespace tolvane
