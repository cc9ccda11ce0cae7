// Which forms of a server's name the control connects to: a host name, a dotted quad of four
// decimal parts, or an IPv6 literal (bare or in brackets). The other forms the system's parser
// takes for an IPv4 address (a bare decimal number, octal or hex parts, fewer than four parts)
// are refused, so a page cannot reach an address under a disguise that a filter does not know.
// Portable: no system calls.
#pragma once

#include <string>

namespace tolvane {

// True for "camera7", "nvr.example.com", "192.168.0.10", "::1", "[fe80::1]"; false for
// "2130706433", "0x7f000001", "0177.0.0.1", "127.1", "", and any text with other characters.
bool IsAcceptedHostForm(const std::string& host);

} // namespace tolvane
