/*
 * Copies a window's client area into tightly packed RGB and writes such pixels as a PNG file.
 * CaptureWindow goes through a 32-bit bitmap in memory, whose bits it can read directly;
 * WritePngFile has EncodePng build the whole file in memory before creating anything on disk.
 */
#include "tools/host/Screenshot.h"

#include "tools/host/PngWriter.h"

namespace tolvane::host {

bool CaptureWindow(HWND window, Pixels& out) {
    if (!IsWindow(window))
        return false;
    // Without RDW_INVALIDATE this paints what is already marked dirty and forces no extra redraw,
    // so the picture shows the window's own state.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0)
        return false;

    HDC source = GetDC(window);
    if (!source)
        return false;
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap =
        memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY | CAPTUREBLT) != 0;
        // GDI may batch its drawing; the flush makes sure the copy has reached the bitmap before
        // its memory is read directly.
        GdiFlush();
        // Output is filled in after a successful copy, so a failure leaves out unchanged.
        if (ok) {
            out.width = width;
            out.height = height;
            out.rgb.resize(static_cast<size_t>(width) * height * 3);
            const auto* p = static_cast<const uint8_t*>(bits);
            uint8_t* q = out.rgb.data();
            // At 32 bits a pixel the rows need no padding, so the whole picture can be walked as
            // one run, swapping blue-first pixels to red-first.
            for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n;
                 ++i, p += 4, q += 3) {
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        }
        // The bitmap has to leave the device context before it can be deleted.
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(window, source);
    return ok;
}

bool WritePngFile(const std::wstring& path, const Pixels& pixels, DWORD* error) {
    std::vector<uint8_t> png =
        EncodePng(static_cast<uint32_t>(pixels.width), static_cast<uint32_t>(pixels.height),
                  pixels.rgb.data(), static_cast<size_t>(pixels.width) * 3);
    if (png.empty()) {
        if (error)
            *error = ERROR_INVALID_DATA;
        return false;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return false;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    // Read before CloseHandle, which may replace the thread's last error.
    DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok || written != png.size()) {
        // A short write can succeed as a call and set no error, so it gets a code of its own.
        if (error)
            *error = ok ? ERROR_WRITE_FAULT : code;
        return false;
    }
    return true;
}

} // namespace tolvane::host
