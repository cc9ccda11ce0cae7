// In-place activation: the control's window in the container's, the UI-active state and what
// the container asks of an active control (IOleInPlaceObject, IOleInPlaceActiveObject,
// IOleControl).
#include "framework/OleControl.h"

#include "framework/DC.h"
#include "framework/Module.h"

namespace framework {

HRESULT COleControl::InPlaceActivate(LONG verb, IOleClientSite* site, LPCRECT posRect) {
    // A container that names its site only here gets the same service as one that set it first.
    if (!clientSite_ && site) {
        SetClientSite(site);
    }
    if (!clientSite_) {
        return E_UNEXPECTED;
    }
    if (!inPlaceSite_) {
        if (FAILED(clientSite_->QueryInterface(IID_IOleInPlaceSite, inPlaceSite_.Out()))) {
            inPlaceSite_.Reset();
            return E_NOINTERFACE;
        }
    }
    // The container may let go of its site in any of the calls below.
    ComPtr<IOleInPlaceSite> inPlaceSite;
    inPlaceSite.Share(inPlaceSite_.get());
    if (!inPlaceActive_) {
        if (inPlaceSite->CanInPlaceActivate() != S_OK) {
            return E_FAIL;
        }
        inPlaceActive_ = true;
        inPlaceSite->OnInPlaceActivate();
    }

    HWND parent = nullptr;
    if (FAILED(inPlaceSite->GetWindow(&parent)) || !parent) {
        InPlaceDeactivate();
        return E_FAIL;
    }
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT pos = {0, 0, 0, 0};
    RECT clip = {0, 0, 0, 0};
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof(frameInfo);
    if (FAILED(inPlaceSite->GetWindowContext(&frame, &document, &pos, &clip, &frameInfo))) {
        frame.Reset();
        document.Reset();
    }
    if (posRect) {
        pos = *posRect;
    }
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) {
        HRESULT hr = CreateControlWindow(parent, pos);
        if (FAILED(hr)) {
            InPlaceDeactivate();
            return hr;
        }
        hwnd = GetSafeHwnd();
        // The container drew the inactive control there; unless the control draws the same
        // picture when active (noFlickerActivate), that area is repainted.
        if (!(GetControlFlags() & noFlickerActivate)) {
            InvalidateRect(parent, &pos, TRUE);
        }
    } else {
        if (GetParent(hwnd) != parent) {
            SetParent(hwnd, parent);
        }
        SetWindowPos(hwnd, nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(hwnd, SW_SHOW);
    TellShownSize();

    if (verb != OLEIVERB_INPLACEACTIVATE && !uiActive_) {
        uiActive_ = true;
        inPlaceSite->OnUIActivate();
        if (frame) {
            frame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
            frame->SetBorderSpace(nullptr);
        }
        if (document) {
            document->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
            document->SetBorderSpace(nullptr);
        }
        hwnd = GetSafeHwnd();
        if (hwnd && GetFocus() != hwnd && !IsChild(hwnd, GetFocus())) {
            SetFocus(hwnd);
        }
    }
    return S_OK;
}

HRESULT COleControl::CreateControlWindow(HWND parent, const RECT& pos) {
    CREATESTRUCTW cs = {};
    cs.lpszClass = L"";
    cs.style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    cs.hwndParent = parent;
    cs.hInstance = GetResourceModule();
    cs.x = pos.left;
    cs.y = pos.top;
    cs.cx = pos.right - pos.left;
    cs.cy = pos.bottom - pos.top;
    if (!PreCreateWindow(cs)) {
        return E_FAIL;
    }
    const RECT rect = {cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy};
    const bool created =
        (cs.lpszClass && *cs.lpszClass)
            ? window_.CreateSuperclass(cs.lpszClass, cs.dwExStyle, cs.lpszName, cs.style, rect,
                                       parent, 0)
            : window_.CreateEx(cs.dwExStyle, nullptr, cs.lpszName, cs.style, rect, parent, 0);
    return created ? S_OK : E_FAIL;
}

void COleControl::DestroyControlWindow() {
    if (window_.GetSafeHwnd()) {
        OnControlWindowClosing();
    }
    window_.DestroyWindow();
}

bool COleControl::PreCreateWindow(CREATESTRUCTW&) {
    return true;
}

int COleControl::OnCreate(CREATESTRUCTW*) {
    return 0;
}

// ---- the control's window

BEGIN_MESSAGE_TABLE(COleControl::ControlWindow, CWnd)
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(OCM_COMMAND_REFLECTED, OnCommandReflected)
    ON_MESSAGE(WM_SETFOCUS, OnSetFocus)
    ON_MESSAGE(WM_GETOBJECT, OnGetObject)
    ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
    ON_MESSAGE(WM_SETTINGCHANGE, OnSettingChange)
END_MESSAGE_TABLE()

LRESULT COleControl::ControlWindow::OnCreate(WPARAM, LPARAM lParam) {
    if (Default() == -1) {
        return -1;
    }
    return control_.OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam)) == -1 ? -1 : 0;
}

LRESULT COleControl::ControlWindow::OnEraseBackground(WPARAM, LPARAM) {
    return 1; // OnDraw paints the whole control
}

LRESULT COleControl::ControlWindow::OnPaint(WPARAM wParam, LPARAM) {
    RECT client;
    GetClientRect(&client);
    if (wParam) {
        // A DC handed in (WM_PAINT from a print or a superclass paint): draw all of it.
        control_.OnDraw(reinterpret_cast<HDC>(wParam), client, client);
        return 0;
    }
    CPaintDC dc(m_hWnd);
    control_.OnDraw(dc.GetSafeHdc(), client, dc.m_ps.rcPaint);
    return 0;
}

