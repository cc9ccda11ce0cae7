// CStatic: a child window of the system's "STATIC" class, taken over by its CWnd as soon as it
// exists. The parent reflects WM_DRAWITEM to it (see CWnd), so an owner-drawn static draws itself.
#pragma once

#include "framework/Wnd.h"

class CStatic : public CWnd {
public:
    // Creates the control as a child of parent. False on failure.
    bool Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0);

protected:
    // Draws an owner-drawn control; called for the WM_DRAWITEM that the parent reflects.
    virtual void DrawItem(const DRAWITEMSTRUCT& item) {}

    LRESULT OnReflectedDrawItem(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_TABLE(CStatic)
};
