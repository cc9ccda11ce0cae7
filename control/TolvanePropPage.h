// The control's one property page: dialog 200 captioned "General". It binds no property.
#pragma once

#include "framework/ObjectFactory.h"
#include "framework/PropertyPage.h"

class CTolvanePropPage : public framework::COlePropertyPage {
public:
    CTolvanePropPage();

    class CTolvanePropPageFactory : public framework::COleObjectFactory {
    public:
        CTolvanePropPageFactory();
        BOOL UpdateRegistry(BOOL registering) override;

    protected:
        IUnknown* CreateObject() override;
    };
    static CTolvanePropPageFactory factory;
};
