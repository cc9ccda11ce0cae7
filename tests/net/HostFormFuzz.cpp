// The IPAddress form check on any bytes: never reads out of bounds, and what it takes as an
// address the system's parser reads as the same kind of address.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/HostForm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string host(reinterpret_cast<const char*>(data), size);
    if (!tolvane::IsAcceptedHostForm(host)) {
        return 0;
    }
    if (host.find('\0') != std::string::npos) {
        std::abort(); // a NUL would cut the name short on its way to the system
    }
    unsigned char address[16];
    if (host.find(':') != std::string::npos) {
        std::string literal = host;
        if (literal.front() == '[') {
            literal = literal.substr(1, literal.size() - 2);
        }
        if (inet_pton(AF_INET6, literal.c_str(), address) != 1) {
            std::abort();
        }
    } else if (host.find_first_not_of("0123456789.") == std::string::npos &&
               inet_pton(AF_INET, host.c_str(), address) != 1) {
        std::abort(); // digits and dots alone must be a dotted quad
    }
    return 0;
}
