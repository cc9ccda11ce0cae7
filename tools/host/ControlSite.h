// The container side of one hosted control: client site, in-place site, control site and the
// ambient properties, and the in-place frame that all sites of the host window share
// (Windows only). Written from the OLE interfaces a browser page offers its controls.
#pragma once

#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>
#include <windows.h>

#include <string>

#include "framework/ComObject.h"
#include "framework/Owners.h"

namespace tolvane::host {

// The host window as the control's in-place frame. It keeps the object that is UI-active, so
// the host's message loop can give it keyboard messages first.
class CInPlaceFrame final : public framework::ComObject<IOleInPlaceFrame> {
public:
    explicit CInPlaceFrame(HWND window);

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(LPRECT border) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU ole, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU shared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR text) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg, WORD id) override;

    // The UI-active object, or null; not AddRef'd for the caller.
    IOleInPlaceActiveObject* ActiveObject() const { return active_.get(); }
    void Detach(); // drops the active object when the host window goes

private:
    ~CInPlaceFrame() override;
    static const framework::InterfaceEntry kInterfaces[];

    HWND window_;
    framework::ComPtr<IOleInPlaceActiveObject> active_;
};

class CControlSite final
    : public framework::ComObject<IOleClientSite, IOleInPlaceSite, IOleControlSite, IDispatch> {
public:
    // pageUrl: the page the control is on, its container moniker's display name; empty: none.
    CControlSite(HWND container, CInPlaceFrame* frame, RECT position, COLORREF background,
                 std::wstring pageUrl);

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow, IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT position) override;

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override;
    STDMETHODIMP LockInPlaceActive(BOOL lock) override;
    STDMETHODIMP GetExtendedControl(IDispatch** control) override;
    STDMETHODIMP TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg, DWORD modifiers) override;
    STDMETHODIMP OnFocus(BOOL gotFocus) override;
    STDMETHODIMP ShowPropertyFrame() override;

    // IDispatch: the ambient properties.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // Where the control stands in the container's client area.
    RECT Position() const { return position_; }
    void SetPosition(const RECT& position) { position_ = position; }
    void SetInPlaceObject(IOleInPlaceObject* object) { inPlace_ = object; } // not AddRef'd
    bool InPlaceActive() const { return inPlaceActive_; }
    bool UIActive() const { return uiActive_; }

private:
    ~CControlSite() override;
    static const framework::InterfaceEntry kInterfaces[];

    HWND container_;
    framework::ComPtr<CInPlaceFrame> frame_;
    RECT position_;
    COLORREF background_;
    std::wstring pageUrl_;
    IOleInPlaceObject* inPlace_ = nullptr;
    bool inPlaceActive_ = false;
    bool uiActive_ = false;
};

} // namespace tolvane::host
