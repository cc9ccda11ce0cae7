// A whole file's bytes, for tests that run natively and under Wine (where a Unix path is opened
// through Wine's Z: drive). Empty when the file cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include "tests/support/WinePath.h"
#endif

namespace tolvane::test {

inline std::vector<uint8_t> ReadFileBytes(const std::string& unixPath) {
#ifdef _WIN32
    FILE* file = ::_wfopen(WindowsPathFromUnix(unixPath).c_str(), L"rb");
#else
    FILE* file = std::fopen(unixPath.c_str(), "rb");
#endif
    std::vector<uint8_t> out;
    if (!file) {
        return out;
    }
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out.insert(out.end(), buffer, buffer + got);
    }
    std::fclose(file);
    return out;
}

} // namespace tolvane::test
