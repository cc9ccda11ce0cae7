// Base64 (RFC 4648, section 4): the Basic authorization header, a frame as a data URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

// Encodes the bytes of text up to its first zero byte.
std::string Base64Encode(const std::string& text);
// Encodes `size` bytes, zero bytes included, appending to `out`.
void Base64Append(const uint8_t* bytes, size_t size, std::string& out);

} // namespace tolvane
