/*
 * Paints a static control itself: background first, then its text broken into lines, on an
 * off-screen surface. PreSubclassWindow turns the control owner-drawn and takes over its style,
 * font and text; from then on the setters and message handlers update the members and DrawItem
 * reads them at each paint. Text travels both ways, since SetLabelText writes the window text and
 * OnSetText reads it back. GDI objects must be out of a device context before they are replaced,
 * which governs the order of the steps for the font and the bitmap.
 */
#include "widgets/StyledLabel.h"

#include <shellapi.h>

#include <cwchar>
#include <vector>

#include "framework/Module.h"
#include "widgets/MemDC.h"

namespace {

// The low five bits of a static control's style hold one type number, not separate flags, so the
// whole field is cleared before the owner-draw type goes in.
constexpr DWORD kStaticTypeMask = 0x1F;
constexpr DWORD kOwnerDraw = 0x0D;

// True when name ends in ".bmp", in any case.
bool HasBitmapExtension(const wchar_t* name) {
    // Only the last dot counts: "a.bmp.txt" is refused, and so is a name without a dot.
    const wchar_t* dot = std::wcsrchr(name, L'.');
    return dot && ::lstrcmpiW(dot, L".bmp") == 0;
}

} // namespace

// Takes text by value because it cuts each finished line off the front. n is the length of the
// front piece being tried, and goes back to 1 after every cut.
std::vector<std::wstring> BreakLabelText(HDC dc, std::wstring text, LONG width) {
    auto fits = [&](size_t length) {
        SIZE size = {0, 0};
        ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(length), &size);
        return size.cx <= width;
    };
    auto isBreak = [](wchar_t c) { return c == L'\r' || c == L'\n'; };

    std::vector<std::wstring> lines;
    size_t n = 1;
    while (n <= text.size()) {
        const wchar_t last = text[n - 1];
        // Two different break characters make a pair, so CR LF CR LF ends two lines, the second
        // empty, while CR CR is no pair.
        if (n >= 2 && isBreak(last) && isBreak(text[n - 2]) && last != text[n - 2]) {
            // A CR LF or LF CR pair ends the line and is not drawn.
            lines.push_back(text.substr(0, n - 2));
            text.erase(0, n);
            n = 1;
        } else if (fits(n)) {
            ++n;
        } else if (n == 1) {
            // Not even the first character fits: it goes on a line of its own, so the breaking
            // always moves on.
            lines.push_back(text.substr(0, 1));
            text.erase(0, 1);
        } else {
            const std::wstring fitted = text.substr(0, n - 1);
            const size_t space = fitted.rfind(L' ');
            // If "one t" fits and "one tw" does not, "one" becomes the line, the space is dropped
            // and "two" starts the next. When the fitted part already ends in a space, the cut
            // falls between words and the part is kept whole.
            if (space != std::wstring::npos && fitted.back() != L' ') {
                lines.push_back(fitted.substr(0, space));
                text.erase(0, space + 1);
            } else {
                lines.push_back(fitted);
                text.erase(0, n - 1);
            }
            n = 1;
        }
    }
    // What remains fits on one line. Empty text gives no lines, and a closing pair adds no blank
    // line after it.
    if (!text.empty()) {
        lines.push_back(text);
    }
    return lines;
}

BEGIN_MESSAGE_TABLE(CxStatic, CStatic)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
    ON_MESSAGE(WM_SETTEXT, OnSetText)
    ON_MESSAGE(WM_SETFONT, OnSetFont)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
END_MESSAGE_TABLE()

CxStatic::CxStatic()
    : textColour_(::GetSysColor(COLOR_WINDOWTEXT)),
      backgroundColour_(::GetSysColor(COLOR_BTNFACE)) {
    // Made once from the colour read above; only the system colour mode follows later changes of
    // the system's colours.
    backgroundBrush_.CreateSolidBrush(backgroundColour_);
}

CxStatic::~CxStatic() {
    // Done here, while the members that the message handlers use still exist.
    DestroyWindow();
}

void CxStatic::PreSubclassWindow() {
    // Must be read before the change below: SS_CENTER and SS_RIGHT lie in the type field that
    // owner-draw overwrites, and DrawLabelText still needs them.
    savedStyle_ = GetStyle();
    ModifyStyle(kStaticTypeMask, kOwnerDraw);

    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    if (!font) {
        font = ::GetStockObject(DEFAULT_GUI_FONT);
    }
    if (!font) {
        font = ::GetStockObject(ANSI_VAR_FONT);
    }
    LOGFONTW description;
    if (font && ::GetObjectW(font, sizeof(description), &description)) {
        // The label builds a font of its own from the description, so replacing it later never
        // deletes the control's font or a stock font.
        font_.CreateFontIndirect(description);
    }

    const int length = ::GetWindowTextLengthW(m_hWnd);
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(m_hWnd, text.data(), length + 1);
    text_ = text.data();

    ::DragAcceptFiles(m_hWnd, TRUE);
    Invalidate();
}

