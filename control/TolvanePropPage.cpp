/*
 * Builds the property page from its dialog and caption resources and supplies the class factory,
 * one static object, that registers the page's class and creates its instances.
 */
#include "control/TolvanePropPage.h"

#include "control/TolvaneIds.h"
#include "framework/Module.h"
#include "framework/Registration.h"
#include "res/control_res.h"

CTolvanePropPage::CTolvanePropPageFactory CTolvanePropPage::factory;

CTolvanePropPage::CTolvanePropPage()
    : COlePropertyPage(IDD_PROPPAGE_TOLVANE, IDS_TOLVANE_PPG_CAPTION) {}

CTolvanePropPage::CTolvanePropPageFactory::CTolvanePropPageFactory()
    : COleObjectFactory(tolvane::CLSID_TolvanePropPage, tolvane::kPropPageProgId, false) {}

// Nonzero registers and zero unregisters; either way the helper's own result goes back to the
// caller.
BOOL CTolvanePropPage::CTolvanePropPageFactory::UpdateRegistry(BOOL registering) {
    if (registering) {
        return framework::OleRegisterPropertyPageClass(
            framework::GetResourceModule(), tolvane::CLSID_TolvanePropPage, IDS_TOLVANE_PPG, 0);
    }
    // The page's ProgID is never written, so only its class key goes.
    return framework::OleUnregisterClass(tolvane::CLSID_TolvanePropPage, nullptr);
}

IUnknown* CTolvanePropPage::CTolvanePropPageFactory::CreateObject() {
    return static_cast<IPropertyPage*>(new CTolvanePropPage());
}
