// One ActiveX control in the host window: created by ProgID through the registry, given its
// object parameters through IPropertyBag, activated in place in its own rectangle, scripted by
// member name through IDispatch, deactivated and released (Windows only).
#pragma once

#include <ocidl.h>
#include <ole2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/host/ControlSite.h"
#include "tools/host/EventSink.h"

namespace tolvane::host {

class HostedControl {
public:
    using Params = std::vector<std::pair<std::wstring, std::wstring>>;

    explicit HostedControl(std::wstring progId) : progId_(std::move(progId)) {}
    ~HostedControl() { Destroy(); }
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // Before activation: parameters, ambient background colour, size (0 = from the parameters).
    void AddParam(std::wstring name, std::wstring value);
    void SetBackground(COLORREF colour) { background_ = colour; }
    // The URL of the page the control is on, named through its client site's moniker as a
    // browser names it; empty: no page (a desktop program's container).
    void SetPageUrl(std::wstring url) { pageUrl_ = std::move(url); }
    void SetSize(int width, int height);
    void SetOrigin(POINT origin) { origin_ = origin; }
    // Where the control's events go, one line each ("event NAME ARGS"), from activation on.
    void SetEventPrinter(std::function<void(const std::string&)> print) {
        eventPrinter_ = std::move(print);
    }

    // Creates and activates the control as a child of `container`; a failure leaves nothing.
    HRESULT Activate(HWND container, CInPlaceFrame* frame);
    bool Active() const { return object_ != nullptr; }

    // Deactivates and releases the control; the parameters stay for a later activation.
    void Destroy();

    // Moves and sizes the active control (the container's SetObjectRects and SetExtent).
    HRESULT Resize(int width, int height);
    // The page zoomed as a browser that leaves the scale to its controls zooms it: the control
    // is shown in `percent` % of its size's pixels, its extent stays that of its size. Takes
    // effect at activation or with Place.
    void SetZoom(int percent) { zoom_ = percent > 0 ? percent : 100; }
    // Gives the active control its extent and its rectangle again.
    HRESULT Place();

    // Member by name: DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYGET or DISPATCH_METHOD with at most
    // one argument. `result` receives the result (VT_EMPTY if none).
    HRESULT Invoke(const std::wstring& member, WORD kind, const VARIANT* argument, VARIANT* result,
                   std::wstring* failure);

    HWND Window() const { return window_; }
    IOleInPlaceActiveObject* ActiveObject() const { return activeObject_; }
    // The pixels the control is shown in: its size at the zoom.
    SIZE Size() const;
    // Its size in the page, unzoomed: what its extent says.
    SIZE PageSize() const;
    POINT Origin() const { return origin_; }

private:
    std::wstring progId_;
    Params params_;
    COLORREF background_ = RGB(255, 255, 255);
    std::wstring pageUrl_;
    int width_ = 0, height_ = 0;
    int zoom_ = 100; // percent
    POINT origin_ = {0, 0};

    std::function<void(const std::string&)> eventPrinter_;
    CControlSite* site_ = nullptr;
    CEventSink* events_ = nullptr;
    IOleObject* object_ = nullptr;
    IOleInPlaceObject* inPlace_ = nullptr;
    IOleInPlaceActiveObject* activeObject_ = nullptr;
    IDispatch* dispatch_ = nullptr;
    HWND window_ = nullptr;
};

// A readable text for a failure code of COM, OLE or the dispatch.
std::wstring DescribeResult(HRESULT hr);

} // namespace tolvane::host