void CxStatic::SetLabelText(const wchar_t* text) {
    const wchar_t* given = text ? text : L"";
    // The same text draws the same pixels: nothing to do (the time label is given its text with
    // every frame shown).
    if (text_ == given) {
        return;
    }
    text_ = given;
    // Setting the window text comes back through OnSetText, which assigns text_ during the call.
    // The copy keeps the string being passed alive meanwhile.
    if (m_hWnd) {
        // The window text too, so accessibility tools and the container read what is drawn; the
        // static control repaints itself for a new text.
        const std::wstring copy = text_;
        ::SetWindowTextW(m_hWnd, copy.c_str());
    }
}

void CxStatic::ReplaceFont(const LOGFONTW& description) {
    // Relies on DrawItem having taken the font out of its surface after each paint, as a font must
    // not be deleted while selected.
    font_.DeleteObject();
    font_.CreateFontIndirect(description);
}

void CxStatic::SetLabelFont(const wchar_t* faceName, int32_t height, int32_t weight) {
    LOGFONTW description = {};
    description.lfHeight = height;
    description.lfWeight = weight;
    if (faceName) {
        ::lstrcpynW(description.lfFaceName, faceName, LF_FACESIZE);
    }
    ReplaceFont(description);
    Invalidate();
}

void CxStatic::SetLabelTextColor(COLORREF colour) {
    textColour_ = colour;
    Invalidate();
}

void CxStatic::UseSystemColours(bool on) {
    systemColours_ = on;
    Invalidate();
}

void CxStatic::SetLabelBitmap(HBITMAP bitmap) {
    // The bitmap is still selected in this DC after the first paint. The displaced one goes back
    // in and the DC is dropped before the bitmap changes; DrawLabelBitmap sets up a new DC when
    // next needed.
    if (bitmapSource_.m_hDC) {
        bitmapSource_.SelectObject(sourceDisplaced_);
        bitmapSource_.DeleteDC();
    }
    bitmap_.Attach(bitmap);
    bitmapMode_ = bitmap != nullptr;
    bitmapSize_ = {};
    bitmap_.GetBitmap(&bitmapSize_);
    Invalidate();
}

