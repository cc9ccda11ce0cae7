// Arbitrary server bytes through the status line, the response headers and the part reader,
// from memory through the same receive path. The first byte picks the receive size and the
// capacity of the body buffer, so run edges and refused parts are reached too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "http/PartReader.h"
#include "http/StreamClient.h"
#include "tests/stream/MemorySource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    if (size < 1) {
        return 0;
    }
    const int chunk = 1 + (data[0] & 0x1F) * 16;
    const uint32_t capacity = (data[0] & 0x80) ? 64 : kMaxPartSize;
    test::MemorySource source(reinterpret_cast<const char*>(data + 1), size - 1, chunk, true);
    auto client = CreateStreamClientOnSource(&source);
    if (!client) {
        return 0;
    }
    static std::vector<char> body(kMaxPartSize);
    if (ReadStatusLine(*client) == 0 && ReadResponseHeaders(*client) == 0) {
        client->Reader->HeadersRead = 1;
        for (int part = 0; part < 64; ++part) {
            char type[kTextFieldSize];
            uint32_t length = 0;
            int status = ReadPartHeader(*client, type, &length);
            if (status != kStreamOk) {
                break;
            }
            if (length > kMaxPartSize && client->Reader->HasLength == 0) {
                __builtin_trap(); // an unsized part never exceeds the cap
            }
            status = ReadPartBody(*client, body.data(), capacity);
            if (status != kStreamOk && status != kStreamPartTooLarge) {
                break;
            }
        }
    }
    return 0;
}
