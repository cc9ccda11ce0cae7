// CTolvaneApp: the module's one application object.
#pragma once

#include "framework/OleControlModule.h"

class CTolvaneApp : public framework::COleControlModule {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
};

extern CTolvaneApp theApp;
