// A stream context for a test's connection, its values set as the player window sets them
// (credentials root / qavro, view 0).
#pragma once

#include <string>

#include "playback/StreamContext.h"

namespace tolvane::test {

inline StreamContext* NewStreamContext(FrameWindow window, const std::u16string& host, int32_t port,
                                       const std::u16string& path, const std::u16string& cookie,
                                       bool secure = false) {
    auto* context = new StreamContext(window, 0);
    context->SetHost(host);
    context->SetPort(port);
    context->SetSecure(secure);
    context->SetCredentials(u"root", u"qavro");
    context->SetCookie(cookie);
    context->SetRequestPath(path);
    return context;
}

} // namespace tolvane::test
