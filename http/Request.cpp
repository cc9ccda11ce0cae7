#include "http/Request.h"

#include "http/Base64.h"
#include "net/Socket.h"

namespace tolvane {

std::string RequestLine(const StreamReader& r) {
    return "GET /" + r.PathText + " HTTP/1.0\r\n";
}

std::string HostLine(const StreamReader& r) {
    // An IPv6 literal is written in brackets, so its colons are not taken for the port's.
    bool literal6 = r.HostText.find(':') != std::string::npos && r.HostText[0] != '[';
    std::string host = literal6 ? "[" + r.HostText + "]" : r.HostText;
    if (r.PortNumber != 80) {
        host += ":" + std::to_string(r.PortNumber);
    }
    return "Host: " + host + "\r\n";
}

std::string CookieLine(const StreamReader& r) {
    return "Cookie: " + r.CookieText + "\r\n";
}

std::string AuthorizationLine(const StreamReader& r) {
    if (r.UserText.empty() || r.PasswordText.empty()) {
        return std::string();
    }
    switch (r.Login) {
    case LoginScheme::Digest: {
        if (!r.Digest.Valid) {
            return std::string();
        }
        std::string answer =
            DigestAuthorization(r.Digest, r.UserText, r.PasswordText, "GET", "/" + r.PathText);
        return answer.empty() ? std::string() : "Authorization: " + answer + "\r\n";
    }
    case LoginScheme::Basic:
        return "Authorization: Basic " + Base64Encode(r.UserText + ":" + r.PasswordText) + "\r\n";
    default:
        return std::string();
    }
}

int SendRequest(StreamClient& c) {
    if (!c.Reader) {
        return -1;
    }
    if (!c.Connection) {
        return 0;
    }
    StreamReader& r = *c.Reader;
    SocketClient& connection = *c.Connection;
    // A held challenge is answered with the next nonce count; without random bytes for the
    // client nonce there is no answer.
    if (r.Login == LoginScheme::Digest && r.Digest.Valid && !NextDigestRequest(&r.Digest)) {
        r.Digest.Valid = false;
    }
    // The whole head in one send (one record on a secure connection): each send is a round
    // trip to the system under Wine, and the server can answer on the first segment. A failure
    // shows up as a failed receive of the status line.
    std::string head = RequestLine(r) + HostLine(r) + CookieLine(r);
    const std::string auth = AuthorizationLine(r);
    r.DigestSent = r.Login == LoginScheme::Digest && !auth.empty();
    r.BasicSent = r.Login == LoginScheme::Basic && !auth.empty();
    head += auth;
    head += "\r\n";
    connection.Send(head.data(), static_cast<int>(head.size()));
    return 0;
}

} // namespace tolvane
