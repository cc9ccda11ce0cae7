/*
 * Plays the part of a browser page for one ActiveX control: a frame object, and a site that
 * answers the control's questions about its place, its activation and its surroundings. While
 * activating, the control asks GetWindowContext for the frame, its rectangle and the clip area,
 * then registers its active object with the frame. Notifications update the site's flags and
 * stored rectangle, and deactivation undoes what activation set. Ambient properties are read
 * through Invoke by fixed number. Much of the rest accepts or declines without doing anything, as
 * the host has no menus, toolbars or undo.
 */
#include "tools/host/ControlSite.h"

#include <oleauto.h>
#include <urlmon.h>

namespace tolvane::host {

// ---- in-place frame ----

CInPlaceFrame::~CInPlaceFrame() {
    Detach();
}

// Lets go of the control's active object without waiting for the frame itself to be destroyed,
// which matters when others still hold the frame.
void CInPlaceFrame::Detach() {
    active_.Reset();
}

// The frame interface derives from the other three, so one cast serves the four identifiers. The
// null entry ends the table.
const framework::InterfaceEntry CInPlaceFrame::kInterfaces[] = {
    {&IID_IUnknown, As<IOleInPlaceFrame>},
    {&IID_IOleWindow, As<IOleInPlaceFrame>},
    {&IID_IOleInPlaceUIWindow, As<IOleInPlaceFrame>},
    {&IID_IOleInPlaceFrame, As<IOleInPlaceFrame>},
    {nullptr, nullptr},
};

CInPlaceFrame::CInPlaceFrame(HWND window) : ComObject(kInterfaces), window_(window) {}

STDMETHODIMP CInPlaceFrame::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = window_;
    return S_OK;
}

STDMETHODIMP CInPlaceFrame::ContextSensitiveHelp(BOOL) {
    return S_OK;
}
STDMETHODIMP CInPlaceFrame::GetBorder(LPRECT) {
    return INPLACE_E_NOTOOLSPACE;
}
STDMETHODIMP CInPlaceFrame::RequestBorderSpace(LPCBORDERWIDTHS) {
    return INPLACE_E_NOTOOLSPACE;
}
// A null argument means that the object wants no border space, which can be granted. Any actual
// widths are refused, in line with the two methods above.
STDMETHODIMP CInPlaceFrame::SetBorderSpace(LPCBORDERWIDTHS widths) {
    return widths ? INPLACE_E_NOTOOLSPACE : S_OK;
}

// A null object clears the registration; the site's OnUIDeactivate relies on this.
STDMETHODIMP CInPlaceFrame::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
    active_.Share(object);
    return S_OK;
}

STDMETHODIMP CInPlaceFrame::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) {
    return S_OK;
}
STDMETHODIMP CInPlaceFrame::SetMenu(HMENU, HOLEMENU, HWND) {
    return S_OK;
}
STDMETHODIMP CInPlaceFrame::RemoveMenus(HMENU) {
    return S_OK;
}
STDMETHODIMP CInPlaceFrame::SetStatusText(LPCOLESTR) {
    return S_OK;
}
STDMETHODIMP CInPlaceFrame::EnableModeless(BOOL) {
    return S_OK;
}
// S_FALSE says that the keystroke was not used here.
STDMETHODIMP CInPlaceFrame::TranslateAccelerator(LPMSG, WORD) {
    return S_FALSE;
}

// ---- control site ----

const framework::InterfaceEntry CControlSite::kInterfaces[] = {
    {&IID_IUnknown, As<IOleClientSite>},
    {&IID_IOleClientSite, As<IOleClientSite>},
    {&IID_IOleWindow, As<IOleInPlaceSite>},
    {&IID_IOleInPlaceSite, As<IOleInPlaceSite>},
    {&IID_IOleControlSite, As<IOleControlSite>},
    {&IID_IDispatch, As<IDispatch>},
    {nullptr, nullptr},
};

CControlSite::CControlSite(HWND container, CInPlaceFrame* frame, RECT position, COLORREF background,
                           std::wstring pageUrl)
    : ComObject(kInterfaces), container_(container), position_(position), background_(background),
      pageUrl_(std::move(pageUrl)) {
    // The frame must not be null: OnUIDeactivate calls it without a check.
    frame_.Share(frame);
}

CControlSite::~CControlSite() = default;

