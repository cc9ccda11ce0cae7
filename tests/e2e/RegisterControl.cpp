// Registers the built control in the test prefix with regsvr32, as a web author does, before
// the end-to-end cases create it by its ProgID.
#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

TEST(RegisterControl, Regsvr32RegistersTheControl) {
    std::wstring line = L"regsvr32.exe /s \"" + FromUnix(Env("TOLVANE_OCX")) + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(code, 0u);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(L"TOLVANE.TolvaneCtrl.1", &clsid), S_OK);
}

} // namespace
} // namespace tolvane::e2e
