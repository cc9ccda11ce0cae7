/*
 * Turns an event id into an Event by reading the folder of that name under the root: the manifest
 * first, then the directory listing for the frames. Find drives it: ReadManifest loads the text
 * through ReadWholeFile and fills the fields, and the frame paths are added after that. Nothing is
 * cached, so an edited folder shows in the next call. A bad manifest or a folder that cannot be
 * opened yields no event, not a half-filled one.
 */
#include "tools/recording-server/EventStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tolvane::recording {
namespace {

// Digits only: strtoull by itself would also take a sign or trailing text. The largest uint64_t
// has 20 digits, so 18446744073709551615 passes and 18446744073709551616 is caught by errno.
bool ParseUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0) {
        return false;
    }
    value = v;
    return true;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A line that is neither blank nor a comment and lacks '=' refuses the whole manifest, as does a
// time that is not a number. event may then be partly filled, and Find drops it. A key given twice
// keeps its last value.
bool ReadManifest(const std::string& path, Event& event) {
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) {
        return false;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The first '=' splits, so "user = a=b" gives the key "user" and the value "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            return false;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        uint64_t number = 0;
        if (key == "start" || key == "end" || key == "timestamp") {
            if (!ParseUnsigned(value, number))
                return false;
            (key == "start" ? event.StartTime
             : key == "end" ? event.EndTime
                            : event.TimeStamp) = number;
        } else if (key == "user") {
            event.User = value;
        } else if (key == "password-sha256") {
            event.PasswordHash = value;
        } else if (key == "cookie-sha256") {
            event.CookieHash = value;
        }
        // Other keys (frames, width, height) are for pages; unknown keys are passed over.
    }
    return true;
}

bool IsFrameName(const std::string& name) {
    // A leading dot rules out ".", ".." and hidden files.
    if (name.empty() || name[0] == '.') {
        return false;
    }
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    auto endsWith = [&](const std::string& ext) {
        return lower.size() > ext.size() &&
               lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
    };
    return endsWith(".jpg") || endsWith(".jpeg");
}

} // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One read of the whole file: a character at a time costs a sanitised build about 120 ms
    // per megabyte, which would pace the event by the server instead of by the client.
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::beg);
    std::string data(static_cast<size_t>(size), '\0');
    // A short read fails, so a file that shrinks after it was measured is not returned with zero
    // bytes at its end.
    if (!in.read(data.data(), size) || in.gcount() != size) {
        return std::nullopt;
    }
    return data;
}

std::optional<Event> EventStore::Find(int32_t id) const {
    if (id < 0) {
        return std::nullopt;
    }
    // The folder name is made from the parsed number, never from the request's text.
    std::string folder = root_ + "/" + std::to_string(id);
    Event event;
    event.Id = id;
    if (!ReadManifest(folder + "/manifest", event)) {
        return std::nullopt;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (IsFrameName(name)) {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order, and this one compares bytes: "10.jpg" comes before "2.jpg", so
    // numbered frames need leading zeros to play in sequence.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        event.FramePaths.push_back(folder + "/" + name);
    }
    return event;
}

} // namespace tolvane::recording