// IOleClientSite: the host keeps nothing and links nothing. As a browser does, it names the page
// as the container's moniker, a URL moniker, when the script gave one (page-url).
STDMETHODIMP CControlSite::SaveObject() {
    return S_OK;
}
STDMETHODIMP CControlSite::GetMoniker(DWORD, DWORD which, IMoniker** moniker) {
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    // Only the container's own moniker can be named, and only when a page address was given. The
    // output is already null by then, so a refused caller never sees a stale pointer.
    if (which != OLEWHICHMK_CONTAINER || pageUrl_.empty())
        return E_NOTIMPL;
    return CreateURLMonikerEx(nullptr, pageUrl_.c_str(), moniker, URL_MK_UNIFORM);
}
STDMETHODIMP CControlSite::GetContainer(IOleContainer** container) {
    if (container)
        *container = nullptr;
    // The output is cleared as well, so a caller that ignores the result does not use a stray
    // pointer.
    return E_NOINTERFACE;
}
STDMETHODIMP CControlSite::ShowObject() {
    return S_OK;
}
STDMETHODIMP CControlSite::OnShowWindow(BOOL) {
    return S_OK;
}
STDMETHODIMP CControlSite::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

// IOleInPlaceSite
STDMETHODIMP CControlSite::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = container_;
    return S_OK;
}
STDMETHODIMP CControlSite::ContextSensitiveHelp(BOOL) {
    return S_OK;
}
STDMETHODIMP CControlSite::CanInPlaceActivate() {
    return S_OK;
}
STDMETHODIMP CControlSite::OnInPlaceActivate() {
    inPlaceActive_ = true;
    return S_OK;
}
STDMETHODIMP CControlSite::OnUIActivate() {
    uiActive_ = true;
    return S_OK;
}

STDMETHODIMP CControlSite::GetWindowContext(IOleInPlaceFrame** frame,
                                            IOleInPlaceUIWindow** document, LPRECT position,
                                            LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    // All five outputs are checked before the first is written, so a failed call leaves none of
    // them half filled.
    if (!frame || !document || !position || !clip || !info)
        return E_POINTER;
    *frame = frame_.Copy();
    *document = nullptr; // no document window between the frame and the site
    *position = position_;
    // The clip area is the container's whole client area, so the control may show anywhere inside
    // it.
    GetClientRect(container_, clip);
    info->fMDIApp = FALSE;
    info->hwndFrame = container_;
    // The host has no accelerators, hence a null table with a count of zero.
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP CControlSite::Scroll(SIZE) {
    return S_FALSE;
}
STDMETHODIMP CControlSite::OnUIDeactivate(BOOL) {
    uiActive_ = false;
    // Drops the frame's hold on the control's active object, which ends with its UI activation.
    frame_->SetActiveObject(nullptr, nullptr);
    return S_OK;
}
STDMETHODIMP CControlSite::OnInPlaceDeactivate() {
    inPlaceActive_ = false;
    // From here on OnPosRectChange only records the rectangle and DeactivateAndUndo does nothing,
    // since both test this pointer.
    inPlace_ = nullptr;
    return S_OK;
}
STDMETHODIMP CControlSite::DiscardUndoState() {
    return S_OK;
}
STDMETHODIMP CControlSite::DeactivateAndUndo() {
    // Nothing is undone. The control is only asked to give up its UI activation, if it is in place
    // at all.
    if (inPlace_)
        inPlace_->UIDeactivate();
    return S_OK;
}

// The control asks for another rectangle: the host grants it, as a page with no layout
// constraints would.
STDMETHODIMP CControlSite::OnPosRectChange(LPCRECT position) {
    if (!position)
        return E_POINTER;
    // Stored even while the control is not in place, so that a later GetWindowContext hands out
    // the new rectangle.
    position_ = *position;
    if (inPlace_) {
        RECT clip;
        GetClientRect(container_, &clip);
        // Granting the request means telling the control its rectangles: it does not move until it
        // gets this call.
        inPlace_->SetObjectRects(&position_, &clip);
    }
    return S_OK;
}

// IOleControlSite
STDMETHODIMP CControlSite::OnControlInfoChanged() {
    return S_OK;
}
STDMETHODIMP CControlSite::LockInPlaceActive(BOOL) {
    return S_OK;
}
STDMETHODIMP CControlSite::GetExtendedControl(IDispatch** control) {
    if (control)
        *control = nullptr;
    return E_NOTIMPL;
}

// The container's unit is the screen pixel.
STDMETHODIMP CControlSite::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
    if (!himetric || !container)
        return E_POINTER;
    HDC dc = GetDC(nullptr);
    int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
        // At 96 dots per inch, 2540 units become 2540 * 96 / 2540 = 96 pixels.
        container->x = static_cast<float>(himetric->x) * static_cast<float>(dpiX) / 2540.0f;
        container->y = static_cast<float>(himetric->y) * static_cast<float>(dpiY) / 2540.0f;
        return S_OK;
    }
    if (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
        // The half turns the cast's truncation into rounding for positive values: 10 pixels at 96
        // dots per inch are 264.58 units, plus 0.5 is 265.08, stored as 265.
        himetric->x = static_cast<LONG>(container->x * 2540.0f / static_cast<float>(dpiX) + 0.5f);
        himetric->y = static_cast<LONG>(container->y * 2540.0f / static_cast<float>(dpiY) + 0.5f);
        return S_OK;
    }
    // Neither direction was asked for. If both flags are set, the first branch wins.
    return E_INVALIDARG;
}

