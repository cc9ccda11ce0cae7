// A property page of a control: a child dialog from a template of the module, with its caption
// from a string resource, shown by the system's property frame.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "framework/ComObject.h"
#include "framework/Dialog.h"
#include "framework/Owners.h"

namespace framework {

class COlePropertyPage : public ComObject<IPropertyPage> {
public:
    COlePropertyPage(UINT dialogId, UINT captionId);
    ~COlePropertyPage() override;

    HWND GetSafeHwnd() const { return window_.GetSafeHwnd(); }

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT cmdShow) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg) override;

private:
    static const InterfaceEntry kInterfaces[];

    bool MeasureTemplate(SIZE& size) const;

    UINT dialogId_;
    UINT captionId_;
    CDialog window_; // the page's dialog while the page is active
    ComPtr<IPropertyPageSite> site_;
    std::vector<ComPtr<IUnknown>> objects_;
};

} // namespace framework
