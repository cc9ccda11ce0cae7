// The buffered receive: every byte of the response goes through one 512-byte buffer, filled
// from the connection's socket (or TLS session) or from a source, with the chunked transfer
// coding decoded inside it. Every read is checked against the bytes held.
#pragma once

#include <cstdint>

#include "http/StreamReader.h"

namespace tolvane {

int ReceiveBytes(StreamClient& client, char* destination, int count);
int ReceiveLine(StreamClient& client, char* line);
int SkipLineEnd(StreamClient& client);
int FindBoundary(StreamClient& client);
// One line of the response head into HeadLine: its length, kHeadLineSize for a line too long
// for the buffer (read to its end, only its first kHeadLineSize - 1 bytes kept), or -1 on a
// receive failure. *bytes grows
// by the bytes the line took, its line end included.
int ReceiveHeadLine(StreamClient& client, int* bytes);
// Refills the empty receive buffer with one receive; 0 or -1 (IsConnected then cleared).
int RefillReceiveBuffer(StreamClient& client);
// Reads and drops count bytes in large receives; 0 or -1.
int DiscardBytes(StreamClient& client, uint32_t count);

// From here on the body is chunked: the bytes already received after the head are raw.
void StartChunkedBody(StreamReader& reader);

} // namespace tolvane
