// What keeps the module in use: its live objects, its worker threads and LockServer counts.
// Kept apart from the rest of the module's code so that anything may count itself in without
// bringing the OLE control base along.
#include "framework/OleControlModule.h"

namespace framework {

namespace {

LONG g_objects = 0;
LONG g_locks = 0;

} // namespace

void OleModuleAddObject() {
    InterlockedIncrement(&g_objects);
}

void OleModuleReleaseObject() {
    InterlockedDecrement(&g_objects);
}

void OleModuleLock(bool lock) {
    if (lock) {
        InterlockedIncrement(&g_locks);
    } else {
        InterlockedDecrement(&g_locks);
    }
}

HRESULT OleModuleCanUnloadNow() {
    return (InterlockedCompareExchange(&g_objects, 0, 0) == 0 &&
            InterlockedCompareExchange(&g_locks, 0, 0) == 0)
               ? S_OK
               : S_FALSE;
}

} // namespace framework
