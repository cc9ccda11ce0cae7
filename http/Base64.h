// Base64 (RFC 4648, section 4) for the Basic authorization header.
#pragma once

#include <string>

namespace tolvane {

// Encodes the bytes of text up to its first zero byte.
std::string Base64Encode(const std::string& text);

} // namespace tolvane
