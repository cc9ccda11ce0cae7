// The system's address parsing and name resolution, which WinSock and POSIX sockets offer with
// the same calls; only their headers differ.
#include "net/NetApi.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace tolvane {

bool NetParseIPv4(const std::string& host, uint32_t* address) {
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) != 1) {
        return false;
    }
    *address = literal.s_addr;
    return true;
}

int NetLookupIPv4(const std::string& host, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int result = kNetFailed;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 && list) {
        *address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
        result = 0;
    }
    if (list) {
        freeaddrinfo(list);
    }
    return result;
}

} // namespace tolvane
