// Registers a file of the control (TOLVANE_OCX: the release OCX) in the test prefix with
// regsvr32, as a web author does, before the end-to-end cases create it by its ProgID (the built
// control is registered by control_register); and checks the example page against it.
#include <gtest/gtest.h>

#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#include <cctype>
#include <algorithm>
#include <fstream>
#include <vector>
#include <sstream>
#include <string>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

// regsvr32's exit code for the OCX at a Unix path, or -1 when it could not run.
long Regsvr32(const std::string& unixPath) {
    std::wstring line = L"regsvr32.exe /s \"" + FromUnix(unixPath) + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return -1;
    DWORD code = 1;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(pi.hProcess, &code))
        code = static_cast<DWORD>(-1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(code);
}

TEST(RegisterControl, Regsvr32RegistersTheControl) {
    ASSERT_EQ(Regsvr32(Env("TOLVANE_OCX")), 0);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(L"TOLVANE.TolvaneCtrl.1", &clsid), S_OK);
}

// A run that registered another file of the control (the release OCX) registers the built one
// again at its end, for the tests that follow it in the same prefix.
class RestoreRegistration : public testing::Environment {
public:
    void TearDown() override {
        const std::string after = Env("TOLVANE_OCX_AFTER");
        if (!after.empty()) {
            EXPECT_EQ(Regsvr32(after), 0) << "registering " << after << " again";
        }
    }
};
const testing::Environment* const kRestoreRegistration =
    testing::AddGlobalTestEnvironment(new RestoreRegistration);

} // namespace
} // namespace tolvane::e2e

namespace tolvane::e2e {
namespace {

// The example page a web author starts from names the registered control and only members the
// control's scripting interface has.
TEST(RegisterControl, TheExamplePageScriptsTheRegisteredControl) {
    std::ifstream file(FromUnix(Env("TOLVANE_SOURCE_DIR") + "/examples/player.html").c_str());
    std::stringstream all;
    all << file.rdbuf();
    const std::string page = all.str();
    ASSERT_FALSE(page.empty());

    const std::string key = "classid=\"clsid:";
    size_t at = page.find(key);
    ASSERT_NE(at, std::string::npos);
    std::string guid = page.substr(at + key.size(), 36);
    std::wstring braced = L"{" + std::wstring(guid.begin(), guid.end()) + L"}";
    CLSID fromPage, registered;
    ASSERT_EQ(CLSIDFromString(braced.c_str(), &fromPage), S_OK) << guid;
    ASSERT_EQ(CLSIDFromProgID(L"TOLVANE.TolvaneCtrl.1", &registered), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromPage, registered)) << guid;

    for (const char* param : {"ViewWidth", "ViewHeight", "IPAddress", "Port"}) {
        EXPECT_NE(page.find("<param name=\"" + std::string(param) + "\""), std::string::npos)
            << param;
    }

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) >= 0, true);
    IDispatch* control = nullptr;
    ASSERT_EQ(CoCreateInstance(registered, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    // Every "player.NAME" of the page's script.
    int members = 0;
    for (size_t p = page.find("player."); p != std::string::npos; p = page.find("player.", p + 1)) {
        size_t end = p + 7;
        while (end < page.size() &&
               (std::isalnum(static_cast<unsigned char>(page[end])) || page[end] == '_'))
            ++end;
        std::wstring name(page.begin() + static_cast<std::ptrdiff_t>(p + 7),
                          page.begin() + static_cast<std::ptrdiff_t>(end));
        LPOLESTR names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK)
            << std::string(name.begin(), name.end());
        ++members;
    }
    EXPECT_GE(members, 12); // the six event values, the cookie, the five methods

    // Every event handler of the page (<script for="player" event="NAME(...)">) names an event
    // of the control's event interface as its type library describes it.
    IProvideClassInfo2* classInfo = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo)),
              S_OK);
    IID eventsIid = IID_NULL;
    ITypeInfo* coclass = nullptr;
    ITypeLib* lib = nullptr;
    ITypeInfo* events = nullptr;
    UINT index = 0;
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &eventsIid), S_OK);
    ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
    ASSERT_EQ(coclass->GetContainingTypeLib(&lib, &index), S_OK);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(eventsIid, &events), S_OK);
    std::vector<std::string> handled;
    const std::string eventKey = "for=\"player\" event=\"";
    for (size_t p = page.find(eventKey); p != std::string::npos; p = page.find(eventKey, p + 1)) {
        const size_t start = p + eventKey.size();
        const std::string name = page.substr(start, page.find('(', start) - start);
        handled.push_back(name);
        std::wstring wide(name.begin(), name.end());
        LPOLESTR names[] = {wide.data()};
        MEMBERID id = MEMBERID_NIL;
        EXPECT_EQ(events->GetIDsOfNames(names, 1, &id), S_OK) << name;
    }
    for (const char* needed : {"PlaybackEnded", "ConnectionFailed"}) {
        EXPECT_NE(std::find(handled.begin(), handled.end(), needed), handled.end()) << needed;
    }
    events->Release();
    lib->Release();
    coclass->Release();
    classInfo->Release();
    control->Release();
    CoUninitialize();
}

} // namespace
} // namespace tolvane::e2e
