#include "net/HostForm.h"

#include <cstddef>

namespace tolvane {

namespace {

constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Four decimal parts of 0 to 255, none with a leading zero (which some parsers read as octal).
bool IsDottedQuad(const std::string& s) {
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= s.size() || s[pos] != '.') {
                return false;
            }
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        while (pos < s.size() && IsDigit(s[pos]) && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(s[pos] - '0');
            ++pos;
        }
        const size_t length = pos - start;
        if (length == 0 || value > 255 || (length > 1 && s[start] == '0')) {
            return false;
        }
    }
    return pos == s.size();
}

// RFC 4291's text forms: up to eight groups of one to four hex digits, one "::" for a run of
// zero groups, and a dotted quad in place of the last two groups. No zone index.
bool IsIPv6Literal(const std::string& s) {
    if (s.size() < 2 || s.size() > 45) {
        return false;
    }
    size_t pos = 0;
    int groups = 0;
    bool compressed = false;
    if (s.compare(0, 2, "::") == 0) {
        compressed = true;
        pos = 2;
        if (pos == s.size()) {
            return true; // "::"
        }
    } else if (s[0] == ':') {
        return false;
    }
    for (;;) {
        // A dotted quad may close the address in place of two groups.
        const size_t dot = s.find('.', pos);
        if (dot != std::string::npos && s.find(':', pos) == std::string::npos) {
            if (!IsDottedQuad(s.substr(pos))) {
                return false;
            }
            groups += 2;
            break;
        }
        size_t start = pos;
        while (pos < s.size() && IsHexDigit(s[pos]) && pos - start < 4) {
            ++pos;
        }
        if (pos == start) {
            return false;
        }
        ++groups;
        if (pos == s.size()) {
            break;
        }
        if (s[pos] != ':') {
            return false;
        }
        ++pos;
        if (pos < s.size() && s[pos] == ':') {
            if (compressed) {
                return false;
            }
            compressed = true;
            ++pos;
            if (pos == s.size()) {
                break;
            }
        } else if (pos == s.size()) {
            return false; // a single colon at the end
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

// Labels of letters, digits, hyphens and underscores (Windows names carry them), none empty,
// none longer than 63 characters or starting or ending with a hyphen; one dot may end the name.
// A name whose last label is a number is no name: the system's parser takes it for an address.
bool IsHostName(const std::string& s) {
    std::string name = s;
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const size_t length = end - start;
        if (length == 0 || length > kMaxLabelLength || name[start] == '-' || name[end - 1] == '-') {
            return false;
        }
        bool allDigits = true;
        for (size_t i = start; i < end; ++i) {
            const char c = name[i];
            if (!(IsLetter(c) || IsDigit(c) || c == '-' || c == '_')) {
                return false;
            }
            allDigits = allDigits && IsDigit(c);
        }
        if (end == name.size()) {
            // The last label: digits alone, or 0x and hex digits, is a number.
            const bool hex = length > 1 && name[start] == '0' &&
                             (name[start + 1] == 'x' || name[start + 1] == 'X');
            bool hexDigits = hex;
            for (size_t i = start + 2; hex && i < end; ++i) {
                hexDigits = hexDigits && IsHexDigit(name[i]);
            }
            return !allDigits && !hexDigits;
        }
        start = end + 1;
    }
}

} // namespace

bool IsAcceptedHostForm(const std::string& host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return IsIPv6Literal(host.substr(1, host.size() - 2));
    }
    if (host.find(':') != std::string::npos) {
        return IsIPv6Literal(host);
    }
    return IsDottedQuad(host) || IsHostName(host);
}

} // namespace tolvane
