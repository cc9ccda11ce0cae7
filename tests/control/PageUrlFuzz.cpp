// The page URL's host and the policy's entries on any text: never reads out of bounds, and a
// page's own host is always one it may reach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/ServerPolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as UTF-16: the first line the page's URL, the rest the listed entries.
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    const size_t line = text.find(u'\n');
    const std::u16string url = text.substr(0, line);
    std::vector<std::u16string> listed;
    if (line != std::u16string::npos) {
        std::u16string rest = text.substr(line + 1);
        for (size_t start = 0; start <= rest.size();) {
            size_t end = rest.find(u'\n', start);
            if (end == std::u16string::npos) {
                end = rest.size();
            }
            listed.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
    }
    const tolvane::ServerPolicy policy = tolvane::MakeServerPolicy(url, listed);
    const std::u16string host = tolvane::UrlHost(url);
    if (!host.empty() && !tolvane::IsServerAllowed(policy, host, 80)) {
        std::abort();
    }
    for (const std::u16string& entry : listed) {
        tolvane::IsServerAllowed(policy, entry, 8080);
    }
    return 0;
}
