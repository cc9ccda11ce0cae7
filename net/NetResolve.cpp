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

#include <cstring>
#include <limits>

#include "net/NetSockaddr.h"

namespace tolvane {

// Rounds up, so 0.4 ms left gives 1 and not 0: a wait of this length does not end before the
// deadline, and 0 is kept for a deadline already reached. Without a deadline the result is -1.
int32_t NetMsUntil(NetDeadline deadline) {
    if (deadline == kNoDeadline) {
        return -1;
    }
    const auto left = deadline - NetClock::now();
    if (left <= NetClock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The cap, about 24.8 days, keeps a far deadline from wrapping into a negative count in the
    // narrowing cast.
    return ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(ms);
}

NetAddress NetIPv4(uint32_t networkOrder) {
    NetAddress a;
    a.family = 4;
    std::memcpy(a.bytes, &networkOrder, 4);
    return a;
}

// Tries IPv4 first, then IPv6, without asking a name server. IPv4 needs all four decimal parts, so
// "127.1" is refused. On false, *address is left as it was.
bool NetParseAddress(const std::string& host, NetAddress* address) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        *address = NetIPv4(v4.s_addr);
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        *address = NetAddress{};
        address->family = 6;
        std::memcpy(address->bytes, &v6, 16);
        return true;
    }
    return false;
}

// Each structure is built in a zeroed local and then copied, so storage needs room but no
// particular alignment.
int FillSockaddr(const NetAddress& address, uint16_t port, void* storage, int capacity) {
    if (address.family == 6 && capacity >= static_cast<int>(sizeof(sockaddr_in6))) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        std::memcpy(&to.sin6_addr, address.bytes, 16);
        to.sin6_scope_id = address.scope;
        std::memcpy(storage, &to, sizeof to);
        return static_cast<int>(sizeof to);
    }
    if (address.family == 4 && capacity >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        std::memcpy(&to.sin_addr, address.bytes, 4);
        std::memcpy(storage, &to, sizeof to);
        return static_cast<int>(sizeof to);
    }
    return 0;
}

int NetLookupAddresses(const std::string& host, std::vector<NetAddress>* addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type, and the
    // caller would get duplicates.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    addresses->clear();
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
        for (const addrinfo* i = list; i; i = i->ai_next) {
            NetAddress a;
            if (i->ai_family == AF_INET && i->ai_addrlen >= sizeof(sockaddr_in)) {
                a = NetIPv4(reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
            } else if (i->ai_family == AF_INET6 && i->ai_addrlen >= sizeof(sockaddr_in6)) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(i->ai_addr);
                a.family = 6;
                std::memcpy(a.bytes, &v6->sin6_addr, 16);
                a.scope = v6->sin6_scope_id;
            } else {
                continue;
            }
            // The system's order of preference is kept.
            addresses->push_back(a);
        }
    }
    if (list) {
        freeaddrinfo(list);
    }
    // A failed lookup and one that gave no usable address look the same to the caller.
    return addresses->empty() ? kNetFailed : 0;
}

} // namespace tolvane