STDMETHODIMP CControlSite::TranslateAccelerator(MSG*, DWORD) {
    return S_FALSE;
}
STDMETHODIMP CControlSite::OnFocus(BOOL) {
    return S_OK;
}
STDMETHODIMP CControlSite::ShowPropertyFrame() {
    return E_NOTIMPL;
}

// IDispatch: ambient properties, as a browser page gives them.
STDMETHODIMP CControlSite::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}
STDMETHODIMP CControlSite::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return DISP_E_BADINDEX;
}
STDMETHODIMP CControlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
    // Each identifier is filled in even though the call fails, so the caller finds no leftover
    // values. Properties can be reached only by their numbers.
    for (UINT i = 0; ids && i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CControlSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                  EXCEPINFO*, UINT*) {
    // A bit test, since callers may combine the property flag with the method flag. Ambient
    // properties can be read but not set.
    if (!(flags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    if (!result)
        return E_POINTER;
    // The old content is overwritten, not freed, so the caller must not pass a variant that still
    // owns something. For an unknown property the result stays empty.
    VariantInit(result);
    // COM's true is -1 rather than 1, so the value is converted explicitly.
    auto boolean = [result](bool v) {
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = v ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    };
    switch (id) {
    case DISPID_AMBIENT_BACKCOLOR:
        V_VT(result) = VT_I4; // an OLE_COLOR: 0x00BBGGRR
        V_I4(result) = static_cast<LONG>(background_);
        return S_OK;
    case DISPID_AMBIENT_FORECOLOR:
        V_VT(result) = VT_I4;
        V_I4(result) = static_cast<LONG>(RGB(0, 0, 0));
        return S_OK;
    case DISPID_AMBIENT_DISPLAYNAME:
        V_VT(result) = VT_BSTR;
        // The caller owns the string and frees it along with the variant.
        V_BSTR(result) = SysAllocString(L"Tolvane");
        return V_BSTR(result) ? S_OK : E_OUTOFMEMORY;
    case DISPID_AMBIENT_LOCALEID:
        V_VT(result) = VT_I4;
        V_I4(result) = static_cast<LONG>(GetUserDefaultLCID());
        return S_OK;
    case DISPID_AMBIENT_USERMODE:
        // True means that the control is running on a page, not being edited in a designer.
        return boolean(true);
    case DISPID_AMBIENT_UIDEAD:
        return boolean(false);
    case DISPID_AMBIENT_MESSAGEREFLECT:
        return boolean(false);
    case DISPID_AMBIENT_SHOWGRABHANDLES:
        return boolean(false);
    case DISPID_AMBIENT_SHOWHATCHING:
        return boolean(false);
    case DISPID_AMBIENT_DISPLAYASDEFAULT:
        return boolean(false);
    case DISPID_AMBIENT_SUPPORTSMNEMONICS:
        return boolean(false);
    case DISPID_AMBIENT_AUTOCLIP:
        return boolean(true);
    default:
        // Tells the control that this container lacks the property, which differs from giving it a
        // false value.
        return DISP_E_MEMBERNOTFOUND;
    }
}

} // namespace tolvane::host
