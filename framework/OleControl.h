// The OLE control base: everything a container uses to create, persist, activate in place,
// draw and script a control, answered from what the derived control supplies (its type library
// description with the member table, its persistence exchange, its drawing and its window).
#pragma once

#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "framework/ComObject.h"
#include "framework/ConnectionPoint.h"
#include "framework/DispatchMember.h"
#include "framework/Owners.h"
#include "framework/PropExchange.h"
#include "framework/TableDispatch.h"
#include "framework/Wnd.h"

namespace framework {

// A command notification reflected back to the control's own window (OCM__BASE + WM_COMMAND).
constexpr UINT OCM_COMMAND_REFLECTED = 0x2111;

class COleControl
    : public ComObject<IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject, IOleControl,
                       IViewObject2, IPersistPropertyBag, IPersistStreamInit, IDispatch,
                       IProvideClassInfo2, IConnectionPointContainer, ISpecifyPropertyPages,
                       IObjectSafety>,
      private DispatchTarget {
public:
    enum ControlFlags : DWORD {
        clipPaintDC = 0x2,       // Draw clips to the bounds the container gives
        noFlickerActivate = 0x8, // the active control draws what the inactive one showed
    };

    // `values`: the derived control's record, where the values of the dispatch interface's
    // value rows live (ValueMember::field); it must outlive every call into the control.
    COleControl(const TypeLibDescription& typeLib, void* values);
    virtual ~COleControl();
    COleControl(const COleControl&) = delete;
    COleControl& operator=(const COleControl&) = delete;

    HWND GetSafeHwnd() const { return window_.GetSafeHwnd(); }
    bool IsInPlaceActive() const { return inPlaceActive_; }
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // IUnknown: the table, and the control's own dispinterface as IDispatch.
    STDMETHODIMP QueryInterface(REFIID iid, void** result) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                        LPCRECT posRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* userType) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

    // IOleWindow, IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT posRect, LPCRECT clipRect) override;
    STDMETHODIMP ReactivateAndUndo() override;

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                              BOOL frameWindow) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IViewObject2
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                      HDC targetDC, HDC drawDC, LPCRECTL bounds, LPCRECTL windowBounds,
                      BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR), ULONG_PTR contArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                             HDC targetDC, LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) override;

    // IPersist, IPersistPropertyBag, IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // IObjectSafety
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

protected:
    // What the derived control supplies.
    virtual void DoPropExchange(CPropExchange* px); // base: the extent and the stock-property mask
    virtual void OnResetState();                    // base: the exchange with nothing to load
    virtual void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid);
    virtual bool PreCreateWindow(CREATESTRUCTW& cs);
    virtual bool IsSubclassedControl() const { return false; }
    virtual DWORD GetControlFlags() const { return clipPaintDC; }
    virtual std::vector<CLSID> GetPropPageIDs() const { return {}; }
    virtual UINT GetUserTypeNameID() const = 0;
    virtual DWORD GetMiscStatus() const = 0;

    // WM_CREATE of the control's window, after the window class it was made from has seen it;
    // -1 ends the window's creation.
    virtual int OnCreate(CREATESTRUCTW* cs);

    // Lets the superclassed window class paint `bounds` of `dc`.
    void DoSuperclassPaint(HDC dc, const RECT& bounds);
    // The container's ambient background colour (the window colour when it has none).
    OLE_COLOR AmbientBackColor();
    // The container's client site, not AddRef'd for the caller; null before SetClientSite.
    IOleClientSite* ClientSite() const { return clientSite_.get(); }
    static COLORREF TranslateColor(OLE_COLOR color, HPALETTE palette = nullptr);

    // The Properties verb: the property frame with the control's pages.
    virtual HRESULT OnProperties(HWND parent);

    // Exchanges "_Version" (the control calls it first in its DoPropExchange).
    bool ExchangeVersion(CPropExchange* px, DWORD version, bool convert = true);
    // Exchanges every persisted value row of the dispatch interface, in table order.
    void ExchangeValues(CPropExchange* px);

    // A script has stored a new value (through its clamp) in the record; the row's notice tells
    // what follows. The control is marked modified afterwards.
    virtual void OnValueChanged(const ValueMember& member) {}
    // The part of the control the container shows (SetObjectRects: the position within the
    // clip, in the container's coordinates); empty when it is clipped away.
    virtual void OnVisibleRectChanged(const RECT& seen) {}
    // The container shows the control `pixels` large (its window's size) for the extent it set
    // (SetExtent, HIMETRIC; zero until it sets one): a zoomed page shows more pixels for the
    // same extent. Told after activation and with every rectangle the container gives.
    virtual void OnShownSizeChanged(const SIZE& pixels, const SIZEL& extent) {}
    // A script is about to read a value: one the control keeps elsewhere as well (the user
    // changes it in the window) is brought into the record first.
    virtual void OnValueRead(const ValueMember& member) {}

    // Destroys the control's window (and with it every child window). A derived control calls
    // it in its destructor, while its own message handling still exists.
    void DestroyControlWindow();
    // The control's window is about to be destroyed (deactivation, destruction): windows of the
    // control's that live elsewhere (a full-screen view) come back first.
    virtual void OnControlWindowClosing() {}

    // Fires an event of the control's event interface (its DISPID, the arguments in parameter
    // order) to every advised sink. Dropped while the container has frozen events.
    void FireEvent(DISPID id, const VARIANT* args = nullptr, UINT count = 0);
    // A call of the container's or the page's script (IDispatch::Invoke) is inside the control's
    // code: a control fires no event then.
    bool InPageCall() const { return pageCalls_ > 0; }
    // The outermost such call is returning; events held back meanwhile may go now.
    virtual void OnPageCallsDone() {}

