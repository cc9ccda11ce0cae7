// The setup of every test of the run that creates the control through the registry: regsvr32
// registers the built control in the test prefix, as a web author does, and its ProgID then
// names its class.
#include <gtest/gtest.h>

#include "tests/control/OcxTestSupport.h"

namespace tolvane::test {
namespace {

TEST(RegisterControl, Regsvr32RegistersTheControl) {
    ASSERT_EQ(Regsvr32(false), 0) << "regsvr32 /s failed";
    ComApartment com;
    ASSERT_TRUE(SUCCEEDED(com.Result()));
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(L"TOLVANE.TolvaneCtrl.1", &clsid), S_OK);
}

} // namespace
} // namespace tolvane::test