LRESULT COleControl::ControlWindow::OnCommandReflected(WPARAM, LPARAM) {
    return 0; // the control's children send it no command it acts on
}

LRESULT COleControl::ControlWindow::OnSetFocus(WPARAM, LPARAM) {
    // The focus the container gives (Tab into the control, UI activation) goes on to the first
    // part of the control's contents that takes it.
    if (HWND content = ::GetWindow(m_hWnd, GW_CHILD)) {
        HWND first = ::GetNextDlgTabItem(content, nullptr, FALSE);
        ::SetFocus(first && ::IsChild(content, first) ? first : content);
    }
    return 0;
}

LRESULT COleControl::ControlWindow::OnGetObject(WPARAM wParam, LPARAM lParam) {
    // A screen reader asking the control's window reads the window it holds, when that one
    // answers for itself.
    if (static_cast<LONG>(static_cast<DWORD>(lParam)) == OBJID_CLIENT) {
        if (HWND content = ::GetWindow(m_hWnd, GW_CHILD)) {
            if (LRESULT answer = ::SendMessageW(content, WM_GETOBJECT, wParam, lParam)) {
                return answer;
            }
        }
    }
    return Default();
}

// Only top-level windows hear of new system colours and settings; a container passes them on to
// its controls, and the control to its contents.
LRESULT COleControl::ControlWindow::ForwardToContents(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageW(child, message, wParam, lParam);
    }
    return Default();
}

LRESULT COleControl::ControlWindow::OnSysColorChange(WPARAM wParam, LPARAM lParam) {
    return ForwardToContents(WM_SYSCOLORCHANGE, wParam, lParam);
}

LRESULT COleControl::ControlWindow::OnSettingChange(WPARAM wParam, LPARAM lParam) {
    return ForwardToContents(WM_SETTINGCHANGE, wParam, lParam);
}

// ---- IOleInPlaceObject

STDMETHODIMP COleControl::GetWindow(HWND* hwnd) {
    if (!hwnd) {
        return E_POINTER;
    }
    *hwnd = GetSafeHwnd();
    return *hwnd ? S_OK : E_FAIL;
}

STDMETHODIMP COleControl::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::InPlaceDeactivate() {
    KeepAlive alive(this);
    if (!inPlaceActive_) {
        return S_OK;
    }
    UIDeactivate();
    inPlaceActive_ = false;
    DestroyControlWindow();
    if (inPlaceSite_) {
        ComPtr<IOleInPlaceSite> site;
        site.Share(inPlaceSite_.get());
        site->OnInPlaceDeactivate();
    }
    return S_OK;
}

STDMETHODIMP COleControl::UIDeactivate() {
    KeepAlive alive(this);
    if (!uiActive_) {
        return S_OK;
    }
    uiActive_ = false;
    if (inPlaceSite_) {
        ComPtr<IOleInPlaceSite> site;
        site.Share(inPlaceSite_.get());
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT pos, clip;
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof(frameInfo);
        if (SUCCEEDED(site->GetWindowContext(&frame, &document, &pos, &clip, &frameInfo))) {
            if (document) {
                document->SetActiveObject(nullptr, nullptr);
            }
            if (frame) {
                frame->SetActiveObject(nullptr, nullptr);
            }
        }
        site->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

STDMETHODIMP COleControl::SetObjectRects(LPCRECT posRect, LPCRECT clipRect) {
    if (!posRect) {
        return E_POINTER;
    }
    if (HWND hwnd = GetSafeHwnd()) {
        SetWindowPos(hwnd, nullptr, posRect->left, posRect->top, posRect->right - posRect->left,
                     posRect->bottom - posRect->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A page scrolled so that the control lies outside its view gives a clip that misses it.
    RECT seen = *posRect;
    if (clipRect && !::IntersectRect(&seen, posRect, clipRect)) {
        seen = RECT{};
    }
    TellShownSize();
    OnVisibleRectChanged(seen);
    return S_OK;
}

STDMETHODIMP COleControl::ReactivateAndUndo() {
    return INPLACE_E_NOTUNDOABLE;
}

// ---- IOleInPlaceActiveObject

STDMETHODIMP COleControl::TranslateAccelerator(LPMSG) {
    return S_FALSE;
}

STDMETHODIMP COleControl::OnFrameWindowActivate(BOOL) {
    return S_OK;
}

STDMETHODIMP COleControl::OnDocWindowActivate(BOOL) {
    return S_OK;
}

STDMETHODIMP COleControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
    return S_OK;
}

STDMETHODIMP COleControl::EnableModeless(BOOL) {
    return S_OK;
}

// ---- IOleControl

STDMETHODIMP COleControl::GetControlInfo(CONTROLINFO* info) {
    if (!info) {
        return E_POINTER;
    }
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP COleControl::OnMnemonic(MSG*) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::OnAmbientPropertyChange(DISPID) {
    if (HWND hwnd = GetSafeHwnd()) {
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    return S_OK;
}

STDMETHODIMP COleControl::FreezeEvents(BOOL freeze) {
    // Calls nest; events fired while frozen are dropped.
    if (freeze) {
        ++freezeCount_;
    } else if (freezeCount_ > 0) {
        --freezeCount_;
    }
    return S_OK;
}

} // namespace framework
