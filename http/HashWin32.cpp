/*
 * Makes digests and random bytes through CNG. PlatformHash opens a provider, asks it for the
 * digest length, then hashes the data in one pass into out. Scope objects hold both handles, so
 * each early return releases what was opened.
 */
#include <windows.h>

#include <bcrypt.h>

#include "http/Hash.h"

namespace tolvane {

namespace {

// An algorithm provider, closed by scope.
class AlgorithmProvider {
public:
    // A failed open shows only as a null Get(), which callers must test before using the handle.
    explicit AlgorithmProvider(LPCWSTR id, ULONG flags = 0) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, id, nullptr, flags))) {
            handle_ = nullptr;
        }
    }
    ~AlgorithmProvider() {
        if (handle_) {
            BCryptCloseAlgorithmProvider(handle_, 0);
        }
    }
    // A copy would close the same handle a second time.
    AlgorithmProvider(const AlgorithmProvider&) = delete;
    AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
    BCRYPT_ALG_HANDLE Get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A hash object in memory the system allocates, destroyed by scope.
class HashObject {
public:
    explicit HashObject(BCRYPT_ALG_HANDLE algorithm) {
        // The null object buffer with size 0 has CNG allocate the memory; the null secret makes
        // this a plain hash, not a keyed one.
        if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &handle_, nullptr, 0, nullptr, 0, 0))) {
            handle_ = nullptr;
        }
    }
    ~HashObject() {
        if (handle_) {
            BCryptDestroyHash(handle_);
        }
    }
    HashObject(const HashObject&) = delete;
    HashObject& operator=(const HashObject&) = delete;
    BCRYPT_HASH_HANDLE Get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

} // namespace

size_t PlatformHash(HashKind kind, const void* data, size_t size, uint8_t* out) {
    AlgorithmProvider provider(kind == HashKind::Md5 ? BCRYPT_MD5_ALGORITHM
                                                     : BCRYPT_SHA256_ALGORITHM);
    if (!provider.Get()) {
        return 0;
    }
    DWORD length = 0;
    ULONG got = 0;
    // BCryptFinishHash wants exactly the digest's length, so it is asked for: 16 for MD5, 32 for
    // SHA-256. The upper bound keeps the write inside the caller's kLargestHashSize bytes.
    if (!BCRYPT_SUCCESS(BCryptGetProperty(provider.Get(), BCRYPT_HASH_LENGTH,
                                          reinterpret_cast<PUCHAR>(&length), sizeof length, &got,
                                          0)) ||
        length == 0 || length > kLargestHashSize) {
        return 0;
    }
    // Declared after provider and so destroyed before it: the hash goes while its algorithm is
    // still open.
    HashObject hash(provider.Get());
    if (!hash.Get() ||
        !BCRYPT_SUCCESS(BCryptHashData(hash.Get(), static_cast<PUCHAR>(const_cast<void*>(data)),
                                       static_cast<ULONG>(size), 0)) ||
        !BCRYPT_SUCCESS(BCryptFinishHash(hash.Get(), out, length, 0))) {
        return 0;
    }
    return length;
}

bool PlatformRandom(void* out, size_t count) {
    // A null algorithm handle is accepted only together with the system-preferred flag, which
    // saves opening a provider.
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out),
                                          static_cast<ULONG>(count),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace tolvane
