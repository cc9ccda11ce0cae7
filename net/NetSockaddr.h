// The system's socket address of a NetAddress, for the two sides of the socket seam only.
#pragma once

#include "net/NetApi.h"

namespace tolvane {

// Writes the sockaddr_in or sockaddr_in6 of address:port into storage: its length, or 0 when it
// does not fit or the family is unknown.
int FillSockaddr(const NetAddress& address, uint16_t port, void* storage, int capacity);

} // namespace tolvane
