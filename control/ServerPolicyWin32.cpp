// The server policy as the page and the machine give it: the page's URL from the client site,
// the administrator's list from HKLM\Software\Policies\Tolvane, value AllowedServers.
#include "control/ServerPolicyWin32.h"

#include <exdisp.h>
#include <servprov.h>
#include <shlguid.h>

#include "framework/Owners.h"

namespace tolvane {

namespace {

const wchar_t kPolicyKey[] = L"Software\\Policies\\Tolvane";
const wchar_t kAllowedServersValue[] = L"AllowedServers";
constexpr DWORD kLongestPolicyValue = 65536; // bytes; a larger value is not read

std::u16string FromWide(const wchar_t* text, size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// The container's moniker, as a browser gives it for the page (a URL moniker), by its display
// name; only if it is there already, so nothing is made or bound on the control's account.
std::u16string UrlFromMoniker(IOleClientSite* site) {
    framework::ComPtr<IMoniker> moniker;
    if (FAILED(site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker)) ||
        !moniker) {
        return std::u16string();
    }
    framework::ComPtr<IBindCtx> context;
    if (FAILED(CreateBindCtx(0, &context))) {
        return std::u16string();
    }
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || !name) {
        return std::u16string();
    }
    std::u16string url = FromWide(name, wcslen(name));
    CoTaskMemFree(name);
    return url;
}

// The document's URL through the site's service provider, as a browser's sites offer the browser.
std::u16string UrlFromBrowser(IOleClientSite* site) {
    framework::ComPtr<IServiceProvider> services;
    if (FAILED(site->QueryInterface(IID_IServiceProvider, services.Out())) || !services) {
        return std::u16string();
    }
    framework::ComPtr<IWebBrowser2> browser;
    if (FAILED(services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.Out())) ||
        !browser) {
        return std::u16string();
    }
    framework::Bstr url;
    if (FAILED(browser->get_LocationURL(url.Out())) || !url) {
        return std::u16string();
    }
    return FromWide(url.get(), url.Length());
}

// The administrator's entries, one a string of the REG_MULTI_SZ value; none when the key or the
// value is missing or of another type. Read from the 64-bit view on 64-bit Windows, so one
// policy holds for the 32-bit and the 64-bit control.
std::vector<std::u16string> ReadListedServers() {
    std::vector<std::u16string> listed;
    framework::RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.Out()) != ERROR_SUCCESS) {
        return listed;
    }
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.get(), kAllowedServersValue, nullptr, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        type != REG_MULTI_SZ || bytes == 0 || bytes > kLongestPolicyValue) {
        return listed;
    }
    std::wstring data(bytes / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key.get(), kAllowedServersValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(&data[0]), &bytes) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ) {
        return listed;
    }
    // The strings run up to an empty one; the value may lack its final terminators.
    data.resize(bytes / sizeof(wchar_t));
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find(L'\0', start);
        if (end == std::wstring::npos) {
            end = data.size();
        }
        if (end == start) {
            break;
        }
        listed.push_back(FromWide(data.data() + start, end - start));
        start = end + 1;
    }
    return listed;
}

} // namespace

std::u16string PageUrl(IOleClientSite* site) {
    if (!site) {
        return std::u16string();
    }
    std::u16string url = UrlFromMoniker(site);
    return url.empty() ? UrlFromBrowser(site) : url;
}

ServerPolicy ReadServerPolicy(IOleClientSite* site) {
    const std::u16string url = PageUrl(site);
    return MakeServerPolicy(url, url.empty() ? std::vector<std::u16string>() : ReadListedServers());
}

} // namespace tolvane
