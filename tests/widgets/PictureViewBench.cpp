// Cost of showing one frame in the picture view: LoadFromBlock plus Present of a 640 by 480 JPEG
// into a 320 by 240 view, against a bare OleLoadPicture plus Render of the same bytes into a
// surface of the same size, in the same run. Timed with QueryPerformanceCounter; the two are
// measured in alternating rounds so that drift in the machine's speed falls on both alike.
#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/Module.h"
#include "tests/widgets/TestWindow.h"
#include "widgets/PictureView.h"

namespace {

constexpr int kRounds = 20;
constexpr int kFramesPerRound = 25;

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Decodes and renders the frame as the view's work is measured against; false on failure.
bool BareDecodeAndRender(HGLOBAL block, uint32_t size, HDC surface) {
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(block, FALSE, &stream))) {
        return false;
    }
    IPicture* picture = nullptr;
    HRESULT hr = ::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                  reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(hr)) {
        return false;
    }
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    hr = picture->Render(surface, 0, 0, 320, 240, 0, h, w, -h, nullptr);
    picture->Release();
    return SUCCEEDED(hr);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    return sum / static_cast<double>(v.size());
}

} // namespace

int main() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE module = framework::GetResourceModule();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1001), MAKEINTRESOURCEW(10));
    if (!found) {
        std::printf("the test frame is missing\n");
        return 1;
    }
    const DWORD size = ::SizeofResource(module, found);
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(::GlobalLock(block), ::LockResource(::LoadResource(module, found)), size);
    ::GlobalUnlock(block);

    tolvane::test::TestParentWindow parent;
    if (!parent.Create(336, 275)) {
        std::printf("no window\n");
        return 1;
    }
    CPictureEx view;
    RECT rect = {8, 0, 328, 240};
    view.Create(L"", WS_CHILD | WS_VISIBLE | SS_SIMPLE, rect, &parent);
    view.SetDisplaySize(320, 240);

    HDC screen = ::GetDC(view.m_hWnd);
    HDC surface = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 320, 240);
    HGDIOBJ old = ::SelectObject(surface, bitmap);
    ::ReleaseDC(view.m_hWnd, screen);

    // Warm both paths up (decoder libraries, caches).
    for (int i = 0; i < 5; ++i) {
        if (!view.LoadFromBlock(block, size) || !view.Present() ||
            !BareDecodeAndRender(block, size, surface)) {
            std::printf("decoding the test frame failed\n");
            return 1;
        }
        tolvane::test::PumpMessages();
    }

    std::vector<double> viewTimes;
    std::vector<double> bareTimes;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kFramesPerRound; ++i) {
            const double start = Now();
            view.LoadFromBlock(block, size);
            view.Present();
            viewTimes.push_back(Now() - start);
            tolvane::test::PumpMessages(); // the paint is not part of the figure
        }
        for (int i = 0; i < kFramesPerRound; ++i) {
            const double start = Now();
            BareDecodeAndRender(block, size, surface);
            bareTimes.push_back(Now() - start);
            tolvane::test::PumpMessages();
        }
    }

    const double viewMedian = Median(viewTimes);
    const double bareMedian = Median(bareTimes);
    std::printf("frame: 640x480 JPEG, %lu bytes, into a 320x240 view; %d frames each\n",
                static_cast<unsigned long>(size), kRounds * kFramesPerRound);
    std::printf("bare OleLoadPicture + Render : median %.3f ms, mean %.3f ms per frame\n",
                bareMedian, Mean(bareTimes));
    std::printf("LoadFromBlock + Present      : median %.3f ms, mean %.3f ms per frame\n",
                viewMedian, Mean(viewTimes));
    std::printf("view / bare                  : %.3f (median), %.3f (mean); target at most 1.20\n",
                viewMedian / bareMedian, Mean(viewTimes) / Mean(bareTimes));

    ::SelectObject(surface, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(surface);
    view.ClearPicture();
    ::GlobalFree(block);
    return 0;
}
