/*
 * Reads a Digest challenge into a DigestChallenge and builds the Authorization value that answers
 * it. ParseDigestChallenge walks the text with ParamReader; NextDigestRequest then has to run
 * before each DigestAuthorization, since it sets the client nonce and the count that go into the
 * answer. The struct carries all state between these calls, so a caller that answers several
 * requests with one nonce must keep the updated struct.
 */
#include "http/DigestAuth.h"

#include <cstdio>

namespace tolvane {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The loop ends with word, so the last test turns away a longer text: "auth-int" matches all of
// "auth", but 4 is not its size of 8.
bool EqualsNoCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i >= text.size() || Lower(text[i]) != Lower(word[i])) {
            return false;
        }
    }
    return i == text.size();
}

// Reads the challenge's parameters one by one: name = token or quoted string, comma separated.
class ParamReader {
public:
    // Keeps the pointer without copying, so the text must outlive the reader.
    ParamReader(const char* text, int length) : text_(text), end_(length) {}

    // The scheme name at the start.
    bool Scheme(std::string* name) {
        SkipSpace();
        int start = pos_;
        while (pos_ < end_ && !IsSpace(text_[pos_]) && text_[pos_] != ',') {
            ++pos_;
        }
        name->assign(text_ + start, static_cast<size_t>(pos_ - start));
        return !name->empty();
    }

    // The next name=value; false at the end of the text or on a malformed parameter.
    bool Next(std::string* name, std::string* value) {
        // Commas are skipped like white space, so empty list items do no harm.
        while (pos_ < end_ && (IsSpace(text_[pos_]) || text_[pos_] == ',')) {
            ++pos_;
        }
        if (pos_ >= end_) {
            return false;
        }
        int start = pos_;
        while (pos_ < end_ && text_[pos_] != '=' && !IsSpace(text_[pos_]) && text_[pos_] != ',') {
            ++pos_;
        }
        name->assign(text_ + start, static_cast<size_t>(pos_ - start));
        SkipSpace();
        // This also ends the reading at a following challenge: in `nonce="n", Basic realm="r"` the
        // name is Basic and the next character is r, not =, so the realm of Basic does not replace
        // the one of Digest.
        if (name->empty() || pos_ >= end_ || text_[pos_] != '=') {
            return false;
        }
        ++pos_;
        SkipSpace();
        value->clear();
        if (pos_ < end_ && text_[pos_] == '"') {
            for (++pos_; pos_ < end_ && text_[pos_] != '"'; ++pos_) {
                // A backslash is dropped and the character after it kept as it is, so an escaped
                // quote does not end the string.
                if (text_[pos_] == '\\' && pos_ + 1 < end_) {
                    ++pos_;
                }
                value->push_back(text_[pos_]);
            }
            if (pos_ >= end_) {
                return false; // no closing quote
            }
            ++pos_;
        } else {
            start = pos_;
            while (pos_ < end_ && text_[pos_] != ',' && !IsSpace(text_[pos_])) {
                ++pos_;
            }
            value->assign(text_ + start, static_cast<size_t>(pos_ - start));
        }
        return true;
    }

private:
    void SkipSpace() {
        while (pos_ < end_ && IsSpace(text_[pos_])) {
            ++pos_;
        }
    }

    const char* text_;
    int pos_ = 0;
    int end_;
};

// Whether the comma-separated list holds the item (qop="auth, auth-int").
bool ListHas(const std::string& list, const char* item) {
    // Items are compared whole after trimming, so a list of only "auth-int" does not hold "auth".
    // With "auth-int, auth" the second pass starts after the comma at 8, trims the space and
    // matches.
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        size_t end = comma == std::string::npos ? list.size() : comma;
        size_t a = start, b = end;
        while (a < b && IsSpace(list[a])) {
            ++a;
        }
        while (b > a && IsSpace(list[b - 1])) {
            --b;
        }
        if (EqualsNoCase(list.substr(a, b - a), item)) {
            return true;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return false;
}

// A value as a quoted string, with its quotes and backslashes escaped.
std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Names the same algorithm and session form that DigestAuthorization hashes with, so the line and
// its response agree.
const char* AlgorithmName(const DigestChallenge& c) {
    if (c.Algorithm == HashKind::Sha256) {
        return c.Session ? "SHA-256-sess" : "SHA-256";
    }
    return c.Session ? "MD5-sess" : "MD5";
}

} // namespace

