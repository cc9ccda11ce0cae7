// CAccessibleElement: what a screen reader reads of one window of ours, as IAccessible. The
// window answers WM_GETOBJECT with it (CWnd::SetAccessibleObject); its role, name, value and
// states come from whoever made it, asked again at every call, so the reader always hears the
// window as it is now. An element may hold child elements (the player window holds the slider,
// the time label and the picture), which are then its children 1 to N in that order.
//
// Calls arrive on the window's thread (from another process through COM's message-based
// calls). Once Disconnect has run, every call fails with RPC_E_DISCONNECTED and nothing of its
// maker is touched: a reader may keep the object longer than the window lives.
#pragma once

#include <windows.h>
#include <oleacc.h>
#include <oleidl.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ComObject.h"

struct AccessibleFacts {
    LONG role = ROLE_SYSTEM_CLIENT;
    std::wstring name;
    std::wstring value; // spoken as the element's value when hasValue
    bool hasValue = false;
    bool focusable = false; // the window takes the keyboard focus
};

class CAccessibleElement : public framework::ComObject<IAccessible, IOleWindow> {
public:
    using Describe = std::function<AccessibleFacts()>;

    // An element for `window`; its facts come from `describe`. One reference, the caller's.
    CAccessibleElement(HWND window, Describe describe);

    // Adds a child (the element holds a reference on it and becomes its parent).
    void AddChild(CAccessibleElement* child);
    // Forgets the maker and the children; every later call fails. The children are disconnected
    // too, and the proxies of other processes are let go.
    void Disconnect();

    HWND Window() const { return window_; }

    // IDispatch: no type information; readers use the IAccessible members.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // IOleWindow: the window the element stands for (WindowFromAccessibleObject).
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    // IAccessible
    STDMETHODIMP get_accParent(IDispatch** parent) override;
    STDMETHODIMP get_accChildCount(LONG* count) override;
    STDMETHODIMP get_accChild(VARIANT child, IDispatch** result) override;
    STDMETHODIMP get_accName(VARIANT child, BSTR* name) override;
    STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override;
    STDMETHODIMP get_accDescription(VARIANT child, BSTR* description) override;
    STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override;
    STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override;
    STDMETHODIMP get_accHelp(VARIANT child, BSTR* help) override;
    STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override;
    STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override;
    STDMETHODIMP get_accFocus(VARIANT* focus) override;
    STDMETHODIMP get_accSelection(VARIANT* selection) override;
    STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* action) override;
    STDMETHODIMP accSelect(LONG flags, VARIANT child) override;
    STDMETHODIMP accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                             VARIANT child) override;
    STDMETHODIMP accNavigate(LONG direction, VARIANT start, VARIANT* end) override;
    STDMETHODIMP accHitTest(LONG x, LONG y, VARIANT* child) override;
    STDMETHODIMP accDoDefaultAction(VARIANT child) override;
    STDMETHODIMP put_accName(VARIANT child, BSTR name) override;
    STDMETHODIMP put_accValue(VARIANT child, BSTR value) override;

private:
    ~CAccessibleElement() override;

    // The element a VARIANT names: this one for CHILDID_SELF, child N for N; null otherwise.
    CAccessibleElement* Resolve(const VARIANT& child);
    LONG State();
    // Child n (1-based) as a VARIANT of IDispatch, or VT_EMPTY.
    void ChildVariant(size_t n, VARIANT* out);

    static const framework::InterfaceEntry kInterfaces[];

    HWND window_;
    Describe describe_;
    bool connected_ = true;
    CAccessibleElement* parent_ = nullptr; // not held: the parent holds its children
    std::vector<CAccessibleElement*> children_;
};
