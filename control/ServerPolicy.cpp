/*
 * Decides by comparing text alone, with no name lookup, whether a host and port may be connected
 * to. MakeServerPolicy reduces the page's URL to a host through UrlHost; IsServerAllowed then
 * checks a target against that host first and against the listed entries after it, stopping at the
 * first match. Both sides pass through ComparableHost, so they must keep using the same normal
 * form. A name and its numeric address count as different hosts.
 */
#include "control/ServerPolicy.h"

#include <utility>

namespace tolvane {

namespace {

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// A host as compared: ASCII lowercased, the brackets of an IPv6 literal and final dots removed.
std::u16string ComparableHost(std::u16string host) {
    // One removal can expose another, so passes repeat until nothing changes: "[host.]." loses its
    // final dot, then its brackets and the inner dot, and ends as "host".
    for (bool changed = true; changed;) {
        changed = false;
        if (host.size() >= 2 && host.front() == u'[' && host.back() == u']') {
            host = host.substr(1, host.size() - 2);
            changed = true;
        }
        while (!host.empty() && host.back() == u'.') {
            host.pop_back();
            changed = true;
        }
    }
    for (char16_t& c : host) {
        c = LowerAscii(c);
    }
    return host;
}

bool ParsePort(const std::u16string& text, int32_t* port) {
    // At most five digits keep the value at 99999 or less, so the sum cannot overflow. Leading
    // zeros pass: "00080" is 80.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + (c - u'0');
    }
    *port = value;
    return value >= 1 && value <= 65535;
}

// One entry of the list against host:port. "host" takes every port; "host:port" one; an IPv6
// literal takes a port only in brackets ("[::1]:8080"), since its colons are its own.
bool EntryAllows(std::u16string entry, const std::u16string& host, int32_t port) {
    while (!entry.empty() && (entry.back() == u' ' || entry.back() == u'\t')) {
        entry.pop_back();
    }
    size_t first = entry.find_first_not_of(u" \t");
    if (first == std::u16string::npos) {
        return false;
    }
    entry = entry.substr(first);
    if (entry == u"*") {
        return true;
    }
    std::u16string entryHost = entry;
    const size_t colon = entry.rfind(u':');
    const bool bracketed = !entry.empty() && entry.front() == u'[';
    // Without brackets, a colon marks a port only when it is the sole one, so "::1" is compared
    // whole. With brackets it must directly follow the closing one, so "[::1]" has no port.
    const bool hasPort =
        colon != std::u16string::npos &&
        (bracketed ? colon > 0 && entry[colon - 1] == u']' : entry.find(u':') == colon);
    if (hasPort) {
        int32_t entryPort = 0;
        // An entry with an unusable port, such as "host:" or "host:0", matches nothing instead of
        // falling back to every port.
        if (!ParsePort(entry.substr(colon + 1), &entryPort) || entryPort != port) {
            return false;
        }
        entryHost = entry.substr(0, colon);
    }
    entryHost = ComparableHost(entryHost);
    return !entryHost.empty() && entryHost == host;
}

} // namespace

std::u16string UrlHost(const std::u16string& url) {
    // scheme ":" "//" authority; the authority ends at the path, query or fragment.
    const size_t colon = url.find(u':');
    if (colon == std::u16string::npos || colon == 0) {
        return std::u16string();
    }
    for (size_t i = 0; i < colon; ++i) {
        const char16_t c = url[i];
        const bool schemeChar =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
            (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!schemeChar) {
            return std::u16string();
        }
    }
    size_t start = colon + 1;
    auto isSlash = [](char16_t c) { return c == u'/' || c == u'\\'; };
    if (url.size() < start + 2 || !isSlash(url[start]) || !isSlash(url[start + 1])) {
        return std::u16string();
    }
    start += 2;
    size_t end = start;
    while (end < url.size() && !isSlash(url[end]) && url[end] != u'?' && url[end] != u'#') {
        ++end;
    }
    std::u16string authority = url.substr(start, end - start);
    // User information goes before the port's colon is sought, since "user:pw@host" has a colon of
    // its own.
    const size_t at = authority.rfind(u'@');
    if (at != std::u16string::npos) {
        authority = authority.substr(at + 1);
    }
    std::u16string host;
    if (!authority.empty() && authority.front() == u'[') {
        const size_t close = authority.find(u']');
        if (close == std::u16string::npos) {
            return std::u16string();
        }
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(u':'));
    }
    return ComparableHost(host);
}

ServerPolicy MakeServerPolicy(const std::u16string& pageUrl, std::vector<std::u16string> listed) {
    ServerPolicy policy;
    // This depends on the URL, not on its host: "about:blank" is limited with an empty PageHost,
    // so only a listed entry can allow a server.
    policy.Limited = !pageUrl.empty();
    policy.PageHost = UrlHost(pageUrl);
    policy.Listed = std::move(listed);
    return policy;
}

bool IsServerAllowed(const ServerPolicy& policy, const std::u16string& host, int32_t port) {
    if (!policy.Limited) {
        return true;
    }
    const std::u16string target = ComparableHost(host);
    // An empty host is refused before the list is read, so even "*" does not admit it.
    if (target.empty()) {
        return false;
    }
    if (!policy.PageHost.empty() && target == policy.PageHost) {
        return true;
    }
    for (const std::u16string& entry : policy.Listed) {
        if (EntryAllows(entry, target, port)) {
            return true;
        }
    }
    return false;
}

} // namespace tolvane
