#include "framework/Wnd.h"

#include <oleacc.h>

#include <atomic>
#include <cwchar>
#include <new>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The window property that leads from a handle to its CWnd.
const wchar_t kOwnerProperty[] = L"Tolvane.CWnd";

// The windows each thread looked up last, so that the window procedure finds its CWnd for most
// messages without reading the property (under Wine a round trip to the server, one for every
// message). Every detach empties every thread's entries, as a handle may be used again; only
// windows found are kept.
constexpr unsigned kOwnersKept = 8;
std::atomic<unsigned> ownersDetached{0};
struct KeptOwners {
    unsigned detached = 0;
    unsigned next = 0;
    HWND hwnd[kOwnersKept] = {};
    CWnd* wnd[kOwnersKept] = {};
};
thread_local KeptOwners keptOwners;
// The framework's own window class, for windows created with no class name.
const wchar_t kWindowClass[] = L"Tolvane.Window";

HINSTANCE CodeModule() {
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

bool RegisterWindowClassOnce() {
    WNDCLASSEXW existing = {sizeof(existing)};
    if (GetClassInfoExW(CodeModule(), kWindowClass, &existing)) {
        return true;
    }
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = CWnd::StandardWndProc;
    wc.hInstance = CodeModule();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0;
}

// The superclasses registered so far, for their removal when the module unloads. Nodes are never
// freed before then, so nothing here runs a destructor at an unknown point of the unload.
struct Superclass {
    wchar_t name[80];
    Superclass* next;
};
Superclass* superclasses = nullptr;
SRWLOCK superclassLock = SRWLOCK_INIT;

// Registers (once) the superclass of baseClass; its name, or false. *baseProc receives the base
// class's window procedure.
bool RegisterSuperclass(const wchar_t* baseClass, wchar_t (&name)[80], WNDPROC* baseProc) {
    WNDCLASSEXW wc = {sizeof(wc)};
    if (!GetClassInfoExW(nullptr, baseClass, &wc) &&
        !GetClassInfoExW(CodeModule(), baseClass, &wc)) {
        return false;
    }
    *baseProc = wc.lpfnWndProc;
    if (swprintf(name, 80, L"Tolvane.%ls", baseClass) < 0) {
        return false;
    }
    AcquireSRWLockExclusive(&superclassLock);
    WNDCLASSEXW existing = {sizeof(existing)};
    bool ok = GetClassInfoExW(CodeModule(), name, &existing) != FALSE;
    if (!ok) {
        auto* node = new (std::nothrow) Superclass;
        wc.lpfnWndProc = CWnd::StandardWndProc;
        wc.hInstance = CodeModule();
        wc.lpszClassName = name;
        wc.lpszMenuName = nullptr;
        wc.style &= ~CS_GLOBALCLASS;
        ok = node && RegisterClassExW(&wc) != 0;
        if (ok) {
            wcscpy(node->name, name);
            node->next = superclasses;
            superclasses = node;
        } else {
            delete node;
        }
    }
    ReleaseSRWLockExclusive(&superclassLock);
    return ok;
}

} // namespace

const MessageTable CWnd::messageTable = {nullptr, nullptr};

CWnd::~CWnd() {
    if (m_hWnd) {
        HWND hwnd = m_hWnd;
        ::DestroyWindow(hwnd);
        // A window that could not be destroyed (it belongs to another thread) must not call into
        // this object any more.
        if (m_hWnd) {
            Detach();
        }
    }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) {
        return nullptr;
    }
    KeptOwners& kept = keptOwners;
    const unsigned detached = ownersDetached.load(std::memory_order_acquire);
    if (kept.detached != detached) {
        kept = KeptOwners{};
        kept.detached = detached;
    }
    for (unsigned i = 0; i < kOwnersKept; ++i) {
        if (kept.hwnd[i] == hwnd) {
            return kept.wnd[i];
        }
    }
    auto* wnd = static_cast<CWnd*>(::GetPropW(hwnd, kOwnerProperty));
    if (wnd) {
        kept.hwnd[kept.next] = hwnd;
        kept.wnd[kept.next] = wnd;
        kept.next = (kept.next + 1) % kOwnersKept;
    }
    return wnd;
}

bool CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd || FromHandle(hwnd)) {
        return false;
    }
    if (!::SetPropW(hwnd, kOwnerProperty, this)) {
        return false;
    }
    m_hWnd = hwnd;
    return true;
}

void CWnd::Detach() {
    if (!m_hWnd) {
        return;
    }
    if (previousProc_) {
        auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
        if (current == StandardWndProc) {
            ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
        }
        previousProc_ = nullptr;
    }
    ::RemovePropW(m_hWnd, kOwnerProperty);
    ownersDetached.fetch_add(1, std::memory_order_release);
    m_hWnd = nullptr;
    SetAccessibleObject(nullptr);
}

