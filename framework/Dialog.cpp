#include "framework/Dialog.h"

#include "framework/Module.h"

namespace {

// The dialog of this thread that is being created, and the hook that takes its window over.
struct PendingCreation {
    CDialog* dialog = nullptr;
    HHOOK hook = nullptr;
};
thread_local PendingCreation pending;

} // namespace

LRESULT CALLBACK CDialog::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = pending.hook;
    if (code == HCBT_CREATEWND && pending.dialog) {
        // The first window made during CreateDialogParamW is the dialog itself.
        CDialog* dialog = pending.dialog;
        pending.dialog = nullptr;
        dialog->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

bool CDialog::Create(HWND parent) {
    return CreateFrom(nullptr, parent);
}

bool CDialog::CreateIndirect(const void* dialogTemplate, HWND parent) {
    return dialogTemplate && CreateFrom(dialogTemplate, parent);
}

bool CDialog::CreateFrom(const void* dialogTemplate, HWND parent) {
    if (m_hWnd || pending.dialog) {
        return false;
    }
    // A dialog may create another one from its own OnInitDialog: keep the outer state.
    const PendingCreation outer = pending;
    const HHOOK hook =
        ::SetWindowsHookExW(WH_CBT, &CDialog::CreationHook, nullptr, ::GetCurrentThreadId());
    if (!hook) {
        return false;
    }
    pending = PendingCreation{this, hook};
    HINSTANCE module = framework::GetResourceModule();
    HWND hwnd =
        dialogTemplate
            ? ::CreateDialogIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(dialogTemplate),
                                           parent, &CDialog::DialogProc, 0)
            : ::CreateDialogParamW(module, MAKEINTRESOURCEW(templateId_), parent,
                                   &CDialog::DialogProc, 0);
    ::UnhookWindowsHookEx(hook);
    pending = outer;
    if (!hwnd) {
        return false;
    }
    if (m_hWnd != hwnd) {
        // Not taken over (should not happen); a window we cannot route is of no use.
        ::DestroyWindow(hwnd);
        return false;
    }
    return true;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG) {
        return FALSE;
    }
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandle(hwnd));
    try {
        return dialog && dialog->OnInitDialog() ? TRUE : FALSE;
    } catch (...) {
        // No exception may cross the dialog manager's frames into the host; the dialog stays
        // as far as it got.
        return FALSE;
    }
}
