// A page is kept to its own servers: the host names the page (page-url) through its client
// site's moniker as a browser does; the control then plays only from the page's host and the
// servers of the machine policy HKLM\Software\Policies\Tolvane AllowedServers, and a refused
// server gets no request and one ConnectionFailed(2001) per command. A container that names no
// page is not limited.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

const wchar_t kPolicyKey[] = L"Software\\Policies\\Tolvane";

// The machine policy for the time of one case (the 64-bit registry view, which the 32-bit and
// the 64-bit control both read); removed again when it goes.
class MachinePolicy {
public:
    explicit MachinePolicy(const std::vector<std::wstring>& servers) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            return;
        }
        std::wstring value;
        for (const std::wstring& s : servers) {
            value += s;
            value.push_back(L'\0');
        }
        value.push_back(L'\0');
        set_ = RegSetValueExW(key, L"AllowedServers", 0, REG_MULTI_SZ,
                              reinterpret_cast<const BYTE*>(value.data()),
                              static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~MachinePolicy() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, KEY_WOW64_64KEY, 0); }
    bool Set() const { return set_; }

private:
    bool set_ = false;
};

int Count(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& l : lines) {
        n += l == text ? 1 : 0;
    }
    return n;
}

int Requests(const std::string& log) {
    int n = 0;
    for (size_t at = log.find("(event 6 "); at != std::string::npos;
         at = log.find("(event 6 ", at + 1)) {
        ++n;
    }
    return n;
}

TEST(PagePolicy, APageReachesItsOwnAndTheListedServersOnly) {
    SharedTurn turn(L"TolvaneMachinePolicyTurn"); // the machine's registry
    ASSERT_TRUE(turn.Held()) << "the other build's policy test did not end";
    const int port = ServerPort();
    const std::wstring listedPort = L"127.0.0.1:" + std::to_wstring(port);
    const std::wstring otherPort = L"127.0.0.1:" + std::to_wstring(port == 1 ? 2 : port - 1);
    const struct {
        const char* behaviour;
        const char* page; // null: the host names no page
        std::vector<std::wstring> policy;
        bool plays;
    } cases[] = {
        {"no page: not limited", nullptr, {}, true},
        {"the page's own host", "http://127.0.0.1:8000/player.html", {}, true},
        {"another host", "http://web.example/player.html", {}, false},
        {"the page's name is not the server's address", "http://localhost/player.html", {}, false},
        {"a local page", "file:///C:/pages/player.html", {}, false},
        {"a listed server and port", "http://web.example/player.html", {listedPort}, true},
        {"a listed host on any port", "http://web.example/player.html", {L"127.0.0.1"}, true},
        {"the same host listed on another port",
         "http://web.example/player.html",
         {otherPort},
         false},
        {"any server", "http://web.example/player.html", {L"nvr.example", L"*"}, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        MachinePolicy policy(c.policy);
        if (!c.policy.empty()) {
            ASSERT_TRUE(policy.Set()) << "the test cannot write the machine policy";
        }
        ClearServerLog();
        std::string script;
        if (c.page) {
            script += std::string("page-url ") + c.page + "\n";
        }
        script += EventSetup(6, port);
        script += "call PlayEvent\n"
                  "wait-progress 5 4000\n"
                  "wait 600\n"
                  "call ResumeEvent\n"
                  "wait 600\n";
        HostRun run = RunHost("page-policy-" + std::to_string(index++), script, 60);
        ASSERT_TRUE(run.finished) << run.Text();
        const std::string log = ServerLog();
        if (c.plays) {
            EXPECT_NE(run.Line("progress ").find(" after "), std::string::npos) << run.Text();
            EXPECT_EQ(Count(run.lines, "event ConnectionFailed 2001"), 0) << run.Text();
            EXPECT_GE(Requests(log), 1) << log;
        } else {
            // No request at all; one refusal for Play and one for Resume, none in between.
            EXPECT_NE(run.Line("timeout progress 0"), "") << run.Text();
            EXPECT_EQ(Count(run.lines, "event ConnectionFailed 2001"), 2) << run.Text();
            EXPECT_EQ(run.Line("event FrameShown"), "") << run.Text();
            EXPECT_EQ(Requests(log), 0) << log;
        }
    }
}

} // namespace
} // namespace tolvane::e2e
