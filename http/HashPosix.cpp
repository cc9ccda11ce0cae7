/*
 * Makes digests and random bytes with libcrypto, whose calls here report success as 1.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "http/Hash.h"

namespace tolvane {

size_t PlatformHash(HashKind kind, const void* data, size_t size, uint8_t* out) {
    unsigned int length = 0;
    const EVP_MD* md = kind == HashKind::Md5 ? EVP_md5() : EVP_sha256();
    if (EVP_Digest(data, size, out, &length, md, nullptr) != 1) {
        return 0;
    }
    return length;
}

bool PlatformRandom(void* out, size_t count) {
    // RAND_bytes can also return -1, which a plain truth test would take for success.
    return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(count)) == 1;
}

} // namespace tolvane
