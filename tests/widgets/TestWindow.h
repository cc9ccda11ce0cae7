// A real top-level window for widget tests: the parent of the widget under test, recording the
// messages that the widget posts to it, with helpers to pump messages and read pixels back.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/Wnd.h"
#include "widgets/BitmapSlider.h"

namespace tolvane::test {

struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class TestParentWindow : public CWnd {
public:
    // Creates a visible, top-level window whose client area is width by height.
    bool Create(int width, int height) {
        RECT rect = {0, 0, width, height};
        ::AdjustWindowRectEx(&rect, WS_POPUP | WS_VISIBLE, FALSE, 0);
        RECT place = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
        if (!CreateEx(0, nullptr, L"widget test", WS_POPUP | WS_CLIPCHILDREN, place, nullptr, 0)) {
            return false;
        }
        // Shown without taking the activation from other programs' windows: an activation
        // change waits for every window it concerns, busy ones of other test programs too.
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
        return true;
    }

    // Messages at or above WM_USER that reached the window, in order, but for the slider's
    // questions about keys: those are kept apart, and answered with takeKeys.
    std::vector<PostedMessage> received;
    std::vector<WPARAM> keysAsked;
    bool takeKeys = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SLIDER_KEY) {
            keysAsked.push_back(wParam);
            return takeKeys ? 1 : 0;
        }
        if (message >= WM_USER && message < 0x8000) {
            received.push_back({message, wParam, lParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// One parent window for all the tests of a program: creating and destroying a top-level window
// costs Wine about two seconds. Children of one test are destroyed before the next test starts.
inline TestParentWindow& SharedParent() {
    static TestParentWindow* parent = [] {
        auto* window = new TestParentWindow;
        window->Create(700, 560);
        return window;
    }();
    parent->received.clear();
    parent->keysAsked.clear();
    parent->takeKeys = false;
    return *parent;
}

// Dispatches every message waiting for this thread, except mouse input from the system: the
// tests send their own mouse messages, while the real pointer, shared by every program on the
// display, may report moves to a window that holds the capture whenever other windows come and go.
inline void PumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// The colour a client pixel of window has on screen now, without painting or pumping first.
inline COLORREF ScreenPixel(HWND window, int x, int y) {
    HDC dc = ::GetDC(window);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return colour;
}

// Puts a colour on a client pixel of window behind its back, as a stale paint would leave it.
inline void MarkScreenPixel(HWND window, int x, int y, COLORREF colour) {
    HDC dc = ::GetDC(window);
    ::SetPixel(dc, x, y, colour);
    ::ReleaseDC(window, dc);
}

// True when part of window waits for a paint message.
inline bool AwaitsPaint(HWND window) {
    RECT update;
    return ::GetUpdateRect(window, &update, FALSE) != FALSE;
}

// Paints whatever is invalid now and returns the colour of a client pixel of window.
inline COLORREF PixelAt(HWND window, int x, int y) {
    ::UpdateWindow(window);
    PumpMessages();
    HDC dc = ::GetDC(window);
    COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return colour;
}

// A 32-bit top-down DIB section; *bits receives its pixels, 0x00RRGGBB, row by row.
inline HBITMAP MakeTopDownDib(int width, int height, DWORD** bits) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    *bits = static_cast<DWORD*>(memory);
    return bitmap;
}

// Paints, then reads a whole width by height block of the client area: row by row, top to bottom.
inline std::vector<COLORREF> PixelsOf(HWND window, int width, int height) {
    ::UpdateWindow(window);
    PumpMessages();
    std::vector<COLORREF> pixels;
    DWORD* bits = nullptr;
    HBITMAP copy = MakeTopDownDib(width, height, &bits);
    if (!copy) {
        return pixels;
    }
    HDC dc = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory, copy);
    ::BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    ::GdiFlush();
    const DWORD* p = bits;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int i = 0; i < width * height; ++i) {
        pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
    }
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(window, dc);
    ::DeleteObject(copy);
    return pixels;
}

// A 32-bit DIB section of width by height filled by colourAt(x, y).
template <class ColourAt> HBITMAP MakeBitmap(int width, int height, ColourAt colourAt) {
    DWORD* pixels = nullptr;
    HBITMAP bitmap = MakeTopDownDib(width, height, &pixels);
    if (!bitmap) {
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            COLORREF c = colourAt(x, y);
            pixels[y * width + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    }
    ::GdiFlush();
    return bitmap;
}

} // namespace tolvane::test
