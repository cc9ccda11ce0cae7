// Writes a control module's type library with the system's ICreateTypeLib2.
#pragma once

#include "framework/DispatchMember.h"

namespace typelib {

// Writes `description` to the file `path`. Returns S_OK or the first failing call's code;
// `failedStep` (if given) names that call.
HRESULT WriteTypeLib(const framework::TypeLibDescription& description, const wchar_t* path,
                     const char** failedStep = nullptr);

} // namespace typelib