bool ParseDigestChallenge(const char* text, int length, DigestChallenge* out) {
    ParamReader params(text, length);
    std::string scheme;
    if (!params.Scheme(&scheme) || !EqualsNoCase(scheme, "digest")) {
        return false;
    }
    // Filled apart from *out, which stays untouched on each failing return.
    DigestChallenge c;
    bool hasNonce = false, hasRealm = false, qopOffered = false;
    std::string name, value;
    // Parameters with other names are passed over. A malformed one ends the loop, and what was
    // read before it is still judged below.
    while (params.Next(&name, &value)) {
        if (EqualsNoCase(name, "realm")) {
            c.Realm = value;
            hasRealm = true;
        } else if (EqualsNoCase(name, "nonce")) {
            c.Nonce = value;
            hasNonce = true;
        } else if (EqualsNoCase(name, "opaque")) {
            c.Opaque = value;
            c.HasOpaque = true;
        } else if (EqualsNoCase(name, "stale")) {
            c.Stale = EqualsNoCase(value, "true");
        } else if (EqualsNoCase(name, "qop")) {
            // Kept apart from QopAuth to tell a challenge without qop, which is answered in the
            // older form, from one whose qop lacks auth, which is refused.
            qopOffered = true;
            c.QopAuth = ListHas(value, "auth");
        } else if (EqualsNoCase(name, "algorithm")) {
            if (EqualsNoCase(value, "MD5")) {
                c.Algorithm = HashKind::Md5;
            } else if (EqualsNoCase(value, "MD5-sess")) {
                c.Algorithm = HashKind::Md5;
                c.Session = true;
            } else if (EqualsNoCase(value, "SHA-256")) {
                c.Algorithm = HashKind::Sha256;
            } else if (EqualsNoCase(value, "SHA-256-sess")) {
                c.Algorithm = HashKind::Sha256;
                c.Session = true;
            } else {
                return false; // an algorithm this client does not have
            }
        }
    }
    // Only qop=auth-int offered: the answer would need the body's digest, which is not made.
    if (!hasRealm || !hasNonce || (qopOffered && !c.QopAuth)) {
        return false;
    }
    c.Valid = true;
    *out = c;
    return true;
}

// The count rises only once a client nonce exists, so a failure leaves the challenge unchanged. A
// fresh challenge goes from 0 to 1, and later calls keep the client nonce and raise only the
// count.
bool NextDigestRequest(DigestChallenge* c) {
    if (c->ClientNonce.empty()) {
        uint8_t random[16];
        if (!PlatformRandom(random, sizeof random)) {
            return false;
        }
        static const char kHex[] = "0123456789abcdef";
        // 16 bytes become 32 digits, high half first: 0xa7 gives "a7".
        for (uint8_t b : random) {
            c->ClientNonce += kHex[b >> 4];
            c->ClientNonce += kHex[b & 15];
        }
    }
    ++c->NonceCount;
    return true;
}

std::string DigestAuthorization(const DigestChallenge& c, const std::string& user,
                                const std::string& password, const std::string& method,
                                const std::string& uri) {
    // Eight digits and the terminating zero: a count of 10 is written 0000000a, and the largest
    // 32-bit count still fits.
    char nc[9];
    std::snprintf(nc, sizeof nc, "%08x", static_cast<unsigned>(c.NonceCount));
    // The hash takes user and realm as plain text, without the quotes and backslashes that Quoted
    // adds to the line.
    std::string ha1 = HashHex(c.Algorithm, user + ":" + c.Realm + ":" + password);
    if (c.Session) {
        ha1 = HashHex(c.Algorithm, ha1 + ":" + c.Nonce + ":" + c.ClientNonce);
    }
    // The server hashes the method and uri too, so both must match the request that is sent.
    const std::string ha2 = HashHex(c.Algorithm, method + ":" + uri);
    // With qop the count and client nonce are hashed in, using the same nc text as the line below;
    // without it only the server's nonce joins the two hashes.
    const std::string response = c.QopAuth
                                     ? HashHex(c.Algorithm, ha1 + ":" + c.Nonce + ":" + nc + ":" +
                                                                c.ClientNonce + ":auth:" + ha2)
                                     : HashHex(c.Algorithm, ha1 + ":" + c.Nonce + ":" + ha2);
    if (ha1.empty() || ha2.empty() || response.empty()) {
        return std::string(); // the system made no digest: no answer rather than a wrong one
    }
    std::string line = "Digest username=" + Quoted(user) + ", realm=" + Quoted(c.Realm) +
                       ", uri=" + Quoted(uri) + ", algorithm=" + AlgorithmName(c) +
                       ", nonce=" + Quoted(c.Nonce);
    // nc and qop go without quotes, as the Digest syntax has them.
    if (c.QopAuth) {
        line += std::string(", nc=") + nc + ", cnonce=" + Quoted(c.ClientNonce) + ", qop=auth";
    }
    line += ", response=" + Quoted(response);
    // Sent back as received; the flag keeps an empty opaque apart from an absent one.
    if (c.HasOpaque) {
        line += ", opaque=" + Quoted(c.Opaque);
    }
    return line;
}

} // namespace tolvane
