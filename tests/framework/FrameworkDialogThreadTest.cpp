// The framework's dialog from a template and its worker thread start, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <new>
#include <vector>

#include "framework/Dialog.h"
#include "framework/ModuleThread.h"
#include "framework/WinThread.h"
#include "res/player_res.h"

namespace {

// Creates a template dialog and worker threads through real Windows calls and checks the order of
// their events, who deletes what, and where exceptions stop. The dialogs hang under a popup from
// MakeParent and are reached by creation, by OnInitDialog and by kPing through their message
// tables. The worker tests hand a Gate to GatedProc, so the test decides when the worker may end.
// Deletion of a thread object is read from an atomic flag outside it, because the object itself
// may already be gone.
constexpr UINT kPing = WM_APP + 7;

// Records the order in which its handlers and OnInitDialog ran.
class ProbeDialog : public CDialog {
public:
    // A createResult of -1 makes WM_CREATE refuse the window; the default 0 lets creation go on.
    explicit ProbeDialog(UINT id = IDD_MAINDIALOG, LRESULT createResult = 0)
        : CDialog(id), createResult_(createResult) {}
    // The window has to go while this part of the object still exists, because OnDestroy writes to
    // calls. A window already taken along by its parent has left m_hWnd null.
    ~ProbeDialog() override {
        if (m_hWnd) {
            DestroyWindow();
        }
    }
    std::vector<const char*> calls;

protected:
    bool OnInitDialog() override {
        calls.push_back("init");
        return CDialog::OnInitDialog();
    }

private:
    LRESULT OnCreate(WPARAM, LPARAM) {
        calls.push_back("create");
        // The default handling runs first, and its own failure wins over the result the test asked
        // for.
        return Default() == -1 ? -1 : createResult_;
    }
    LRESULT OnDestroy(WPARAM, LPARAM) {
        calls.push_back("destroy");
        return Default();
    }
    LRESULT OnPing(WPARAM wParam, LPARAM) {
        calls.push_back("ping");
        // The changed value proves that the table found the handler and that its result came back
        // to the sender: 41 gives 42.
        return static_cast<LRESULT>(wParam) + 1;
    }
    LRESULT createResult_;

    DECLARE_MESSAGE_TABLE(ProbeDialog)
};

BEGIN_MESSAGE_TABLE(ProbeDialog, CDialog)
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    ON_MESSAGE(kPing, OnPing)
END_MESSAGE_TABLE()

// Shown without activation: under Xvfb with no window manager, Wine takes two seconds to
// destroy an active top-level window.
HWND MakeParent() {
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, 800, 600, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::ShowWindow(parent, SW_SHOWNOACTIVATE);
    return parent;
}

TEST(FrameworkDialog, ChildFromTemplateSeesCreateThenInitAndItsTable) {
    HWND parent = MakeParent();
    ProbeDialog dialog;
    ASSERT_TRUE(dialog.Create(parent));
    HWND hwnd = dialog.GetSafeHwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(::GetParent(hwnd), parent);
    // The template's style; the dialog manager adds DS_3DLOOK to every dialog.
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE)) &
                  ~static_cast<DWORD>(DS_3DLOOK),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE | DS_SETFONT | DS_FIXEDSYS));
    // The handle leads back to this very object, not to a second wrapper.
    EXPECT_EQ(CWnd::FromHandle(hwnd), &dialog);
    // The template's 443 x 332 dialog units in pixels of its font.
    RECT units = {0, 0, 443, 332};
    ::MapDialogRect(hwnd, &units);
    RECT client;
    ::GetClientRect(hwnd, &client);
    // A client rectangle starts at 0, 0, so right and bottom are its size. The expected size comes
    // from MapDialogRect because pixels per dialog unit depend on the font of the system at hand.
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);

    // Exactly two entries: a handler run twice would show here, and the indexing below needs both.
    ASSERT_EQ(dialog.calls.size(), 2u);
    EXPECT_STREQ(dialog.calls[0], "create");
    EXPECT_STREQ(dialog.calls[1], "init");
    EXPECT_EQ(::SendMessageW(hwnd, kPing, 41, 0), 42);

    // Destroyed and made again on the same object.
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_STREQ(dialog.calls.back(), "destroy");
    // The list goes on growing over both windows: create, init, ping, destroy, create, init. Only
    // its last entry is looked at from here.
    ASSERT_TRUE(dialog.Create(parent));
    EXPECT_NE(dialog.GetSafeHwnd(), nullptr);
    EXPECT_STREQ(dialog.calls.back(), "init");
    ::DestroyWindow(parent);
    // Nobody called DestroyWindow on the object this time, so the handle must be cleared by the
    // destruction itself. ProbeDialog's destructor depends on that.
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr); // the parent took its child along
}

