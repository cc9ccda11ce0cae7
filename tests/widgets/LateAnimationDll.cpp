// A DLL that starts an animation and lets go of it while its thread is held up, as a control
// does whose view gave up waiting: the animation test unloads this DLL while the thread runs.
#include <windows.h>

#include "widgets/GifAnimation.h"

namespace {
std::shared_ptr<GifAnimation> running;
}

extern "C" __declspec(dllexport) bool StartAnimation(IPicture* picture, HWND view) {
    auto frames = std::make_shared<GifFrameList>();
    for (int i = 0; i < 2; ++i) {
        picture->AddRef();
        frames->frames.push_back({framework::ComPtr<IPicture>(picture), 20, 20, 0, 0, true, 5, 0});
    }
    HDC dc = ::GetDC(view);
    std::shared_ptr<PictureSurface> surface = PictureSurface::Create(dc, 20, 20);
    ::ReleaseDC(view, dc);
    running = GifAnimation::Start(frames, surface, view, RGB(0, 0, 0));
    return running != nullptr;
}

// Asks the thread to stop, does not wait for it, and lets go of everything.
extern "C" __declspec(dllexport) void AbandonAnimation() {
    if (running) {
        running->RequestStop();
        running->Join(0);
        running.reset();
    }
}
