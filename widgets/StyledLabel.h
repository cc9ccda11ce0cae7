// CxStatic: an owner-drawn static control that paints a stretched background bitmap (or a plain
// background colour) and, over it, its text broken into lines that fit its width, in its own
// font and colour. Every paint is composed off screen. A single ".bmp" file dropped on the label
// from the shell becomes its background.
#pragma once

#include <string>

#include "framework/GdiObject.h"
#include "framework/Static.h"
#include "widgets/MemDC.h"

#include <vector>

// Breaks text into the lines that the label draws in a rectangle width pixels wide, measured with
// the font selected into dc: a CR LF or LF CR pair ends a line; a line that grows too wide breaks
// after its last space, or, with no space to break at, after its last character that fits. A
// character that alone is wider than the label gets a line of its own.
std::vector<std::wstring> BreakLabelText(HDC dc, std::wstring text, LONG width);

class CxStatic : public CStatic {
public:
    CxStatic();
    ~CxStatic() override;

    // A null text counts as empty. It becomes the window's text as well (WM_GETTEXT).
    void SetLabelText(const wchar_t* text);
    // Face names longer than a LOGFONT holds (31 characters) are cut to 31 characters.
    void SetLabelFont(const wchar_t* faceName, int32_t height, int32_t weight);
    void SetLabelTextColor(COLORREF colour);
    // Takes ownership of bitmap; null drops the background bitmap.
    void SetLabelBitmap(HBITMAP bitmap);
    // Loads a bitmap resource of the resource module; the label is unchanged when that fails.
    void LoadLabelBitmap(UINT resourceId);
    // Loads a bitmap file; the label is unchanged when that fails.
    void LoadLabelBitmapFile(const wchar_t* path);

    // High contrast: the window colour behind the text and the window text colour for it instead
    // of the bitmap and the label's colours, read at every paint so a change of the system's
    // colours shows at the next one.
    void UseSystemColours(bool on);

    const std::wstring& GetLabelText() const { return text_; }

protected:
    void PreSubclassWindow() override;
    void DrawItem(const DRAWITEMSTRUCT& item) override;

    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_TABLE(CxStatic)

private:
    void DrawLabelBitmap(CMemDC& surface);
    void DrawLabelText(CMemDC& surface, const RECT& rect, const std::wstring& text);
    void ReplaceFont(const LOGFONTW& description);

    std::wstring text_;
    COLORREF textColour_;
    COLORREF backgroundColour_;
    CBrush backgroundBrush_;
    DWORD savedStyle_ = 0;
    bool bitmapMode_ = false;
    bool systemColours_ = false;
    CBitmap bitmap_;
    BITMAP bitmapSize_ = {};
    CFont font_;
    // Kept between paints (the time label repaints at every second shown); the bitmap's DC has
    // bitmap_ selected, and is dropped before bitmap_ changes.
    CMemSurface surface_;
    CDC bitmapSource_;
    HGDIOBJ sourceDisplaced_ = nullptr;
};
