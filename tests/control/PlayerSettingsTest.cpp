// Settings record: the initial values of a new record.
#include <gtest/gtest.h>

#include "player/PlayerSettings.h"
#include "tests/support/TextHelpers.h"

namespace tolvane {
namespace {

using test::Narrow;

TEST(PlayerSettings, NewRecordHasTheInitialValues) {
    const PlayerSettings s;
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

} // namespace
} // namespace tolvane
