/*
 * Finds the frame number in a path's query and replaces it. Both functions locate the value with
 * ValueAt and its end with DigitsEnd, so they agree on which characters count.
 */
#include "playback/FrameStart.h"

namespace tolvane {

namespace {

constexpr char16_t kName[] = u"framestart=";
constexpr size_t kNameLength = sizeof(kName) / sizeof(kName[0]) - 1;

// Where the value starts, or npos: the name must follow '?' or '&'.
size_t ValueAt(const std::u16string& path) {
    const size_t query = path.find(u'?');
    if (query == std::u16string::npos) {
        return std::u16string::npos;
    }
    for (size_t at = path.find(kName, query); at != std::u16string::npos;
         at = path.find(kName, at + 1)) {
        // The search starts at '?', which cannot begin the name, so at - 1 is never before the
        // string. "?xframestart=5" is skipped.
        if (path[at - 1] == u'?' || path[at - 1] == u'&') {
            return at + kNameLength;
        }
    }
    return std::u16string::npos;
}

size_t DigitsEnd(const std::u16string& path, size_t from) {
    size_t end = from;
    while (end < path.size() && path[end] >= u'0' && path[end] <= u'9') {
        ++end;
    }
    return end;
}

} // namespace

int32_t FrameStartOf(const std::u16string& path) {
    const size_t from = ValueAt(path);
    if (from == std::u16string::npos) {
        return -1;
    }
    const size_t end = DigitsEnd(path, from);
    // Ten digits at most keep the sum within int64_t; 2147483648 passes here but is refused by the
    // INT32_MAX check below.
    if (end == from || end - from > 10 || (end < path.size() && path[end] != u'&')) {
        return -1;
    }
    int64_t value = 0;
    for (size_t i = from; i < end; ++i) {
        value = value * 10 + (path[i] - u'0');
    }
    return value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
}

std::u16string WithFrameStart(const std::u16string& path, int32_t frame) {
    const size_t from = ValueAt(path);
    if (from == std::u16string::npos || FrameStartOf(path) < 0 || frame < 0) {
        return path;
    }
    const std::string digits = std::to_string(frame);
    // With frame 300, "/a?framestart=120&b=1" becomes "/a?framestart=300&b=1": only the digits
    // change.
    return path.substr(0, from) + std::u16string(digits.begin(), digits.end()) +
           path.substr(DigitsEnd(path, from));
}

} // namespace tolvane
