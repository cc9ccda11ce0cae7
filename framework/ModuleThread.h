// A thread that keeps the module its code is in loaded until it has left that code.
//
// A thread that ends late may outlive every object of a DLL, and the host may unload a DLL that
// has no objects left. The thread therefore holds a reference on the module (GetModuleHandleExW)
// from before it starts, runs its body, destroys the body (and whatever the body holds) and only
// then lets go of the module and ends in one step (FreeLibraryAndExitThread), so no instruction
// of the module runs after the module may be gone. Code linked into a program's own image takes
// no reference: that image never unloads.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/Owners.h"

namespace framework {

// Starts body on a new thread; its result is the thread's exit code. An exception that leaves
// body ends the thread with exit code 1 instead of crossing into the system. With
// CREATE_SUSPENDED in flags the thread waits for ResumeThread. The thread's handle, or an empty
// one (nothing runs) when the thread cannot be made; *threadId receives its id when given.
UniqueHandle StartModuleThread(std::function<unsigned()> body, DWORD flags = 0,
                               unsigned stackSize = 0, unsigned* threadId = nullptr);

} // namespace framework
