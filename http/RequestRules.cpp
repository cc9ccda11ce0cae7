/*
 * Stateless checks: the request check tests host form, port and cookie size, then runs the
 * character check over the four free texts, stopping at the first failure.
 */
#include "http/RequestRules.h"

#include "net/HostForm.h"

namespace tolvane {

bool IsSendableText(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fail as a control
        // character; unsigned it is 195 and passes.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

bool IsSendablePort(int32_t port) {
    return port >= 1 && port <= 65535;
}

bool IsSendableRequest(const std::string& host, int32_t port, const std::string& path,
                       const std::string& user, const std::string& password,
                       const std::string& cookie) {
    if (!IsAcceptedHostForm(host) || !IsSendablePort(port) || cookie.size() > kMaxCookieBytes) {
        return false;
    }
    for (const std::string* text : {&path, &user, &password, &cookie}) {
        if (!IsSendableText(*text)) {
            return false;
        }
    }
    return true;
}

} // namespace tolvane
