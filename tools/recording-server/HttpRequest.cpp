/*
 * Reads an HTTP/1.x request out of raw bytes in stages: FindHeadEnd tells how many bytes form the
 * head, ParseRequestHead turns them into method, target, version and headers, and ParsePlayerQuery
 * reads the numbers from a query such as the one Query cuts out of the target. The parsers work on
 * views of the caller's buffer and copy text into the HttpRequest once the line holding it has
 * passed its checks. Malformed lines are refused, not repaired.
 */
#include "tools/recording-server/HttpRequest.h"

#include "tools/recording-server/TextParts.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tolvane::recording {
namespace {

bool IsTokenChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!IsTokenChar(c))
            return false;
    }
    return true;
}

// Splits off the next line (without its CR LF or LF).
std::string_view NextLine(std::string_view& rest) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Takes digits with an optional '-', but no '+' or blanks; leading zeros count towards the 19
// digits. value may be written even when the range check at the end fails, so it is good only on
// true.
bool ParseDecimal(std::string_view text, bool allowNegative, int64_t low, int64_t high,
                  int64_t& value) {
    bool negative = false;
    if (!text.empty() && text[0] == '-' && allowNegative) {
        negative = true;
        text.remove_prefix(1);
    }
    // 19 digits cannot wrap the sum: 9999999999999999999 is below the uint64_t limit of
    // 18446744073709551615. A lone "-" is empty by now and fails here.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + uint64_t(c - '0');
    }
    if (negative) {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1)
            return false;
        // The lowest int64_t has no positive counterpart, so one is taken off before the negation
        // and one after: 9223372036854775808 becomes 9223372036854775807, then
        // -9223372036854775807, then -9223372036854775808.
        value = magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
    } else {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
            return false;
        value = int64_t(magnitude);
    }
    return value >= low && value <= high;
}

} // namespace

// Names are compared as they are, which works for small letters because ParseRequestHead stores
// them that way. The optional tells an absent header from one with an empty value.
std::optional<std::string> HttpRequest::Header(std::string_view name, std::string_view sep) const {
    std::optional<std::string> joined;
    for (const auto& [key, value] : Headers) {
        if (key != name)
            continue;
        if (joined) {
            *joined += sep;
            *joined += value;
        } else {
            joined = value;
        }
    }
    return joined;
}

// This and Query return views into Target, which must outlive them unchanged. "/play?eventid=7"
// splits into "/play" and "eventid=7".
std::string_view HttpRequest::Path() const {
    std::string_view target(Target);
    return target.substr(0, target.find('?'));
}

std::string_view HttpRequest::Query() const {
    std::string_view target(Target);
    size_t q = target.find('?');
    return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// For "GET / HTTP/1.0\n\n" the first LF, at 14, ends a line of text and the second, at 15, ends an
// empty one, so the result is 16.
size_t FindHeadEnd(std::string_view data) {
    // A line that is empty (or holds only CR) ends the head; the request line itself never does.
    size_t lineStart = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        size_t length = i - lineStart;
        bool empty = length == 0 || (length == 1 && data[lineStart] == '\r');
        if (empty && lineStart > 0) {
            return i + 1;
        }
        lineStart = i + 1;
    }
    return 0;
}

// request is written only after the whole request line has passed, but a bad header line still
// returns 400 with the earlier fields and headers filled in, so use it only on 0.
int ParseRequestHead(std::string_view head, HttpRequest& request) {
    std::string_view rest = head;
    std::string_view line = NextLine(rest);
    // method SP target SP version, exactly one space apart
    size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos)
        return 400;
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return 400;
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (!IsToken(method) || target.empty() || target[0] != '/')
        return 400;
    for (char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return 400;
    }
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
        version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
        return 400;
    }
    // Tested after the form, so "HTTP/2.0" gets 505 while "HTTP/2" gets 400.
    if (version[5] != '1')
        return 505;
    request.Method = std::string(method);
    request.Target = std::string(target);
    request.Version = std::string(version);
    request.Headers.clear();

    while (!rest.empty()) {
        line = NextLine(rest);
        if (line.empty())
            break;
        size_t colon = line.find(':');
        // A blank is no token character, so "Host : a" and continuation lines that begin with a
        // blank are refused.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
            return 400;
        std::string_view value = TrimBlanks(line.substr(colon + 1));
        for (char c : value) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return 400;
        }
        std::string name(line.substr(0, colon));
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        request.Headers.emplace_back(std::move(name), std::string(value));
    }
    return 0;
}

// There is no percent-decoding: "eventid=%37" fails on the '%'. A negative eventid parses here,
// and EventStore::Find turns it down. A parameter without '=' is passed over, so a bare "eventid"
// counts as missing. An absent framestart or timestamp stays 0.
std::optional<PlayerQuery> ParsePlayerQuery(std::string_view query) {
    PlayerQuery result;
    bool haveEvent = false, haveStart = false, haveStamp = false;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view param = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        if (param.empty())
            continue;
        size_t eq = param.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = param.substr(0, eq);
        std::string_view value = param.substr(eq + 1);
        int64_t number = 0;
        if (key == "eventid") {
            if (haveEvent || !ParseDecimal(value, true, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max(), number)) {
                return std::nullopt;
            }
            result.EventId = int32_t(number);
            haveEvent = true;
        } else if (key == "framestart") {
            if (haveStart ||
                !ParseDecimal(value, false, 0, std::numeric_limits<int32_t>::max(), number)) {
                return std::nullopt;
            }
            result.FrameStart = int32_t(number);
            haveStart = true;
        } else if (key == "timestamp") {
            if (haveStamp || !ParseDecimal(value, true, std::numeric_limits<int64_t>::min(),
                                           std::numeric_limits<int64_t>::max(), number)) {
                return std::nullopt;
            }
            result.TimeStamp = number;
            haveStamp = true;
        }
    }
    if (!haveEvent)
        return std::nullopt;
    return result;
}

} // namespace tolvane::recording
