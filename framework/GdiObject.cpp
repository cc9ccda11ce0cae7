/*
 * Makes and deletes GDI objects through the one handle the base class holds. Each creator asks GDI
 * first and calls Attach only with a handle it received, so a failed call leaves the earlier
 * object in place. Attach in turn frees that earlier object through DeleteObject.
 */
#include "framework/GdiObject.h"

#include "framework/Module.h"

bool CGdiObject::DeleteObject() {
    if (!m_hObject) {
        return false;
    }
    HGDIOBJ object = m_hObject;
    // Cleared before GDI is asked, so the handle is dropped even when GDI refuses, and a second
    // call returns false.
    m_hObject = nullptr;
    return ::DeleteObject(object) != FALSE;
}

void CGdiObject::Attach(HGDIOBJ object) {
    // Attaching the handle already held must not delete it.
    if (object != m_hObject) {
        DeleteObject();
        m_hObject = object;
    }
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

bool CBitmap::LoadBitmap(UINT resourceId) {
    HBITMAP bitmap = ::LoadBitmapW(framework::GetResourceModule(), MAKEINTRESOURCEW(resourceId));
    if (!bitmap) {
        return false;
    }
    Attach(bitmap);
    return true;
}

bool CBitmap::CreateCompatibleBitmap(HDC dc, int width, int height) {
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, width, height);
    if (!bitmap) {
        return false;
    }
    Attach(bitmap);
    return true;
}

bool CBitmap::GetBitmap(BITMAP* description) const {
    return m_hObject && ::GetObjectW(m_hObject, sizeof(BITMAP), description) != 0;
}

bool CBrush::CreateSolidBrush(COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    if (!brush) {
        return false;
    }
    Attach(brush);
    return true;
}

bool CFont::CreateFontIndirect(const LOGFONTW& description) {
    HFONT font = ::CreateFontIndirectW(&description);
    if (!font) {
        return false;
    }
    Attach(font);
    return true;
}
