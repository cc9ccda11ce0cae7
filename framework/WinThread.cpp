#include "framework/WinThread.h"

#include <process.h>

#include <new>

#include "framework/OleControlModule.h"

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : proc_(proc), param_(param) {}

CWinThread::~CWinThread() {
    if (m_hThread) {
        ::CloseHandle(m_hThread);
    }
}

bool CWinThread::CreateThread(DWORD createFlags, UINT stackSize) {
    if (m_hThread) {
        return false;
    }
    // Always created suspended, so that the handle and id are stored before the procedure runs.
    unsigned id = 0;
    const uintptr_t handle =
        _beginthreadex(nullptr, stackSize, &CWinThread::ThreadStart, this, CREATE_SUSPENDED, &id);
    if (handle == 0) {
        return false;
    }
    m_hThread = reinterpret_cast<HANDLE>(handle);
    m_nThreadID = id;
    // The thread runs the module's code: the module stays loaded until it has ended.
    framework::OleModuleAddObject();
    if (!(createFlags & CREATE_SUSPENDED)) {
        ::ResumeThread(m_hThread);
    }
    return true;
}

void CWinThread::Abandon() {
    if (state_.fetch_or(kAbandoned) & kFinished) {
        delete this;
    }
}

unsigned __stdcall CWinThread::ThreadStart(void* self) {
    auto* thread = static_cast<CWinThread*>(self);
    const UINT result = thread->proc_(thread->param_);
    // Read before announcing the end: once kFinished is set the owner may delete the object.
    const bool autoDelete = thread->m_bAutoDelete;
    const int before = thread->state_.fetch_or(kFinished);
    if (autoDelete || (before & kAbandoned)) {
        delete thread;
    }
    framework::OleModuleReleaseObject();
    return result;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                           DWORD createFlags) {
    auto* thread = new (std::nothrow) CWinThread(proc, param);
    if (!thread) {
        return nullptr;
    }
    if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(createFlags & CREATE_SUSPENDED)) {
        thread->ResumeThread();
    }
    return thread;
}
