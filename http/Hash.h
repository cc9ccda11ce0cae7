// The message digests and random bytes that Digest authentication needs, from the platform: the
// system's cryptography (CNG) in the Windows build, libcrypto natively. One small seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

enum class HashKind { Md5, Sha256 };

constexpr size_t kLargestHashSize = 32;

// The digest of size bytes into out (kLargestHashSize bytes); its length, or 0 when the system
// cannot make it.
size_t PlatformHash(HashKind kind, const void* data, size_t size, uint8_t* out);

// count bytes from the system's random generator; false when it has none.
bool PlatformRandom(void* out, size_t count);

// The digest of the text in lowercase hex, or empty when the system cannot make it.
std::string HashHex(HashKind kind, const std::string& text);

} // namespace tolvane
