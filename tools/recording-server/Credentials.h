// Checking what a request presents against what an event's manifest asks for.
// Manifests never hold a secret in the clear: a password or cookie is kept as "SALT:HEX",
// HEX being the SHA-256 of SALT followed by the secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::recording {

// Strict RFC 4648 Base64 (standard alphabet, padding required); nothing on malformed input.
std::optional<std::string> Base64Decode(std::string_view text);

// "SALT:HEX" for secret with the given salt; what the manifests hold.
std::string SaltedHash(std::string_view salt, std::string_view secret);

// Whether secret matches a stored "SALT:HEX"; false for a malformed stored value.
bool MatchesSaltedHash(std::string_view stored, std::string_view secret);

// Whether an Authorization header value ("Basic <base64 of user:password>", scheme in any case)
// names user and a password matching storedPassword.
bool BasicAuthorizationMatches(std::string_view header, std::string_view user,
                               std::string_view storedPassword);

// Whether one of the "name=value" pairs of a Cookie header value (pairs split at ';', blanks
// around them ignored) matches storedCookie.
bool CookieMatches(std::string_view header, std::string_view storedCookie);

} // namespace tolvane::recording
