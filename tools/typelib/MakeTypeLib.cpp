// Build-time tool: writes the control's type library. Usage: maketypelib OUTPUT.tlb | --version
#include <cstdio>
#include <string>

#include "TolvaneVersion.h"
#include "control/TolvaneInterface.h"
#include "tools/typelib/TypeLibWriter.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("maketypelib " TOLVANE_VERSION_TEXT "\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: maketypelib OUTPUT.tlb\n");
        return 2;
    }
    // Length -1 makes the count include the terminator, so "a.tlb" needs 6 characters. A failed
    // conversion gives 0, and the path then holds one null character.
    int length = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
    std::wstring path(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, argv[1], -1, &path[0], length);
    DeleteFileW(path.c_str()); // a stale library would be extended, not replaced

    // Receives the name of the failing call, for the message below; it stays empty on success.
    const char* step = "";
    HRESULT hr = typelib::WriteTypeLib(tolvane::kTolvaneTypeLib, path.c_str(), &step);
    if (FAILED(hr)) {
        std::fprintf(stderr, "maketypelib: %s failed with 0x%08lx\n", step,
                     static_cast<unsigned long>(hr));
        return 1;
    }
    return 0;
}
