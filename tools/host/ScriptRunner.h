// Runs a page script against the hosted controls, one printed line per step (Windows only).
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host/HostWindow.h"
#include "tools/host/HostedControl.h"
#include "tools/host/PageScript.h"

namespace tolvane::host {

class ScriptRunner {
public:
    ScriptRunner(CHostWindow& window, std::wstring progId, std::FILE* out);
    ~ScriptRunner();

    // Parses and runs one line; a bad or failing step is reported with its line number.
    void RunLine(int lineNumber, std::string_view line);

    // Deactivates and releases every control.
    void DestroyAll();

    bool Stopped() const { return window_.Closed(); }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<HostedControl> control;
    };

    void Run(int line, const Step& step);
    HostedControl* Current();
    void Add(const std::string& name);      // a new control at the end of the page
    HostedControl* ActiveCurrent(int line); // creates and activates on demand; null after a report
    bool Progress(int line, HostedControl& control, int32_t& progress);
    void LayOut();
    void Print(const std::string& text);
    void PrintEvent(size_t index, const std::string& line);
    void Report(int line, const std::string& text);

    CHostWindow& window_;
    std::wstring progId_;
    std::FILE* out_;
    std::vector<Entry> controls_;
    size_t current_ = 0;
    std::wstring pageUrl_; // the page the controls activated from now on are on; empty: none
};

// A path of the script as the host's file functions take it: under Wine, a Unix absolute path
// becomes the DOS path that reaches the same file.
std::wstring HostPath(const std::string& path);

} // namespace tolvane::host
