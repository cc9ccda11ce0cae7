#include "http/Challenge.h"

namespace tolvane {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// A token character of RFC 9110: visible ASCII but the separators.
bool IsTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) {
        return false;
    }
    switch (c) {
    case '(':
    case ')':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '{':
    case '}':
    case '"':
        return false;
    default:
        return true;
    }
}

bool EqualsNoCase(const char* text, int length, const char* word) {
    int i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i >= length) {
            return false;
        }
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return i == length;
}

} // namespace

void ReadChallengeSchemes(const char* value, int length, OfferedSchemes* offered,
                          std::vector<ChallengeExtent>* digests) {
    int pos = 0;
    bool inDigest = false; // the challenge being read is a Digest one, its extent the last held
    auto closeDigest = [&](int end) {
        if (inDigest && digests) {
            digests->back().end = end;
        }
        inDigest = false;
    };
    while (pos < length) {
        // One list element: skip blanks and empty elements.
        while (pos < length && (IsSpace(value[pos]) || value[pos] == ',')) {
            ++pos;
        }
        const int start = pos;
        while (pos < length && IsTokenChar(value[pos])) {
            ++pos;
        }
        const int tokenLength = pos - start;
        int after = pos;
        while (after < length && IsSpace(value[after])) {
            ++after;
        }
        if (tokenLength == 0) {
            if (pos < length && value[pos] != ',') {
                closeDigest(pos);
                return; // not a token where an element starts: malformed
            }
            continue;
        }
        // A token followed by '=' is a parameter of the challenge before it, not a scheme.
        if (after >= length || value[after] != '=') {
            closeDigest(start);
            const char* scheme = value + start;
            if (EqualsNoCase(scheme, tokenLength, "basic")) {
                offered->Basic = true;
            } else if (EqualsNoCase(scheme, tokenLength, "digest")) {
                offered->Digest = true;
                inDigest = true;
                if (digests) {
                    digests->push_back(ChallengeExtent{start, length});
                }
            } else {
                offered->Other = true;
            }
        }
        // The rest of the element: up to a comma outside a quoted string.
        pos = after;
        bool quoted = false;
        while (pos < length && (quoted || value[pos] != ',')) {
            if (quoted && value[pos] == '\\') {
                ++pos; // a quoted pair: the next character is text
            } else if (value[pos] == '"') {
                quoted = !quoted;
            }
            ++pos;
        }
    }
    closeDigest(length);
}

} // namespace tolvane
