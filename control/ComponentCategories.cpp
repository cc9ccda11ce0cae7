#include "control/ComponentCategories.h"

#include <cwchar>

#include "framework/ComPtr.h"

namespace tolvane {

// {7DD95801-9882-11CF-9FA9-00AA006C42C4}
const CATID kCatidSafeForScripting = {0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
// {7DD95802-9882-11CF-9FA9-00AA006C42C4}
const CATID kCatidSafeForInitializing = {0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

namespace {

HRESULT CreateCategoryRegister(framework::ComPtr<ICatRegister>& reg) {
    return CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                            reg.Out());
}

} // namespace

HRESULT RegisterComponentCategory(REFCATID category, const wchar_t* description) {
    framework::ComPtr<ICatRegister> reg;
    HRESULT hr = CreateCategoryRegister(reg);
    if (FAILED(hr)) {
        return hr;
    }
    CATEGORYINFO info = {};
    info.catid = category;
    info.lcid = 0x409;
    const size_t room = sizeof(info.szDescription) / sizeof(info.szDescription[0]) - 1; // 127
    std::wcsncpy(info.szDescription, description, room);
    info.szDescription[room] = L'\0';
    return reg->RegisterCategories(1, &info);
}

HRESULT AddClassToCategory(REFCLSID clsid, REFCATID category) {
    framework::ComPtr<ICatRegister> reg;
    HRESULT hr = CreateCategoryRegister(reg);
    if (FAILED(hr)) {
        return hr;
    }
    CATID ids[1] = {category};
    return reg->RegisterClassImplCategories(clsid, 1, ids);
}

HRESULT RemoveClassFromCategory(REFCLSID clsid, REFCATID category) {
    framework::ComPtr<ICatRegister> reg;
    HRESULT hr = CreateCategoryRegister(reg);
    if (FAILED(hr)) {
        return hr;
    }
    CATID ids[1] = {category};
    return reg->UnRegisterClassImplCategories(clsid, 1, ids);
}

} // namespace tolvane
