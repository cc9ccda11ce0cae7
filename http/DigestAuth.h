// Digest access authentication (RFC 7616) for the stream request: a server's challenge read from
// its WWW-Authenticate line, and the Authorization line that answers it, with the algorithms MD5
// and SHA-256 and their -sess forms, with qop=auth or without qop. Portable; the digests come
// from http/Hash.h.
#pragma once

#include <cstdint>
#include <string>

#include "http/Hash.h"

namespace tolvane {

struct DigestChallenge {
    bool Valid = false; // a challenge this client can answer
    std::string Realm;
    std::string Nonce;
    std::string Opaque;
    bool HasOpaque = false;
    HashKind Algorithm = HashKind::Md5;
    bool Session = false;    // the -sess form
    bool QopAuth = false;    // qop offered with "auth"; otherwise answered without qop
    bool Stale = false;      // the previous answer's nonce had only expired
    uint32_t NonceCount = 0; // requests made with this nonce
    std::string ClientNonce; // chosen once per challenge
};

// Reads the value of a WWW-Authenticate line (after its name and colon). True when it is a
// Digest challenge with an algorithm and qop this client can answer; *out is then filled, with
// NonceCount 0 and no ClientNonce yet.
bool ParseDigestChallenge(const char* text, int length, DigestChallenge* out);

// The value of the Authorization line answering the challenge, for the request `method uri`, with
// the challenge's current NonceCount and ClientNonce; empty when the system made no digest.
std::string DigestAuthorization(const DigestChallenge& challenge, const std::string& user,
                                const std::string& password, const std::string& method,
                                const std::string& uri);

// Counts one more request with the challenge's nonce and chooses its client nonce on first use;
// false when the system gives no random bytes.
bool NextDigestRequest(DigestChallenge* challenge);

} // namespace tolvane
