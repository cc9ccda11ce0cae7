// The recorded events the server plays: a folder per event id under one root folder, holding the
// frames as JPEG files (played in the order of their file names) and a "manifest" file of
// "key=value" lines ('#' starts a comment):
//   start, end       event start and end, seconds since 1970
//   timestamp        the event's time stamp
//   frames, width, height   for pages that show the event; the server counts the files itself
//   user, password-sha256   Basic credentials the event asks for (password as "SALT:HEX")
//   cookie-sha256    a cookie "name=value" the request must carry (as "SALT:HEX")
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::recording {

struct Event {
    int32_t Id = 0;
    uint64_t StartTime = 0;
    uint64_t EndTime = 0;
    uint64_t TimeStamp = 0;
    std::string User;         // empty: no Basic credentials asked
    std::string PasswordHash; // "SALT:HEX"
    std::string CookieHash;   // empty: no cookie asked
    std::vector<std::string> FramePaths;

    bool NeedsCredentials() const { return !User.empty() || !PasswordHash.empty(); }
    bool NeedsCookie() const { return !CookieHash.empty(); }
};

class EventStore {
public:
    explicit EventStore(std::string root) : root_(std::move(root)) {}

    const std::string& Root() const { return root_; }

    // The event with this id, read from its folder now; nothing when there is no such folder
    // or its manifest is missing or unreadable.
    std::optional<Event> Find(int32_t id) const;

private:
    std::string root_;
};

// Reads one whole file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

} // namespace tolvane::recording
