// Settings record: initial values, per-control ownership and a fresh start after release.
#include <gtest/gtest.h>

#include "control/PlayerSettings.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

TEST(PlayerSettings, FirstUseCreatesInitialValues) {
    PlayerSettingsSlot slot;
    EXPECT_TRUE(slot.IsEmpty());
    PlayerSettings& s = GetPlayerSettings(slot);
    EXPECT_FALSE(slot.IsEmpty());
    EXPECT_EQ(s.ViewWidth, 320);
    EXPECT_EQ(s.ViewHeight, 240);
    EXPECT_TRUE(s.IPAddress.empty());
    EXPECT_EQ(s.Port, 80);
    EXPECT_EQ(s.EventStartTime, 0u);
    EXPECT_EQ(s.EventEndTime, 0u);
    EXPECT_TRUE(s.Cookie.empty());
    EXPECT_EQ(Narrow(s.UserName), "root");
    EXPECT_EQ(Narrow(s.Password), "qavro");
}

TEST(PlayerSettings, LaterCallsFindTheSameRecord) {
    PlayerSettingsSlot slot;
    PlayerSettings& first = GetPlayerSettings(slot);
    first.Port = 8080;
    PlayerSettings& second = GetPlayerSettings(slot);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.Port, 8080);
}

TEST(PlayerSettings, ReleaseThenUseStartsFresh) {
    PlayerSettingsSlot slot;
    PlayerSettings& old = GetPlayerSettings(slot);
    old.IPAddress = u"10.1.2.3";
    old.EventEndTime = 600;
    old.Cookie = u"session=1";
    ReleasePlayerSettings(slot);
    EXPECT_TRUE(slot.IsEmpty());
    ReleasePlayerSettings(slot); // releasing an empty slot does nothing
    PlayerSettings& fresh = GetPlayerSettings(slot);
    EXPECT_TRUE(fresh.IPAddress.empty());
    EXPECT_EQ(fresh.EventEndTime, 0u);
    EXPECT_TRUE(fresh.Cookie.empty());
}

TEST(PlayerSettings, TwoControlsKeepSeparateRecords) {
    PlayerSettingsSlot a;
    PlayerSettingsSlot b;
    GetPlayerSettings(a).Port = 81;
    GetPlayerSettings(b).Port = 82;
    EXPECT_NE(&GetPlayerSettings(a), &GetPlayerSettings(b));
    ReleasePlayerSettings(a);
    EXPECT_TRUE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_EQ(GetPlayerSettings(b).Port, 82);
}

} // namespace
} // namespace tolvane
