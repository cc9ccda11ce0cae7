/*
 * Presents a dialog template as an OLE property page. Activate creates the window, Move and Show
 * act on it, and Deactivate destroys it; Move and Show answer E_UNEXPECTED while there is no
 * window. GetPageInfo needs no active page, because it measures a temporary dialog of its own. The
 * page holds its own references to the site and to the objects it is given, until they are
 * replaced or the page goes.
 */
#include "framework/PropertyPage.h"

#include <cstring>
#include <new>
#include <string>

#include "framework/Module.h"
#include "framework/OleControlModule.h"
#include "framework/Owners.h"

namespace framework {

// IPropertyPage derives from IUnknown, so one cast serves both rows; the null row marks the end.
const InterfaceEntry COlePropertyPage::kInterfaces[] = {
    {&IID_IUnknown, As<IPropertyPage>},
    {&IID_IPropertyPage, As<IPropertyPage>},
    {nullptr, nullptr},
};

COlePropertyPage::COlePropertyPage(UINT dialogId, UINT captionId)
    : ComObject(kInterfaces), dialogId_(dialogId), captionId_(captionId), window_(dialogId) {}

COlePropertyPage::~COlePropertyPage() {
    window_.DestroyWindow();
}

STDMETHODIMP COlePropertyPage::SetPageSite(IPropertyPageSite* site) {
    // A null site simply drops the reference held.
    site_.Share(site);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (GetSafeHwnd()) {
        return E_UNEXPECTED;
    }
    if (!window_.Create(parent)) {
        return E_FAIL;
    }
    if (rect) {
        Move(rect);
    }
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Deactivate() {
    window_.DestroyWindow();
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
    // Resource memory is read-only, so the style is changed in a copy.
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
    // A child window could not be created without a parent, and a visible one would flash on the
    // screen. A style of 0x50000000 (child and visible) becomes 0x80000000 (pop-up).
    style = (style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
    std::memcpy(&copy[styleOffset], &style, sizeof(style));
    CDialog probe(dialogId_);
    if (!probe.CreateIndirect(copy.data(), nullptr)) {
        return false;
    }
    RECT rc;
    // The client area is what counts: a template's size leaves out borders and caption.
    probe.GetClientRect(&rc);
    probe.DestroyWindow();
    size.cx = rc.right - rc.left;
    size.cy = rc.bottom - rc.top;
    return true;
}

STDMETHODIMP COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) {
        return E_POINTER;
    }
    SIZE size = {0, 0};
    LPOLESTR title = nullptr;
    // Copying the template and loading the caption can throw, and no exception may cross a COM
    // call.
    try {
        if (!MeasureTemplate(size)) {
            return E_FAIL;
        }
        title = CoTaskCopy(LoadResourceString(captionId_));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!title) {
        return E_OUTOFMEMORY;
    }
    // The structure is filled once nothing can fail any more, so no error path leaves the title
    // behind. The caller then owns the title and frees it.
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = size;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP COlePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count > 0 && !objects) {
        return E_POINTER;
    }
    // The new list replaces the old one, whose references are released first; a count of 0 just
    // empties it.
    objects_.clear();
    try {
        for (ULONG i = 0; i < count; ++i) {
            if (objects[i]) {
                // The empty owner goes in before the reference is taken, so a failed allocation
                // leaks none.
                objects_.emplace_back();
                objects_.back().Share(objects[i]);
            }
        }
    } catch (const std::bad_alloc&) {
        objects_.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Show(UINT cmdShow) {
    if (!GetSafeHwnd()) {
        return E_UNEXPECTED;
    }
    ShowWindow(GetSafeHwnd(), static_cast<int>(cmdShow));
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Move(LPCRECT rect) {
    if (!rect) {
        return E_POINTER;
    }
    if (!GetSafeHwnd()) {
        return E_UNEXPECTED;
    }
    // MoveWindow wants a width and height, not edges: left 10 and right 210 give 200.
    MoveWindow(GetSafeHwnd(), rect->left, rect->top, rect->right - rect->left,
               rect->bottom - rect->top, TRUE);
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
    // S_FALSE hands the message back to the frame, which can then try its own keys.
    return (GetSafeHwnd() && IsDialogMessageW(GetSafeHwnd(), msg)) ? S_OK : S_FALSE;
}

} // namespace framework
