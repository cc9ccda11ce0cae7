// The WWW-Authenticate scheme reader on any bytes: never reads out of bounds, and every Digest
// challenge it finds lies inside the value and starts with its scheme's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/Challenge.h"
#include "http/DigestAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the bytes, so the sanitizer sees any read past them.
    std::vector<char> value(data, data + size);
    tolvane::OfferedSchemes offered;
    std::vector<tolvane::ChallengeExtent> digests;
    tolvane::ReadChallengeSchemes(value.data(), static_cast<int>(size), &offered, &digests);
    if (!digests.empty() && !offered.Digest) {
        std::abort();
    }
    for (const tolvane::ChallengeExtent& e : digests) {
        if (e.start < 0 || e.start + 6 > e.end || e.end > static_cast<int>(size)) {
            std::abort();
        }
        if (strncasecmp(value.data() + e.start, "digest", 6) != 0) {
            std::abort();
        }
        tolvane::DigestChallenge challenge;
        tolvane::ParseDigestChallenge(value.data() + e.start, e.end - e.start, &challenge);
    }
    return 0;
}
