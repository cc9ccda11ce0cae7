#include "framework/PropertyPage.h"

#include <cstring>
#include <new>
#include <string>

#include "framework/Module.h"
#include "framework/OleControlModule.h"
#include "framework/Owners.h"

namespace framework {

COlePropertyPage::COlePropertyPage(UINT dialogId, UINT captionId)
    : dialogId_(dialogId), captionId_(captionId) {
    OleModuleAddObject();
}

COlePropertyPage::~COlePropertyPage() {
    if (hwnd_) {
        DestroyWindow(hwnd_);
    }
    ReleaseObjects();
    if (site_) {
        site_->Release();
    }
    OleModuleReleaseObject();
}

STDMETHODIMP COlePropertyPage::QueryInterface(REFIID iid, void** result) {
    if (!result) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyPage)) {
        *result = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) COlePropertyPage::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) COlePropertyPage::Release() {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
        delete this;
    }
    return static_cast<ULONG>(n);
}

STDMETHODIMP COlePropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site) {
        site->AddRef();
    }
    if (site_) {
        site_->Release();
    }
    site_ = site;
    return S_OK;
}

INT_PTR CALLBACK COlePropertyPage::PageDialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    auto* self = reinterpret_cast<COlePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<COlePropertyPage*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        if (self) {
            self->hwnd_ = hwnd;
        }
    }
    if (!self) {
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
    INT_PTR handled = self->DialogProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        self->hwnd_ = nullptr;
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    }
    return handled;
}

INT_PTR COlePropertyPage::DialogProc(UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

STDMETHODIMP COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (hwnd_) {
        return E_UNEXPECTED;
    }
    HWND hwnd = CreateDialogParamW(GetResourceModule(), MAKEINTRESOURCEW(dialogId_), parent,
                                   PageDialogProc, reinterpret_cast<LPARAM>(this));
    if (!hwnd) {
        return E_FAIL;
    }
    hwnd_ = hwnd;
    if (rect) {
        Move(rect);
    }
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Deactivate() {
    if (hwnd_) {
        DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    return S_OK;
}

// The page's size in pixels: the template laid out by the system as a hidden pop-up, so the
// dialog units are converted with the template's own font exactly as the page will be.
bool COlePropertyPage::MeasureTemplate(SIZE& size) const {
    HINSTANCE module = GetResourceModule();
    HRSRC found =
        FindResourceW(module, MAKEINTRESOURCEW(dialogId_), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD length = found ? SizeofResource(module, found) : 0;
    if (!data || length < sizeof(DLGTEMPLATE)) {
        return false;
    }
    std::string copy(static_cast<const char*>(data), length);
    // DLGTEMPLATEEX begins with version 1 and signature 0xFFFF; its style sits at offset 12.
    WORD head[2];
    std::memcpy(head, copy.data(), sizeof(head));
    const size_t styleOffset = (head[0] == 1 && head[1] == 0xFFFF) ? 12 : 0;
    if (copy.size() < styleOffset + sizeof(DWORD)) {
        return false;
    }
    DWORD style;
    std::memcpy(&style, &copy[styleOffset], sizeof(style));
    style = (style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
    std::memcpy(&copy[styleOffset], &style, sizeof(style));
    HWND probe = CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()),
                                            nullptr, PageDialogProc, 0);
    if (!probe) {
        return false;
    }
    RECT rc;
    GetClientRect(probe, &rc);
    DestroyWindow(probe);
    size.cx = rc.right - rc.left;
    size.cy = rc.bottom - rc.top;
    return true;
}

STDMETHODIMP COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) {
        return E_POINTER;
    }
    const std::wstring caption = LoadResourceString(captionId_);
    SIZE size = {0, 0};
    if (!MeasureTemplate(size)) {
        return E_FAIL;
    }
    LPOLESTR title = CoTaskCopy(caption);
    if (!title) {
        return E_OUTOFMEMORY;
    }
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = size;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

void COlePropertyPage::ReleaseObjects() {
    for (IUnknown* o : objects_) {
        o->Release();
    }
    objects_.clear();
}

STDMETHODIMP COlePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count > 0 && !objects) {
        return E_POINTER;
    }
    ReleaseObjects();
    try {
        for (ULONG i = 0; i < count; ++i) {
            if (objects[i]) {
                objects[i]->AddRef();
                objects_.push_back(objects[i]);
            }
        }
    } catch (const std::bad_alloc&) {
        ReleaseObjects();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Show(UINT cmdShow) {
    if (!hwnd_) {
        return E_UNEXPECTED;
    }
    ShowWindow(hwnd_, static_cast<int>(cmdShow));
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Move(LPCRECT rect) {
    if (!rect) {
        return E_POINTER;
    }
    if (!hwnd_) {
        return E_UNEXPECTED;
    }
    MoveWindow(hwnd_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               TRUE);
    return S_OK;
}

// The page binds no property, so there is never anything to apply.
STDMETHODIMP COlePropertyPage::IsPageDirty() {
    return S_FALSE;
}

STDMETHODIMP COlePropertyPage::Apply() {
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Help(LPCOLESTR) {
    return E_NOTIMPL;
}

STDMETHODIMP COlePropertyPage::TranslateAccelerator(MSG* msg) {
    if (!msg) {
        return E_POINTER;
    }
    return (hwnd_ && IsDialogMessageW(hwnd_, msg)) ? S_OK : S_FALSE;
}

} // namespace framework
