// Windows test programs run under Wine, which shows the Unix file system as drive Z:.
#pragma once

#include <string>

namespace tolvane::test {

// The Windows path of a Unix path, through Wine's Z: drive.
inline std::wstring WindowsPathFromUnix(const std::string& unixPath) {
    std::wstring path = L"Z:";
    for (char c : unixPath) {
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return path;
}

} // namespace tolvane::test
