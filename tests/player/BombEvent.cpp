#include "tests/player/BombPictures.h"

#include "tests/stream/MultipartText.h"

namespace tolvane::test {

// An event of `parts` copies of one picture at 10 frames a second; every connection gets the
// whole event and then stays open.
std::unique_ptr<FixtureServer> ServeEvent(const std::string& picture, const char* type, int parts) {
    return std::make_unique<FixtureServer>(
        Script{SendBytes(kOkHeaders), SendBytes(Sized(picture, type), parts), StallForever()});
}

void PointAt(PlayerHost& host, uint16_t port, int parts) {
    PlayerSettings& s = host.Settings();
    s.IPAddress = u"127.0.0.1";
    s.Port = port;
    s.EventID = 1;
    s.StartFrame = 0;
    s.EventStartTime = 1000;
    s.EventEndTime = 1000 + static_cast<uint64_t>(parts) / 10;
    s.FrameCount = static_cast<uint32_t>(parts);
}

} // namespace tolvane::test