TEST(FrameworkDialog, RefusedOrMissingTemplateLeavesNoWindow) {
    HWND parent = MakeParent();
    ProbeDialog missing(4242);
    EXPECT_FALSE(missing.Create(parent));
    EXPECT_EQ(missing.GetSafeHwnd(), nullptr);

    // Here the template is found, but WM_CREATE answers -1, on which Windows gives up the window.
    ProbeDialog refused(IDD_MAINDIALOG, -1);
    EXPECT_FALSE(refused.Create(parent));
    EXPECT_EQ(refused.GetSafeHwnd(), nullptr);
    EXPECT_EQ(::GetWindow(parent, GW_CHILD), nullptr);

    // The creation hook is gone: later windows of this thread are not taken over.
    HWND plain = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(CWnd::FromHandle(plain), nullptr);
    ::DestroyWindow(parent);
}

// A dialog whose OnInitDialog or message handler throws (the hook a test needs to reach the
// dialog manager's frames).
class ThrowingDialog : public CDialog {
public:
    explicit ThrowingDialog(bool throwInInit)
        : CDialog(IDD_MAINDIALOG), throwInInit_(throwInInit) {}
    ~ThrowingDialog() override {
        if (m_hWnd) {
            DestroyWindow();
        }
    }

protected:
    bool OnInitDialog() override {
        // This throws while Create is still running, with the dialog manager's frames between the
        // throw and the test.
        if (throwInInit_) {
            throw std::bad_alloc();
        }
        return true;
    }

private:
    // An int, not a std::exception: a catch of std::exception alone would let it through.
    LRESULT OnPing(WPARAM, LPARAM) { throw 1; }
    bool throwInInit_;

    DECLARE_MESSAGE_TABLE(ThrowingDialog)
};

BEGIN_MESSAGE_TABLE(ThrowingDialog, CDialog)
    ON_MESSAGE(kPing, OnPing)
END_MESSAGE_TABLE()

TEST(FrameworkDialog, ExceptionsStopAtTheDialogsOwnProcedures) {
    HWND parent = MakeParent();
    {
        ThrowingDialog dialog(true);
        EXPECT_TRUE(dialog.Create(parent)) << "the dialog stays as far as it got";
        EXPECT_NE(dialog.GetSafeHwnd(), nullptr);
        // The window is still served after its failed initialization; the handler throws again and
        // the sender gets 0.
        EXPECT_EQ(::SendMessageW(dialog.GetSafeHwnd(), kPing, 0, 0), 0);
    }
    {
        ThrowingDialog dialog(false);
        ASSERT_TRUE(dialog.Create(parent));
        EXPECT_EQ(::SendMessageW(dialog.GetSafeHwnd(), kPing, 0, 0), 0);
        EXPECT_TRUE(::IsWindow(dialog.GetSafeHwnd())) << "the window goes on";
    }
    // Both dialogs have left their scopes, and their destructors destroyed the windows.
    EXPECT_EQ(::GetWindow(parent, GW_CHILD), nullptr);
    ::DestroyWindow(parent);
}

// A worker that runs until its event is set, and a thread object that says when it is deleted.
struct Gate {
    // Manual reset, so a release set before the worker begins to wait is not lost.
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> runs{0};
    // The worker holds only a raw pointer, so a gate must outlive the worker's use of it.
    ~Gate() { ::CloseHandle(release); }
};

// The run is counted before the wait, so a blocked worker already shows. The wait ends after 10
// seconds at the latest, and 7 is an exit code the test can recognize.
UINT GatedProc(LPVOID param) {
    auto* gate = static_cast<Gate*>(param);
    gate->runs++;
    ::WaitForSingleObject(gate->release, 10000);
    return 7;
}

class ProbeThread : public CWinThread {
public:
    ProbeThread(Gate* gate, std::atomic<bool>* deleted)
        : CWinThread(GatedProc, gate), deleted_(deleted) {}
    ~ProbeThread() override { deleted_->store(true); }

private:
    std::atomic<bool>* deleted_;
};

// Makes up to ms tries with a sleep of at least a millisecond between them, so the real limit can
// be longer. The last load catches a flag set during the final sleep.
bool WaitFor(const std::atomic<bool>& flag, int ms) {
    for (int i = 0; i < ms && !flag.load(); ++i) {
        ::Sleep(1);
    }
    return flag.load();
}