void CxStatic::LoadLabelBitmap(UINT resourceId) {
    // Loaded without LR_SHARED, so the handle can be handed over to SetLabelBitmap, which takes
    // ownership.
    HANDLE image = ::LoadImageW(framework::GetResourceModule(), MAKEINTRESOURCEW(resourceId),
                                IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
    if (image) {
        SetLabelBitmap(static_cast<HBITMAP>(image));
    }
}

void CxStatic::LoadLabelBitmapFile(const wchar_t* path) {
    if (!path) {
        return;
    }
    HANDLE image =
        ::LoadImageW(framework::GetResourceModule(), path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (image) {
        SetLabelBitmap(static_cast<HBITMAP>(image));
    }
}

LRESULT CxStatic::OnEraseBkgnd(WPARAM, LPARAM) {
    return 0; // DrawItem covers the whole area
}

LRESULT CxStatic::OnSetText(WPARAM, LPARAM) {
    // The default handling comes first so that the text read back below is the new one, whoever
    // sent the message.
    LRESULT result = Default();
    const int length = ::GetWindowTextLengthW(m_hWnd);
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(m_hWnd, text.data(), length + 1);
    text_ = text.data();
    return result;
}

LRESULT CxStatic::OnSetFont(WPARAM wParam, LPARAM) {
    LRESULT result = Default();
    LOGFONTW description;
    // Only a handle that yields a complete LOGFONTW replaces the font; a null or other handle
    // leaves the present one. The sender's font is copied, not kept.
    if (wParam && ::GetObjectW(reinterpret_cast<HGDIOBJ>(wParam), sizeof(description),
                               &description) == sizeof(description)) {
        ReplaceFont(description);
    }
    Invalidate();
    return result;
}

LRESULT CxStatic::OnSize(WPARAM, LPARAM) {
    LRESULT result = Default();
    // The line breaks depend on the width, so the whole label is drawn again.
    Invalidate();
    return result;
}

LRESULT CxStatic::OnDropFiles(WPARAM wParam, LPARAM) {
    HDROP drop = reinterpret_cast<HDROP>(wParam);
    // Index 0xFFFFFFFF asks for the number of files. A drop of several is ignored, but DragFinish
    // still frees its memory.
    if (::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        wchar_t name[MAX_PATH] = {};
        if (::DragQueryFileW(drop, 0, name, MAX_PATH) && HasBitmapExtension(name)) {
            LoadLabelBitmapFile(name);
        }
    }
    ::DragFinish(drop);
    return 0;
}

void CxStatic::DrawItem(const DRAWITEMSTRUCT& item) {
    CDC target;
    target.m_hDC = item.hDC;
    target.m_hAttribDC = item.hDC;
    const RECT rect = item.rcItem;
    ::SetBkColor(item.hDC, backgroundColour_);
    {
        // The enclosing block ends the surface's life while target still holds the DC.
        CMemDC surface(&target, &rect, false, &surface_);
        // System colours win over the bitmap, and the bitmap over the plain brush.
        if (systemColours_) {
            ::FillRect(surface.m_hDC, &rect, ::GetSysColorBrush(COLOR_WINDOW));
        } else if (bitmapMode_) {
            DrawLabelBitmap(surface);
        } else {
            ::FillRect(surface.m_hDC, &rect, backgroundBrush_.GetSafeHandle());
        }
        // Selected before the text is laid out, because the line breaks are measured with it. With
        // no font of its own, the label uses whatever the surface has.
        HGDIOBJ previousFont =
            font_.IsNull() ? nullptr : surface.SelectObject(font_.GetSafeHandle());
        COLORREF previousColour = ::SetTextColor(
            surface.m_hDC, systemColours_ ? ::GetSysColor(COLOR_WINDOWTEXT) : textColour_);
        DrawLabelText(surface, rect, text_);
        ::SetTextColor(surface.m_hDC, previousColour);
        if (previousFont) {
            surface.SelectObject(previousFont);
        }
    }
    // The DC belongs to the system's paint.
    target.Detach();
}

void CxStatic::DrawLabelBitmap(CMemDC& surface) {
    // Set up at the first paint that needs it and kept for later ones. sourceDisplaced_ remembers
    // what SetLabelBitmap has to select back.
    if (!bitmapSource_.m_hDC) {
        if (!bitmapSource_.CreateCompatibleDC(surface.m_hDC)) {
            return;
        }
        sourceDisplaced_ = bitmapSource_.SelectObject(bitmap_.GetSafeHandle());
    }
    RECT client;
    GetClientRect(&client);
    // The bitmap's last column and row are left out.
    surface.StretchBlt(client.left, client.top, client.right - client.left,
                       client.bottom - client.top, bitmapSource_.m_hDC, 0, 0,
                       bitmapSize_.bmWidth - 1, bitmapSize_.bmHeight - 1, SRCCOPY);
}

void CxStatic::DrawLabelText(CMemDC& surface, const RECT& rect, const std::wstring& text) {
    UINT format = 0;
    // Uses the style saved before the control became owner-drawn. The alignment applies to each
    // line separately, as each gets its own DrawTextW call.
    if (savedStyle_ & SS_RIGHT) {
        format |= DT_RIGHT;
    }
    if (savedStyle_ & SS_CENTER) {
        format |= DT_CENTER;
    }
    if (savedStyle_ & SS_NOPREFIX) {
        format |= DT_NOPREFIX;
    }
    if (text.find(L'\t') != std::wstring::npos) {
        format |= DT_EXPANDTABS;
    }

    const std::vector<std::wstring> lines =
        BreakLabelText(surface.m_hDC, text, rect.right - rect.left);
    if (lines.empty()) {
        return;
    }

    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(surface.m_hDC, &metrics);
    const LONG lineHeight = metrics.tmHeight;
    LONG top = rect.top;
    if (savedStyle_ & SS_CENTERIMAGE) {
        // Lines that do not fit overflow equally above and below.
        top = (rect.bottom - rect.top - static_cast<LONG>(lines.size()) * lineHeight) / 2;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        RECT lineRect = {rect.left, top + static_cast<LONG>(i) * lineHeight, rect.right,
                         rect.bottom};
        ::DrawTextW(surface.m_hDC, lines[i].data(), static_cast<int>(lines[i].size()), &lineRect,
                    format);
    }
}