bool CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                    const RECT& rect, HWND parent, UINT id) {
    if (m_hWnd) {
        return false;
    }
    if (!className) {
        return RegisterWindowClassOnce() &&
               CreateOwnClass(exStyle, kWindowClass, windowName, style, rect, parent, id);
    }
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
    HWND hwnd = ::CreateWindowExW(exStyle, className, windowName ? windowName : L"", style,
                                  rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, menu, CodeModule(), nullptr);
    if (!hwnd) {
        return false;
    }
    if (!SubclassWindow(hwnd)) {
        ::DestroyWindow(hwnd);
        return false;
    }
    return true;
}

bool CWnd::CreateSuperclass(const wchar_t* baseClass, DWORD exStyle, const wchar_t* windowName,
                            DWORD style, const RECT& rect, HWND parent, UINT id) {
    if (m_hWnd || !baseClass) {
        return false;
    }
    wchar_t name[80];
    WNDPROC baseProc = nullptr;
    if (!RegisterSuperclass(baseClass, name, &baseProc)) {
        return false;
    }
    // The base class's procedure is the default processing from the first message on.
    previousProc_ = baseProc;
    if (!CreateOwnClass(exStyle, name, windowName, style, rect, parent, id)) {
        previousProc_ = nullptr;
        return false;
    }
    return true;
}

bool CWnd::CreateOwnClass(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                          DWORD style, const RECT& rect, HWND parent, UINT id) {
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
    // StandardWndProc attaches the window at WM_NCCREATE from the creation parameter.
    HWND hwnd = ::CreateWindowExW(exStyle, className, windowName ? windowName : L"", style,
                                  rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, menu, CodeModule(), this);
    return hwnd != nullptr && m_hWnd == hwnd;
}

bool CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd)) {
        return false;
    }
    PreSubclassWindow();
    previousProc_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StandardWndProc)));
    if (previousProc_ == StandardWndProc) {
        // The window was ours already through its class; nothing to hand back later.
        previousProc_ = nullptr;
    }
    return true;
}

HWND CWnd::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    Detach();
    return hwnd;
}

bool CWnd::DestroyWindow() {
    if (!m_hWnd) {
        return false;
    }
    return ::DestroyWindow(m_hWnd) != FALSE;
}

bool CWnd::ModifyStyle(DWORD remove, DWORD add) {
    DWORD style = GetStyle();
    DWORD changed = (style & ~remove) | add;
    if (changed == style) {
        return false;
    }
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    return true;
}

const MessageTable* CWnd::GetMessageTable() const {
    return &messageTable;
}

MessageHandler CWnd::FindHandler(UINT message) const {
    for (const MessageTable* table = GetMessageTable(); table; table = table->base) {
        for (const MessageEntry* e = table->entries; e && e->handler; ++e) {
            if (e->message == message) {
                return e->handler;
            }
        }
    }
    return nullptr;
}

void CWnd::SetAccessibleObject(IUnknown* object) {
    if (object) {
        object->AddRef();
    }
    if (accessible_) {
        accessible_->Release();
    }
    accessible_ = object;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETOBJECT && accessible_ &&
        static_cast<LONG>(static_cast<DWORD>(lParam)) == OBJID_CLIENT) {
        return ::LresultFromObject(IID_IAccessible, wParam, accessible_);
    }
    if (message == WM_DRAWITEM && lParam) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType != ODT_MENU) {
            CWnd* child = FromHandle(item->hwndItem);
            LRESULT result = 0;
            if (child && child != this && child->OnChildNotify(message, wParam, lParam, &result)) {
                return result;
            }
        }
    }
    if (MessageHandler handler = FindHandler(message)) {
        return (this->*handler)(wParam, lParam);
    }
    return Default();
}

bool CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const UINT reflected = WM_REFLECT_BASE + message;
    if (!FindHandler(reflected)) {
        return false;
    }
    *result = Dispatch(reflected, wParam, lParam);
    return true;
}

LRESULT CWnd::Default() {
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_REFLECT_BASE && message < WM_REFLECT_BASE + 0x400) {
        return 0; // a reflected notification has no default processing
    }
    if (previousProc_) {
        return ::CallWindowProcW(previousProc_, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    struct Restore {
        CWnd* wnd;
        CurrentMessage saved;
        ~Restore() { wnd->current_ = saved; }
    } restore{this, current_};
    current_ = {message, wParam, lParam};
    return WindowProc(message, wParam, lParam);
}

LRESULT CALLBACK CWnd::StandardWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandle(hwnd);
    if (!wnd && message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        wnd = static_cast<CWnd*>(create->lpCreateParams);
        if (wnd && !wnd->Attach(hwnd)) {
            wnd = nullptr;
        }
    }
    if (!wnd) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    try {
        result = wnd->Dispatch(message, wParam, lParam);
    } catch (...) {
        // No exception may cross the system's frames into the host: a handler that ran out of
        // memory leaves this one message unhandled.
        result = 0;
    }
    if (message == WM_NCDESTROY) {
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}

void CWnd::UnregisterWindowClass() {
    ::UnregisterClassW(kWindowClass, CodeModule());
    AcquireSRWLockExclusive(&superclassLock);
    while (Superclass* node = superclasses) {
        superclasses = node->next;
        ::UnregisterClassW(node->name, CodeModule());
        delete node;
    }
    ReleaseSRWLockExclusive(&superclassLock);
}