private:
    // The control's window: of the window class PreCreateWindow names, superclassed, or of the
    // framework's own class. Its messages go to the control.
    class ControlWindow : public CWnd {
    public:
        explicit ControlWindow(COleControl& control) : control_(control) {}
        // The processing of the window class the control was made from.
        LRESULT SuperclassProc(UINT message, WPARAM wParam, LPARAM lParam) {
            return DefWindowProc(message, wParam, lParam);
        }

    private:
        LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
        LRESULT OnEraseBackground(WPARAM wParam, LPARAM lParam);
        LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
        LRESULT OnCommandReflected(WPARAM wParam, LPARAM lParam);
        LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
        LRESULT OnGetObject(WPARAM wParam, LPARAM lParam);
        LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam);
        LRESULT OnSettingChange(WPARAM wParam, LPARAM lParam);
        LRESULT ForwardToContents(UINT message, WPARAM wParam, LPARAM lParam);

        COleControl& control_;

        DECLARE_MESSAGE_TABLE(ControlWindow)
    };

    // DispatchTarget: properties from the record by their rows; the derived control answers
    // the methods.
    HRESULT GetProperty(const ValueMember& member, VARIANT& result) override;
    HRESULT SetProperty(const ValueMember& member, const VARIANT& value) override;
    HRESULT CallMethod(const DispatchMember& member, VARIANT* args, VARIANT& result) override = 0;

    static const InterfaceEntry kInterfaces[];

    HRESULT LoadTypeLib(ITypeLib** lib);
    HRESULT InPlaceActivate(LONG verb, IOleClientSite* site, LPCRECT posRect);
    HRESULT CreateControlWindow(HWND parent, const RECT& pos);
    HRESULT Exchange(CPropExchange& px);
    // After a load: clean again, and shown anew with what was loaded.
    void AfterLoad();
    // OnShownSizeChanged with the window's size and the container's extent, while the window
    // exists.
    void TellShownSize();
    void ReleaseSites();

    const TypeLibDescription& typeLib_;
    void* values_;
    ComPtr<IOleClientSite> clientSite_;
    ComPtr<IOleInPlaceSite> inPlaceSite_;
    ComPtr<IOleAdviseHolder> adviseHolder_;
    ComPtr<IAdviseSink> viewSink_;
    DWORD viewAspects_ = 0;
    DWORD viewFlags_ = 0;
    ComPtr<ITypeLib> typeLibCache_;
    CConnectionPoint eventPoint_;
    ControlWindow window_{*this};
    SIZEL extent_;           // HIMETRIC
    bool extentSet_ = false; // by the container (SetExtent), not our default
    bool inPlaceActive_ = false;
    bool uiActive_ = false;
    bool modified_ = false;
    DWORD safetyOptions_ = 0;
    LONG pageCalls_ = 0;
    LONG freezeCount_ = 0;
};

} // namespace framework
