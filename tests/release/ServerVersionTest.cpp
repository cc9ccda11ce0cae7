#include <gtest/gtest.h>

#include "TolvaneVersion.h"
#include "tools/recording-server/ServerOptions.h"

namespace {

// The recording server tells the project's version and stops, as --help does.
TEST(ToolVersion, RecordingServerPrintsTheProjectVersion) {
    char name[] = "recording-server";
    char flag[] = "--version";
    char* argv[] = {name, flag, nullptr};
    std::string text;
    bool help = false;
    EXPECT_FALSE(tolvane::recording::ParseServerOptions(2, argv, text, help).has_value());
    EXPECT_TRUE(help);
    EXPECT_EQ(text, "recording-server " TOLVANE_VERSION_TEXT "\n");
}

} // namespace
