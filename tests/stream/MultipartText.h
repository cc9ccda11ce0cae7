// Response texts for the stream tests and benchmarks: the response headers with the boundary
// "myboundary", and parts with and without Content-Length.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane::test {

inline const std::string kOkHeaders =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n"
    "--myboundary\r\n";

inline std::string Sized(const std::string& body, const std::string& type = "image/jpeg") {
    return "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body + "\r\n--myboundary\r\n";
}

inline std::string Unsized(const std::string& body, const std::string& lineEnd = "\r\n") {
    return "Content-Type: image/jpeg\r\n\r\n" + body + lineEnd + "--myboundary\r\n";
}

// n bytes without a line feed, so no accidental boundary line.
inline std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(seed + (i * 7) % 91);
    }
    return s;
}

} // namespace tolvane::test
