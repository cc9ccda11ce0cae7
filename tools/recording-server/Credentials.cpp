/*
 * Checks the credentials a client presents against stored values. A Basic header is Base64-decoded
 * and split into user and password, and a Cookie header is split into pairs. Passwords and cookies
 * are stored as a salt, a colon and a hash; MatchesSaltedHash hashes the presented text with the
 * stored salt and compares the results through SameText. Malformed input counts as no match.
 */
#include "tools/recording-server/Credentials.h"

#include "tools/recording-server/TextParts.h"

#include "tools/recording-server/Sha256.h"

#include <cstdint>

namespace tolvane::recording {
namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff |= unsigned(uint8_t(a[i]) ^ uint8_t(b[i]));
    }
    return diff == 0;
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding may only fill the last two places of the final group; anywhere else '=' has
            // no Base64 value and the text is refused.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0)
                return std::nullopt; // data after padding
            v[k] = Base64Value(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        // Four 6-bit values make 24 bits, or three bytes, less one for each '='. "QQ==" gives 16
        // and 16, so the group is 0x410000 and only its top byte, 'A', is kept.
        uint32_t group =
            uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out += char(group >> 16);
        if (pad < 2)
            out += char(group >> 8 & 0xFF);
        if (pad < 1)
            out += char(group & 0xFF);
    }
    return out;
}

std::string SaltedHash(std::string_view salt, std::string_view secret) {
    std::string salted(salt);
    salted += secret;
    return std::string(salt) + ":" + Sha256Hex(salted);
}

bool MatchesSaltedHash(std::string_view stored, std::string_view secret) {
    size_t colon = stored.find(':');
    // The salt ends at the first colon, so it cannot contain one. The rest must be 64 characters,
    // the length of a SHA-256 in hex.
    if (colon == std::string_view::npos || stored.size() - colon - 1 != 64) {
        return false;
    }
    // The whole text is compared, so the stored hex must use the same letter case as Sha256Hex.
    return SameText(SaltedHash(stored.substr(0, colon), secret), stored);
}

bool BasicAuthorizationMatches(std::string_view header, std::string_view user,
                               std::string_view storedPassword) {
    header = TrimBlanks(header);
    if (!StartsWithNoCase(header, "basic ")) {
        return false;
    }
    std::optional<std::string> pair = Base64Decode(TrimBlanks(header.substr(6)));
    if (!pair) {
        return false;
    }
    // The first colon separates the two, so "a:b:c" is user "a" with password "b:c".
    size_t colon = pair->find(':');
    if (colon == std::string::npos) {
        return false;
    }
    // Both results are computed before they are combined, so a wrong user name does not skip the
    // password hash.
    bool userOk = SameText(std::string_view(*pair).substr(0, colon), user);
    bool passwordOk = MatchesSaltedHash(storedPassword, std::string_view(*pair).substr(colon + 1));
    return userOk && passwordOk;
}

bool CookieMatches(std::string_view header, std::string_view storedCookie) {
    bool found = false;
    while (!header.empty()) {
        // Each pair is hashed whole, name and value together: "a=1; b=2" is tried as "a=1" and
        // then "b=2". The loop goes on after a match, and without a semicolon the rest is the last
        // pair.
        size_t semicolon = header.find(';');
        std::string_view pair = TrimBlanks(header.substr(0, semicolon));
        if (!pair.empty() && MatchesSaltedHash(storedCookie, pair)) {
            found = true;
        }
        if (semicolon == std::string_view::npos)
            break;
        header.remove_prefix(semicolon + 1);
    }
    return found;
}

} // namespace tolvane::recording
