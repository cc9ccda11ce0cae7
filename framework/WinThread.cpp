#include "framework/WinThread.h"

#include <new>

#include "framework/ModuleThread.h"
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
    framework::UniqueHandle handle =
        framework::StartModuleThread([this] { return Run(); }, CREATE_SUSPENDED, stackSize, &id);
    if (!handle) {
        return false;
    }
    m_hThread = handle.Release();
    m_nThreadID = id;
    // A live worker counts as a use of the module (DllCanUnloadNow); the thread itself keeps the
    // code loaded until it has left it.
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

unsigned CWinThread::Run() {
    UINT result = 1;
    try {
        result = proc_(param_);
    } catch (...) {
        // Ends the thread as a failure; the object and the module's count still go below.
    }
    // Read before announcing the end: once kFinished is set the owner may delete the object.
    const bool autoDelete = m_bAutoDelete;
    const int before = state_.fetch_or(kFinished);
    if (autoDelete || (before & kAbandoned)) {
        delete this;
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
