// What may go on the wire, checked before a connection is made: the server's name in one of the
// forms net/HostForm.h takes, a port of 1 to 65535, and texts that say exactly what they hold.
// A request that breaks a rule is refused whole; nothing of it is sent. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

// The longest cookie value that is sent. Web servers in their default setup refuse a request
// whose cookie is a little shorter already (nginx 1.22 from 8183 bytes, Apache 2.4 from 8184,
// lighttpd 1.4 from 8148, with 400 or 431), so a longer cookie could only fail, on every retry.
constexpr size_t kMaxCookieBytes = 8192;

// No control character but the tab (none of 0 to 31, nor DEL): CR, LF or NUL could end a header
// or the request early, and the others are refused by careful servers or read differently by
// the ones in between.
bool IsSendableText(const std::string& text);

bool IsSendablePort(int32_t port);

// Every rule at once, for the texts as they go on the wire.
bool IsSendableRequest(const std::string& host, int32_t port, const std::string& path,
                       const std::string& user, const std::string& password,
                       const std::string& cookie);

} // namespace tolvane
