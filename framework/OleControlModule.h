// The module of an in-process control server: its one application object, the count of live
// objects and server locks that DllCanUnloadNow answers from, and the module's DllMain work.
#pragma once

#include <windows.h>

namespace framework {

class COleControlModule {
public:
    COleControlModule(); // becomes the module's application object
    virtual ~COleControlModule();
    COleControlModule(const COleControlModule&) = delete;
    COleControlModule& operator=(const COleControlModule&) = delete;

    // Called when the module is loaded and unloaded. The class factories are module-wide objects
    // that DllGetClassObject hands out, so there is nothing to publish here by default.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
};

// Objects of the module that are alive (controls, pages, enumerators, worker threads, whose code
// lives in the module) and LockServer counts.
void OleModuleAddObject();
void OleModuleReleaseObject();
void OleModuleLock(bool lock);
// S_OK when nothing of the module is in use.
HRESULT OleModuleCanUnloadNow();

// The body of the module's DllMain: makes the DLL the resource module and runs the application
// object's InitInstance / ExitInstance; on unload it removes the window classes of the module.
BOOL OleModuleDllMain(HINSTANCE instance, DWORD reason);

} // namespace framework