TEST(FrameworkThread, SuspendedStartRunsOnlyAfterResume) {
    Gate gate;
    CWinThread* thread =
        AfxBeginThread(GatedProc, &gate, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // Set while the thread is still suspended; once it runs, an automatic deletion could take the
    // object before m_hThread is read below.
    thread->m_bAutoDelete = false;
    ::Sleep(50);
    // The pause gives a thread that wrongly started time to count itself.
    EXPECT_EQ(gate.runs.load(), 0);
    EXPECT_EQ(::GetThreadPriority(thread->m_hThread), THREAD_PRIORITY_NORMAL);
    thread->ResumeThread();
    ::SetEvent(gate.release);
    // The exit code means something only after the end; a running thread reports STILL_ACTIVE.
    ASSERT_EQ(::WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(gate.runs.load(), 1);
    delete thread; // automatic deletion was off: the owner deletes it
}

TEST(FrameworkThread, WhoeverFinishesLastDeletesTheThreadObject) {
    struct Case {
        const char* behaviour;
        bool autoDelete;
        bool abandonWhileRunning;
    };
    const Case cases[] = {
        {"automatic deletion: the thread deletes its object as it ends", true, false},
        {"abandoned while running: the thread deletes it when it ends", false, true},
        {"abandoned after the end: deleted at once", false, false},
    };
    for (const Case& c : cases) {
        Gate gate;
        std::atomic<bool> deleted{false};
        // No delete follows here: each case must end with the framework deleting the object.
        auto* thread = new ProbeThread(&gate, &deleted);
        thread->m_bAutoDelete = c.autoDelete;
        ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED)) << c.behaviour;
        // The object may be deleted with its m_hThread, so the test takes its own handle while the
        // suspended thread cannot have ended.
        HANDLE handle = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), thread->m_hThread, ::GetCurrentProcess(), &handle,
                          0, FALSE, DUPLICATE_SAME_ACCESS);
        thread->ResumeThread();
        if (c.autoDelete) {
            ::SetEvent(gate.release);
        } else if (c.abandonWhileRunning) {
            // The timeout proves that the worker still runs when it is abandoned.
            EXPECT_EQ(::WaitForSingleObject(handle, 30), static_cast<DWORD>(WAIT_TIMEOUT));
            thread->Abandon();
            EXPECT_FALSE(deleted.load()) << c.behaviour;
            ::SetEvent(gate.release);
        } else {
            ::SetEvent(gate.release);
            // The thread has ended but its object remains, so Abandon deletes it within the call
            // and the flag is read without waiting.
            ASSERT_EQ(::WaitForSingleObject(handle, 5000), WAIT_OBJECT_0);
            EXPECT_FALSE(deleted.load()) << c.behaviour;
            thread->Abandon();
            EXPECT_TRUE(deleted.load()) << c.behaviour;
        }
        EXPECT_TRUE(WaitFor(deleted, 5000)) << c.behaviour;
        // The flag is set before the thread is quite over; waiting for the handle too keeps the
        // worker from outliving this round's gate and flag.
        EXPECT_EQ(::WaitForSingleObject(handle, 5000), WAIT_OBJECT_0) << c.behaviour;
        ::CloseHandle(handle);
    }
}

UINT ThrowingProc(LPVOID) {
    throw std::bad_alloc();
}

TEST(FrameworkThread, ExceptionsStopAtTheThreadStart) {
    // A module thread whose body throws ends with exit code 1; the process goes on.
    unsigned id = 0;
    framework::UniqueHandle thread =
        framework::StartModuleThread([]() -> unsigned { throw std::bad_alloc(); }, 0, 0, &id);
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(::WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, 1u);

    // A worker procedure that throws still ends as a worker: its object goes.
    std::atomic<bool> deleted{false};
    struct ThrowingThread : CWinThread {
        explicit ThrowingThread(std::atomic<bool>* flag)
            : CWinThread(ThrowingProc, nullptr), deleted(flag) {}
        ~ThrowingThread() override { deleted->store(true); }
        std::atomic<bool>* deleted;
    };
    // Nothing here deletes the worker, so the flag turns true only if the thread start survives
    // the throw and goes on to its usual cleanup.
    auto* worker = new ThrowingThread(&deleted);
    ASSERT_TRUE(worker->CreateThread());
    EXPECT_TRUE(WaitFor(deleted, 5000));
}

TEST(FrameworkThread, ThreadThatCannotStartGivesNull) {
    if (sizeof(void*) == 8) {
        GTEST_SKIP() << "a 64-bit process can reserve any stack size a UINT holds, so no "
                        "stack size makes the thread fail to start";
    }
    Gate gate;
    // No 32-bit process can reserve a stack of 2 GB.
    EXPECT_EQ(AfxBeginThread(GatedProc, &gate, THREAD_PRIORITY_NORMAL, 0x7FFF0000u, 0), nullptr);
    EXPECT_EQ(gate.runs.load(), 0);
}

} // namespace
