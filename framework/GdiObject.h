// Owners of one GDI object each. The object is deleted with its owner, or earlier by
// DeleteObject; Attach and Detach hand ownership in and out.
#pragma once

#include <windows.h>

class CGdiObject {
public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject() { DeleteObject(); }

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    bool IsNull() const { return m_hObject == nullptr; }

    // Deletes the object held, if any. False when there was none or GDI refused.
    bool DeleteObject();
    // Takes ownership of object, deleting the one held before.
    void Attach(HGDIOBJ object);
    // Gives up ownership without deleting.
    HGDIOBJ Detach();

protected:
    HGDIOBJ m_hObject = nullptr;
};

class CBitmap : public CGdiObject {
public:
    HBITMAP GetSafeHandle() const { return static_cast<HBITMAP>(m_hObject); }

    // Loads a bitmap resource of the resource module (LoadBitmapW). False when it is missing.
    bool LoadBitmap(UINT resourceId);
    bool CreateCompatibleBitmap(HDC dc, int width, int height);
    // The bitmap's description (GetObjectW). False when there is no bitmap.
    bool GetBitmap(BITMAP* description) const;
};

class CBrush : public CGdiObject {
public:
    HBRUSH GetSafeHandle() const { return static_cast<HBRUSH>(m_hObject); }
    bool CreateSolidBrush(COLORREF colour);
};

class CFont : public CGdiObject {
public:
    HFONT GetSafeHandle() const { return static_cast<HFONT>(m_hObject); }
    bool CreateFontIndirect(const LOGFONTW& description);
};
