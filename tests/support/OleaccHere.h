// Whether the system's accessibility library works in this process: Wine 8's 64-bit oleacc (the
// test bed's) makes no accessible object at all, not even its own standard one for a window, and
// so cannot hand a control's objects to a reader either. Windows only.
#pragma once

#include <windows.h>
#include <oleacc.h>

namespace tolvane::test {

// Null when oleacc makes objects here; otherwise why the accessibility cases are skipped.
inline const char* OleaccMissing() {
    IAccessible* object = nullptr;
    const HRESULT hr = ::CreateStdAccessibleObject(
        ::GetDesktopWindow(), OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr) && object) {
        object->Release();
        return nullptr;
    }
    return "oleacc makes no accessible object in this process (CreateStdAccessibleObject of "
           "the desktop fails; Wine 8's 64-bit oleacc does so for every window and cannot "
           "marshal IAccessible), so no reader can read or hear the control here";
}

} // namespace tolvane::test
