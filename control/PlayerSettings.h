// The record through which a control hands its parameters and event values to its player window.
// Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

// Basic authorization defaults for the recording server; a page may override both with the
// object parameters "UserName" and "Password".
extern const char16_t kDefaultUserName[];
extern const char16_t kDefaultPassword[];

struct PlayerSettings {
    int32_t ViewWidth = 320;
    int32_t ViewHeight = 240;
    std::u16string IPAddress;
    int32_t Port = 80;
    int32_t Secure = 0; // not 0: HTTPS to the server, its certificate checked
    uint32_t EventID = 0;
    uint32_t StartFrame = 0;
    uint64_t EventStartTime = 0;
    uint64_t EventEndTime = 0;
    uint32_t FrameCount = 0;
    uint64_t EventTimeStamp = 0;
    std::u16string Cookie;
    // Credentials of the Basic authorization: load-only settings, never persisted or printed.
    std::u16string UserName = kDefaultUserName;
    std::u16string Password = kDefaultPassword;
};

// The event's length in seconds, EventEndTime - EventStartTime: 0 when a page sets the end before
// the start, so that no time or pace is taken from a length that wrapped round.
uint64_t EventLength(const PlayerSettings& settings);

// Where one control keeps its record. Each control owns one slot, so controls on the same page
// never share values or free each other's record; the control's player window reaches the record
// through the same slot. The slot is null until the first GetPlayerSettings.
class PlayerSettingsSlot {
public:
    PlayerSettingsSlot() = default;
    PlayerSettingsSlot(const PlayerSettingsSlot&) = delete;
    PlayerSettingsSlot& operator=(const PlayerSettingsSlot&) = delete;

    bool IsEmpty() const { return !record_; }

private:
    friend PlayerSettings& GetPlayerSettings(PlayerSettingsSlot& slot);
    friend void ReleasePlayerSettings(PlayerSettingsSlot& slot);
    std::unique_ptr<PlayerSettings> record_;
};

// Returns the slot's record, creating it with the initial values when the slot is empty.
// Allocation failure throws std::bad_alloc.
PlayerSettings& GetPlayerSettings(PlayerSettingsSlot& slot);

// Destroys the slot's record, if any; the next GetPlayerSettings starts from the initial values.
void ReleasePlayerSettings(PlayerSettingsSlot& slot);

} // namespace tolvane
