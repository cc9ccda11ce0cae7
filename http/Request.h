// The request bytes of one exchange: the request line, Host, Cookie and Authorization, and
// their send.
#pragma once

#include <string>

#include "http/StreamReader.h"

namespace tolvane {

// The request bytes, as SendRequest sends them.
std::string RequestLine(const StreamReader& reader);
std::string HostLine(const StreamReader& reader); // the port is left out for 80
std::string CookieLine(const StreamReader& reader);
// The login the reader holds (Basic, or the answer to its Digest challenge); empty without one,
// or without user and password.
std::string AuthorizationLine(const StreamReader& reader);

// Sends the request on the connection (a held Digest challenge answered with its next nonce
// count); -1 without a reader.
int SendRequest(StreamClient& client);

} // namespace tolvane
