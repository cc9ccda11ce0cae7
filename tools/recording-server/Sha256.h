// SHA-256 (FIPS 180-4) of a byte string, for the salted secrets in event manifests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::recording {

std::array<uint8_t, 32> Sha256(std::string_view data);

// Lower-case hexadecimal text of the SHA-256 of data.
std::string Sha256Hex(std::string_view data);

} // namespace tolvane::recording
