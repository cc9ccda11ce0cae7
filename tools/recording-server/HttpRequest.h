// Parsing of the request a player sends: the request line, the header lines and the query of
// the event-playback path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::recording {

struct HttpRequest {
    std::string Method;
    std::string Target;                                       // as sent, starting with '/'
    std::string Version;                                      // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> Headers; // names in small letters

    // All values of the header with this (small-letter) name joined with sep; nothing if absent.
    std::optional<std::string> Header(std::string_view name, std::string_view sep = ", ") const;
    std::string_view Path() const;
    std::string_view Query() const;
};

// Length of the request head in data, up to and including the empty line that ends it (CR LF
// or a lone LF line ends accepted); 0 while the empty line has not arrived.
size_t FindHeadEnd(std::string_view data);

// Parses a complete request head. Returns 0 on success, else the status to answer with:
// 400 for a malformed request line or header line, 505 for an HTTP version other than 1.x.
int ParseRequestHead(std::string_view head, HttpRequest& request);

struct PlayerQuery {
    int32_t EventId = 0;
    int32_t FrameStart = 0;
    int64_t TimeStamp = 0;
};

// Query of the event-playback path: eventid (required), framestart (not negative) and
// timestamp, each at most once, as decimal numbers. Other parameters are passed over.
// Nothing when the query is unusable.
std::optional<PlayerQuery> ParsePlayerQuery(std::string_view query);

} // namespace tolvane::recording
