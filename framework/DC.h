// Device contexts. CDC owns a DC it created or was given with Attach and deletes it with itself;
// CPaintDC and CClientDC borrow the DC of a window for one scope and give it back.
//
// Like the class library's DC, a CDC carries two handles: the output DC, which drawing goes to,
// and the attribute DC, which questions about mapping and colours are asked of. They are the same
// DC except when a caller sets them apart (a print preview, say).
#pragma once

#include <windows.h>

class CDC {
public:
    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    HDC GetSafeHdc() const { return m_hDC; }
    bool IsPrinting() const { return m_bPrinting; }

    // Takes ownership of dc as both output and attribute DC.
    bool Attach(HDC dc);
    HDC Detach();
    // A memory DC compatible with other (null: the screen), owned by this object.
    bool CreateCompatibleDC(HDC other);
    bool DeleteDC();

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    bool BitBlt(int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                DWORD rop) {
        return ::BitBlt(m_hDC, x, y, width, height, source, sourceX, sourceY, rop) != FALSE;
    }
    bool StretchBlt(int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                            sourceHeight, rop) != FALSE;
    }
    // Fills rect with a solid colour, leaving the DC's background colour as it was.
    void FillSolidRect(const RECT& rect, COLORREF colour);

    HDC m_hDC = nullptr;
    HDC m_hAttribDC = nullptr;
    bool m_bPrinting = false;
};

// The DC of one WM_PAINT: BeginPaint at construction, EndPaint at destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(HWND window);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps = {};

private:
    HWND window_;
};

// The client-area DC of a window for one scope (GetDC, ReleaseDC).
class CClientDC : public CDC {
public:
    explicit CClientDC(HWND window);
    ~CClientDC() override;

private:
    HWND window_;
};

// Selects a GDI object into a DC for one scope and selects the displaced object back at its end.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;
    ~ScopedSelect() {
        if (previous_ && previous_ != HGDI_ERROR) {
            ::SelectObject(dc_, previous_);
        }
    }

    // False when the selection failed (nothing will be restored).
    bool Selected() const { return previous_ != nullptr && previous_ != HGDI_ERROR; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};
