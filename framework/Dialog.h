// CDialog: a modeless dialog made from a dialog template in the resource module (framework/
// Module.h), typically a child of another window.
//
// The dialog window is taken over the moment it exists, so its message table sees every message
// from WM_NCCREATE and WM_CREATE on; the dialog manager's own processing (DefDlgProcW) is the
// default for whatever the table does not handle. WM_INITDIALOG calls OnInitDialog.
#pragma once

#include "framework/Wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId) : templateId_(templateId) {}

    // Creates the dialog from its template as a child (or owned window) of parent. False when
    // the template is missing or the window cannot be made; the window may also refuse itself
    // (WM_CREATE returning -1, or OnInitDialog destroying it).
    bool Create(HWND parent);
    // The same from a template in memory (DLGTEMPLATE or DLGTEMPLATEEX) instead of the resource.
    bool CreateIndirect(const void* dialogTemplate, HWND parent);

    UINT GetTemplateId() const { return templateId_; }

protected:
    // Called once the dialog and its template's controls exist, before it is shown. The result
    // is the answer to WM_INITDIALOG: true lets the dialog manager give the focus to the first
    // control that takes it.
    virtual bool OnInitDialog() { return true; }

private:
    // Creates the dialog from `dialogTemplate` (null: the template resource) with the window
    // taken over as it is made.
    bool CreateFrom(const void* dialogTemplate, HWND parent);
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);

    UINT templateId_;
};
