// A real script host: Wine's cscript runs a JScript file that creates the control by its ProgID
// and scripts it as a page does.
#include <gtest/gtest.h>

#include <string>

#include "tests/control/OcxTestSupport.h"

namespace tolvane::test {
namespace {

// Runs once control_register has registered the control.
TEST(ScriptHost, JScriptSetsReadsAndCallsEverything) {
    std::string output;
    const int code =
        RunProgram(L"cscript.exe //nologo \"" +
                       SourcePath("tests/control/scripts/control-properties.js") + L"\"",
                   &output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("ok "), std::string::npos) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
}

} // namespace
} // namespace tolvane::test
