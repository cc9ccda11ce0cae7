#include "control/ComponentCategories.h"

#include <cwchar>
#include <string>

#include "framework/Owners.h"

namespace tolvane {

// {7DD95801-9882-11CF-9FA9-00AA006C42C4}
const CATID kCatidSafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
// {7DD95802-9882-11CF-9FA9-00AA006C42C4}
const CATID kCatidSafeForInitializing = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

namespace {

// Creates the categories manager in process, makes one call on it and releases it: the call's
// result, or the creation's failure.
template <class Call> HRESULT WithCategoryRegister(Call call) {
    framework::ComPtr<ICatRegister> reg;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICatRegister, reg.Out());
    return FAILED(hr) ? hr : call(reg.get());
}

bool ClassKeyExists(REFCLSID clsid) {
    wchar_t text[40];
    if (StringFromGUID2(clsid, text, 40) == 0) {
        return true;
    }
    std::wstring key = std::wstring(L"CLSID\\") + text;
    framework::RegKey hkey;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, hkey.Out()) == ERROR_SUCCESS;
}

} // namespace

HRESULT RegisterComponentCategory(REFCATID category, const wchar_t* description) {
    CATEGORYINFO info = {};
    info.catid = category;
    info.lcid = 0x409;
    const size_t room = sizeof(info.szDescription) / sizeof(info.szDescription[0]) - 1; // 127
    std::wcsncpy(info.szDescription, description, room);
    info.szDescription[room] = L'\0';
    return WithCategoryRegister(
        [&](ICatRegister* reg) { return reg->RegisterCategories(1, &info); });
}

HRESULT AddClassToCategory(REFCLSID clsid, REFCATID category) {
    CATID ids[1] = {category};
    return WithCategoryRegister(
        [&](ICatRegister* reg) { return reg->RegisterClassImplCategories(clsid, 1, ids); });
}

HRESULT RemoveClassFromCategory(REFCLSID clsid, REFCATID category) {
    CATID ids[1] = {category};
    const HRESULT hr = WithCategoryRegister(
        [&](ICatRegister* reg) { return reg->UnRegisterClassImplCategories(clsid, 1, ids); });
    // The membership is recorded under the class's own key. Unregistration removes that key
    // first, and the manager then fails for want of the key (Wine answers E_FAIL): with the key
    // gone, the class is in no category any more, which is what was asked.
    if (FAILED(hr) && !ClassKeyExists(clsid)) {
        return S_OK;
    }
    return hr;
}

} // namespace tolvane
