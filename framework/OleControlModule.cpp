/*
 * Keeps a pointer to the module's application object and runs its InitInstance and ExitInstance as
 * the DLL is loaded and unloaded. Without such an object, loading still succeeds.
 */
#include "framework/OleControlModule.h"

#include "framework/Module.h"
#include "framework/Wnd.h"

namespace framework {

namespace {

COleControlModule* g_app = nullptr;

} // namespace

COleControlModule::COleControlModule() {
    g_app = this;
}

COleControlModule::~COleControlModule() {
    // A later object may have taken over the pointer; destroying an older one must not clear it.
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL COleControlModule::InitInstance() {
    return TRUE;
}

int COleControlModule::ExitInstance() {
    return 0;
}

BOOL OleModuleDllMain(HINSTANCE instance, DWORD reason) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        SetResourceModule(instance);
        DisableThreadLibraryCalls(instance);
        return g_app ? g_app->InitInstance() : TRUE;
    case DLL_PROCESS_DETACH:
        if (g_app) {
            g_app->ExitInstance();
        }
        CWnd::UnregisterWindowClass();
        return TRUE;
    default:
        return TRUE;
    }
}

} // namespace framework
