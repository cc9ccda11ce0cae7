/*
 * Creates a child window of the system's STATIC class and passes each WM_DRAWITEM reflected by the
 * parent through the message table to the virtual DrawItem.
 */
#include "framework/Static.h"

bool CStatic::Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    HWND parentHwnd = parent ? parent->GetSafeHwnd() : nullptr;
    return CreateEx(0, L"STATIC", text, style | WS_CHILD, rect, parentHwnd, id);
}

BEGIN_MESSAGE_TABLE(CStatic, CWnd)
    ON_MESSAGE(WM_REFLECT_BASE + WM_DRAWITEM, OnReflectedDrawItem)
END_MESSAGE_TABLE()

LRESULT CStatic::OnReflectedDrawItem(WPARAM, LPARAM lParam) {
    DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
}
