// Drawing: IViewObject2 for a container that draws the control itself, the paint of the window
// class the control was made from, and the container's ambient colours.
#include "framework/OleControl.h"

namespace framework {

void COleControl::DoSuperclassPaint(HDC dc, const RECT& bounds) {
    if (!GetSafeHwnd() || !IsSubclassedControl()) {
        return;
    }
    POINT old;
    // The window class paints from its own client origin, so the origin is moved to the bounds for
    // the call and put back afterwards. With bounds starting at (10, 20), the class's point (0, 0)
    // lands on pixel (10, 20).
    SetViewportOrgEx(dc, bounds.left, bounds.top, &old);
    // Sending WM_PAINT to the window itself would end in ControlWindow::OnPaint, which calls
    // OnDraw again; this goes to the window class's own procedure.
    window_.SuperclassProc(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void COleControl::OnDraw(HDC, const RECT&, const RECT&) {}

OLE_COLOR COleControl::AmbientBackColor() {
    // The high bit marks a system colour index instead of an RGB value: COLOR_WINDOW is 5, which
    // gives 0x80000005. This default stands when there is no site, no ambient dispatch, or the
    // query or conversion below fails.
    OLE_COLOR color = 0x80000000 | COLOR_WINDOW;
    ComPtr<IDispatch> ambient;
    if (clientSite_ && SUCCEEDED(clientSite_->QueryInterface(IID_IDispatch, ambient.Out())) &&
        ambient) {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        Variant value;
        if (SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET, &none, value.get(), nullptr,
                                      nullptr))) {
            Variant number;
            if (SUCCEEDED(VariantChangeType(number.get(), value.get(), 0, VT_UI4))) {
                color = V_UI4(number.get());
            }
        }
    }
    return color;
}

COLORREF COleControl::TranslateColor(OLE_COLOR color, HPALETTE palette) {
    COLORREF result = RGB(0, 0, 0);
    if (FAILED(OleTranslateColor(color, palette, &result))) {
        result = GetSysColor(COLOR_WINDOW);
    }
    return result;
}

// ---- IViewObject2

STDMETHODIMP COleControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDC,
                               LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                               ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!drawDC) {
        return E_INVALIDARG;
    }
    RECT rc;
    // Bounds from the container win; without them the window's client area is used. An inactive
    // control has no window, so then the bounds are required.
    if (bounds) {
        rc = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (GetSafeHwnd()) {
        GetClientRect(GetSafeHwnd(), &rc);
    } else {
        return E_INVALIDARG;
    }
    // With clipPaintDC, nothing is drawn outside the bounds the container gave us.
    const bool clip = (GetControlFlags() & clipPaintDC) != 0;
    // The DC belongs to the container, so its clip region is saved here and restored after
    // drawing.
    const int saved = clip ? SaveDC(drawDC) : 0;
    if (clip) {
        IntersectClipRect(drawDC, rc.left, rc.top, rc.right, rc.bottom);
    }
    // The bounds are also passed as the invalid area, so the whole control is drawn.
    OnDraw(drawDC, rc, rc);
    if (saved) {
        RestoreDC(drawDC, saved);
    }
    return S_OK;
}

STDMETHODIMP COleControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                      LOGPALETTE** colors) {
    if (colors) {
        *colors = nullptr;
    }
    return S_FALSE;
}

STDMETHODIMP COleControl::Freeze(DWORD, LONG, void*, DWORD*) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::Unfreeze(DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // One sink is held at a time: a new call replaces the previous sink together with its aspects
    // and flags.
    viewSink_.Share(sink);
    viewAspects_ = aspects;
    viewFlags_ = flags;
    return S_OK;
}

STDMETHODIMP COleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) {
        *aspects = viewAspects_;
    }
    if (flags) {
        *flags = viewFlags_;
    }
    if (sink) {
        *sink = viewSink_.Copy();
    }
    return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
    return GetExtent(aspect, size);
}

} // namespace framework
