// tolvane-host: a small ActiveX container that hosts the Tolvane control as a browser page does
// and drives it from a page script (a file, or standard input).
//
//   tolvane-host [--progid PROGID] [FILE | -]
//   tolvane-host --version
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TolvaneVersion.h"
#include "tools/host/HostWindow.h"
#include "tools/host/ScriptRunner.h"
#include "tools/host/WideText.h"

namespace {

const char kUsage[] = "usage: tolvane-host [--progid PROGID] [FILE | -]\n"
                      "       tolvane-host --version\n";

// Reads one line of any length; false at the end of the input.
bool ReadLine(std::FILE* in, std::string& line) {
    line.clear();
    char buffer[4096];
    // fgets takes at most 4095 characters at a time, so a longer line arrives in pieces that are
    // joined until one ends in a newline. The newline stays in the line.
    while (std::fgets(buffer, sizeof buffer, in)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n')
            return true;
    }
    // A last line without a newline still counts as a line; only an end of input with nothing read
    // gives false.
    return !line.empty();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring progId = L"TOLVANE.TolvaneCtrl.1";
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--progid") == 0 && i + 1 < argc) {
            progId = argv[++i];
        } else if (std::wcscmp(argv[i], L"--version") == 0) {
            std::fputs("tolvane-host " TOLVANE_VERSION_TEXT "\n", stdout);
            return 0;
        } else if (std::wcscmp(argv[i], L"--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (file.empty()) {
            // The first argument that matches no option is the script, and a second one is a usage
            // error. It is kept as UTF-8 because HostPath takes a narrow string.
            file = tolvane::host::Narrow(argv[i]);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    std::FILE* in = stdin;
    if (!file.empty() && file != "-") {
        in = _wfopen(tolvane::host::HostPath(file).c_str(), L"rb");
        if (!in) {
            std::fprintf(stderr, "tolvane-host: cannot open %s\n", file.c_str());
            return 2;
        }
    }

    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "tolvane-host: OLE did not start (0x%08lX)\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }
    int status = 0;
    {
        // The inner block makes the window and the runner go out of scope before OleUninitialize.
        // The runner holds a reference to the window, so the window is declared first and
        // destroyed last.
        tolvane::host::CHostWindow window;
        if (!window.Create(L"Tolvane host")) {
            std::fprintf(stderr, "tolvane-host: cannot create the host window (error %lu)\n",
                         GetLastError());
            status = 1;
        } else {
            tolvane::host::ScriptRunner runner(window, progId, stdout);
            std::string line;
            for (int number = 1; ReadLine(in, line); ++number) {
                if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                    line.erase(0, 3);
                runner.RunLine(number, line);
                // Checked after each step, so a window closed during the last line also ends with
                // status 1.
                if (runner.Stopped()) {
                    std::fputs("host window closed: script stopped\n", stdout);
                    status = 1;
                    break;
                }
            }
            // The controls go while the window that hosts them still exists.
            runner.DestroyAll();
            window.Pump(0);
            window.LeaveToProcessExit();
        }
    }
    if (in != stdin)
        std::fclose(in);
    // Unloading idle COM servers comes after the controls are released and before OLE shuts down.
    CoFreeUnusedLibraries();
    OleUninitialize();
    return status;
}
