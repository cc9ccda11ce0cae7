/*
 * Runs a callable on a new thread by way of a heap-allocated job that carries the callable and a
 * module reference. StartModuleThread fills the job and owns it until the thread exists; from then
 * on ThreadStart alone frees the job and gives the reference back.
 */
#include "framework/ModuleThread.h"

#include <process.h>

#include <memory>
#include <new>

namespace framework {

namespace {

struct ThreadJob {
    std::function<unsigned()> body;
    HMODULE module = nullptr;
};

// A reference on the module this code is in; null for a program's own image.
HMODULE PinCodeModule() {
    const auto address = reinterpret_cast<LPCWSTR>(&PinCodeModule);
    HMODULE module = nullptr;
    // This first lookup counts nothing: it only finds out whether the code sits in the program's
    // own image, before a reference is taken.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              address, &module) ||
        module == ::GetModuleHandleW(nullptr)) {
        return nullptr;
    }
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &module)) {
        return nullptr;
    }
    return module;
}

unsigned __stdcall ThreadStart(void* param) {
    auto* job = static_cast<ThreadJob*>(param);
    unsigned result = 1;
    try {
        // An empty body throws std::bad_function_call here, so it too ends with exit code 1.
        result = job->body();
    } catch (...) {
        result = 1; // no exception leaves a thread start
    }
    const HMODULE module = job->module;
    delete job; // may run the module's destructors: still pinned
    if (module) {
        ::FreeLibraryAndExitThread(module, result);
    }
    return result;
}

} // namespace

UniqueHandle StartModuleThread(std::function<unsigned()> body, DWORD flags, unsigned stackSize,
                               unsigned* threadId) {
    std::unique_ptr<ThreadJob> job(new (std::nothrow) ThreadJob);
    if (!job) {
        return UniqueHandle();
    }
    job->body = std::move(body);
    job->module = PinCodeModule();
    unsigned id = 0;
    // Of flags only CREATE_SUSPENDED is passed on; other bits are dropped.
    const uintptr_t handle =
        ::_beginthreadex(nullptr, stackSize, ThreadStart, job.get(), flags & CREATE_SUSPENDED, &id);
    if (handle == 0) {
        // No thread will run to give the reference back, so it is given back here; the unique_ptr
        // frees the job.
        if (job->module) {
            ::FreeLibrary(job->module);
        }
        return UniqueHandle();
    }
    job.release(); // the thread's now
    if (threadId) {
        *threadId = id;
    }
    return UniqueHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace framework
