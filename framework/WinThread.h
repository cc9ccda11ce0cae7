// CWinThread and AfxBeginThread: a worker thread and the object that owns its handle.
//
// The thread procedure runs on the new thread with the argument given to AfxBeginThread. With
// m_bAutoDelete set (the default) the object deletes itself when the procedure returns; an owner
// that waits for the thread itself turns it off while the thread is still suspended and deletes
// the object after the thread has ended. An owner that cannot wait any longer hands the object to
// the thread with Abandon(): whichever of the two finishes last deletes it.
#pragma once

#include <windows.h>

#include <atomic>

using AFX_THREADPROC = UINT (*)(LPVOID);

class CWinThread {
public:
    CWinThread(AFX_THREADPROC proc, LPVOID param);
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    // Closes the thread handle; the thread itself is not stopped.
    virtual ~CWinThread();

    // Creates the thread (with CREATE_SUSPENDED it waits for ResumeThread). False on failure.
    bool CreateThread(DWORD createFlags = 0, UINT stackSize = 0);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    bool SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority) != 0; }

    // Hands the object to its thread: deleted now if the thread has already ended, otherwise by
    // the thread as it ends. The caller must not touch the object afterwards.
    void Abandon();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    bool m_bAutoDelete = true;

private:
    // The thread's body: the procedure, then the object's end.
    unsigned Run();

    enum : int { kFinished = 1, kAbandoned = 2 };

    AFX_THREADPROC proc_;
    LPVOID param_;
    std::atomic<int> state_{0};
};

// Starts proc(param) on a new thread with the given priority and stack size (0: the default).
// With CREATE_SUSPENDED in createFlags the thread waits for ResumeThread. Null when the thread
// cannot be made.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0);
