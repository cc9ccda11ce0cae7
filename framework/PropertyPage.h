// A property page of a control: a child dialog from a template of the module, with its caption
// from a string resource, shown by the system's property frame.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

namespace framework {

class COlePropertyPage : public IPropertyPage {
public:
    COlePropertyPage(UINT dialogId, UINT captionId);
    virtual ~COlePropertyPage();
    COlePropertyPage(const COlePropertyPage&) = delete;
    COlePropertyPage& operator=(const COlePropertyPage&) = delete;

    HWND GetSafeHwnd() const { return hwnd_; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** result) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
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

protected:
    // Messages of the page's dialog; the default handles none (FALSE).
    virtual INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static INT_PTR CALLBACK PageDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool MeasureTemplate(SIZE& size) const;
    void ReleaseObjects();

    UINT dialogId_;
    UINT captionId_;
    LONG refs_ = 1;
    HWND hwnd_ = nullptr;
    IPropertyPageSite* site_ = nullptr;
    std::vector<IUnknown*> objects_;
};

} // namespace framework
