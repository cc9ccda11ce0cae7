// Which servers a page may have the control play from. A page on the web is kept to its own host
// (by name or address, as the page's URL names it, on any port) and to the servers an
// administrator lists in the machine's policy: "host", "host:port", or "*" for any. A container
// that names no page (a desktop program) is not limited. Portable: the policy is read from the
// registry and the client site elsewhere (control/ServerPolicyWin32.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

struct ServerPolicy {
    bool Limited = false;               // the container named the page
    std::u16string PageHost;            // the page's host; empty for a page without one (file:)
    std::vector<std::u16string> Listed; // the administrator's entries
};

// The host of a URL ("http://user@Host:8080/live" gives "host"; "http://[::1]/" gives "::1"),
// lowercased; empty when the URL has no authority ("file:///C:/page.html", "about:blank").
std::u16string UrlHost(const std::u16string& url);

// A policy for the page at pageUrl with the listed entries; an empty URL: no page, not limited.
ServerPolicy MakeServerPolicy(const std::u16string& pageUrl, std::vector<std::u16string> listed);

// True when the policy lets the control connect to host:port (host as IPAddress holds it).
bool IsServerAllowed(const ServerPolicy& policy, const std::u16string& host, int32_t port);

} // namespace tolvane
