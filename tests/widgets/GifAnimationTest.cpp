// The animation thread when it ends late: a frame whose Render blocks keeps the thread past the
// owner's wait; the owner lets go of everything, and the thread must still find its frames and
// surface alive, draw nothing more, and free them itself when it ends.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/widgets/TestWindow.h"
#include "widgets/GifAnimation.h"

namespace tolvane::test {
namespace {

// A picture whose Render waits until the test lets it go. Counts its references and renders.
class BlockingPicture : public IPicture {
public:
    // Both events are manual-reset and start unset. Once entered is set it stays set, and once
    // proceed is set every later Render returns without waiting.
    BlockingPicture()
        : entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          proceed(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    // The tests keep the picture on their stack, so the animation threads must be done with it
    // before it goes out of scope.
    ~BlockingPicture() {
        ::CloseHandle(entered);
        ::CloseHandle(proceed);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IPicture) {
            *out = this;
            // COM rule: a pointer handed out by QueryInterface carries its own reference, which
            // the caller releases.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Atomic, because the animation thread releases frames while the test reads the count.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; } // the test owns it

    HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* w) override {
        *w = 100;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* h) override {
        *h = 100;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Render(HDC, LONG, LONG, LONG, LONG, OLE_XPOS_HIMETRIC,
                                     OLE_YPOS_HIMETRIC, OLE_XSIZE_HIMETRIC, OLE_YSIZE_HIMETRIC,
                                     LPCRECT) override {
        // Counted before entered is set, so a test woken by entered already sees this render. The
        // wait on proceed ends after ten seconds at the latest, so a failed test can't hold the
        // thread for good.
        ++renders;
        ::SetEvent(entered);
        ::WaitForSingleObject(proceed, 10000);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Type(SHORT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurDC(HDC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SelectPicture(HDC, HDC*, OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PictureChanged() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM, BOOL, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Attributes(DWORD*) override { return E_NOTIMPL; }

    // Starts at 1 for the test itself. A count back at 1 therefore means that every frame's
    // reference was returned.
    std::atomic<ULONG> references{1};
    std::atomic<int> renders{0};
    HANDLE entered;
    HANDLE proceed;
};

TEST(GifAnimationLate, ThreadThatOutlivesTheWaitFreesWhatItHolds) {
    TestParentWindow& parent = SharedParent();
    BlockingPicture picture;
    // Weak pointers let the test see when the objects die without keeping them alive itself.
    std::weak_ptr<PictureSurface> surfaceSeen;
    std::weak_ptr<GifAnimation> animationSeen;
    {
        auto frames = std::make_shared<GifFrameList>();
        for (int i = 0; i < 2; ++i) {
            picture.AddRef(); // one reference per frame, released with the list
            frames->frames.push_back(
                {framework::ComPtr<IPicture>(&picture), 20, 20, 0, 0, true, 5, 0});
        }
        // The device context is needed only while the surface is created and is given back at
        // once.
        HDC dc = ::GetDC(parent.m_hWnd);
        std::shared_ptr<PictureSurface> surface = PictureSurface::Create(dc, 20, 20);
        ::ReleaseDC(parent.m_hWnd, dc);
        ASSERT_TRUE(surface);
        surfaceSeen = surface;

        std::shared_ptr<GifAnimation> animation =
            GifAnimation::Start(frames, surface, parent.m_hWnd, RGB(1, 2, 3));
        ASSERT_TRUE(animation);
        animationSeen = animation;
        // The stop must come while the thread is inside Render. Sent earlier, it could end the
        // thread before it drew, and Join would then succeed.
        ASSERT_EQ(::WaitForSingleObject(picture.entered, 5000), WAIT_OBJECT_0);

        animation->RequestStop();
        EXPECT_FALSE(animation->Join(50)) << "the thread is held inside Render";
        // The owner lets go of everything, as the view's ClearPicture does.
    }
    // The test's own shared pointers went with the block above, so whatever is still alive is held
    // by the thread.
    EXPECT_FALSE(surfaceSeen.expired()) << "the late thread still holds its surface";
    EXPECT_FALSE(animationSeen.expired());
    // One reference is the test's and two belong to the frames: 1 + 2 = 3.
    EXPECT_EQ(picture.references.load(), 3u) << "the frames are still alive";

    ::SetEvent(picture.proceed);
    // Unsigned subtraction of tick counts stays right even when the counter wraps to 0 during the
    // wait.
    const DWORD start = ::GetTickCount();
    // The animation's destruction runs on the thread, after its last reference went.
    auto freed = [&] {
        // The three are let go at different moments, so the loop waits until all have happened.
        return animationSeen.expired() && surfaceSeen.expired() && picture.references == 1;
    };
    while (!freed() && ::GetTickCount() - start < 5000) {
        ::Sleep(5);
    }
    EXPECT_TRUE(animationSeen.expired()) << "the thread ended and freed the animation";
    EXPECT_TRUE(surfaceSeen.expired());
    EXPECT_EQ(picture.references.load(), 1u) << "the frames' pictures were released";
    // The list has a second frame, so a thread that ignored the stop after Render returned would
    // count 2.
    EXPECT_EQ(picture.renders.load(), 1) << "nothing is drawn after the stop request";
}

TEST(GifAnimationLate, StopWithinTheWaitEndsAtOnce) {
    TestParentWindow& parent = SharedParent();
    // Declared before the frames and so destroyed after them: their ComPtrs still release into a
    // live picture.
    BlockingPicture picture;
    ::SetEvent(picture.proceed); // renders return at once
    auto frames = std::make_shared<GifFrameList>();
    for (int i = 0; i < 2; ++i) {
        picture.AddRef();
        // The delay is in hundredths of a second: 6000 is 60 seconds. Join's 2 seconds can
        // therefore suffice only if the stop interrupts the wait between frames.
        frames->frames.push_back(
            {framework::ComPtr<IPicture>(&picture), 20, 20, 0, 0, true, 6000, 0}); // a minute each
    }
    HDC dc = ::GetDC(parent.m_hWnd);
    std::shared_ptr<PictureSurface> surface = PictureSurface::Create(dc, 20, 20);
    ::ReleaseDC(parent.m_hWnd, dc);
    std::shared_ptr<GifAnimation> animation =
        GifAnimation::Start(frames, surface, parent.m_hWnd, RGB(1, 2, 3));
    ASSERT_TRUE(animation);
    // Once the first frame is being drawn, the thread is sure to have started before it is told to
    // stop.
    ASSERT_EQ(::WaitForSingleObject(picture.entered, 5000), WAIT_OBJECT_0);
    animation->RequestStop();
    EXPECT_TRUE(animation->Join(2000)) << "the wake event ends the wait between frames";
}

TEST(GifAnimationLate, ThreadKeepsItsDllLoadedUntilItEnds) {
    TestParentWindow& parent = SharedParent();
    BlockingPicture picture;
    // This is the test's own reference to the DLL, given back by FreeLibrary below while the
    // thread is still inside Render.
    HMODULE dll = ::LoadLibraryW(L"widgets_late_animation.dll");
    ASSERT_NE(dll, nullptr);
    using Start = bool (*)(IPicture*, HWND);
    using Abandon = void (*)();
    // The step through void* avoids a direct cast between unrelated function pointer types, which
    // compilers may warn about.
    auto start =
        reinterpret_cast<Start>(reinterpret_cast<void*>(::GetProcAddress(dll, "StartAnimation")));
    auto abandon = reinterpret_cast<Abandon>(
        reinterpret_cast<void*>(::GetProcAddress(dll, "AbandonAnimation")));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(abandon, nullptr);
    ASSERT_TRUE(start(&picture, parent.m_hWnd));
    ASSERT_EQ(::WaitForSingleObject(picture.entered, 5000), WAIT_OBJECT_0);
    // The last call through these pointers. After FreeLibrary the test holds no reference, so the
    // DLL may be unloaded at any moment once the thread goes on.
    abandon();

    ::FreeLibrary(dll); // the host's last reference
    // GetModuleHandleW adds no reference, so asking doesn't itself keep the DLL loaded.
    EXPECT_EQ(::GetModuleHandleW(L"widgets_late_animation.dll"), dll)
        << "the thread's reference keeps the code it runs";

    ::SetEvent(picture.proceed);
    const DWORD begin = ::GetTickCount();
    // Waits for both the unloading and the last picture reference, since picture must outlive the
    // thread's use of it.
    while ((::GetModuleHandleW(L"widgets_late_animation.dll") || picture.references != 1) &&
           ::GetTickCount() - begin < 5000) {
        ::Sleep(5);
    }
    EXPECT_EQ(::GetModuleHandleW(L"widgets_late_animation.dll"), nullptr)
        << "the thread gave the reference back as it ended";
    EXPECT_EQ(picture.references.load(), 1u);
    EXPECT_EQ(picture.renders.load(), 1);
}

// Two frames of one picture, as the view builds its list.
std::shared_ptr<GifFrameList> FramesOf(IPicture* picture, uint32_t delay = 5) {
    auto frames = std::make_shared<GifFrameList>();
    for (int i = 0; i < 2; ++i) {
        // Each ComPtr takes over one reference without adding its own, so it is added here first.
        // Destroying the list returns both.
        picture->AddRef();
        frames->frames.push_back(
            {framework::ComPtr<IPicture>(picture), 20, 20, 0, 0, true, delay, 0});
    }
    return frames;
}

// The view stops an animation without waiting; the next one waits on its own thread for the one
// still drawing, so one view never draws (or decodes) two pictures at once. One that is stopped
// before it began hands its wait on to the next.
TEST(GifAnimationLate, StopNeverWaitsAndTheNextAnimationWaitsForTheBusyOne) {
    TestParentWindow& parent = SharedParent();
    HDC dc = ::GetDC(parent.m_hWnd);
    // All three animations draw to this one surface, as successive pictures of one view do.
    std::shared_ptr<PictureSurface> surface = PictureSurface::Create(dc, 20, 20);
    ::ReleaseDC(parent.m_hWnd, dc);
    ASSERT_TRUE(surface);
    // Only busy blocks. The other two have proceed set, so a render count of 0 shows that they
    // were kept from drawing, not that they were stuck in Render.
    BlockingPicture busy;
    BlockingPicture second;
    BlockingPicture third;
    ::SetEvent(second.proceed);
    ::SetEvent(third.proceed);
    {
        // The frame list is passed as a temporary and the test keeps no pointer to it, so the
        // frames live only as long as the animation side holds them.
        std::shared_ptr<GifAnimation> first =
            GifAnimation::Start(FramesOf(&busy), surface, parent.m_hWnd, RGB(1, 2, 3));
        ASSERT_TRUE(first);
        ASSERT_EQ(::WaitForSingleObject(busy.entered, 5000), WAIT_OBJECT_0);

        const DWORD start = ::GetTickCount();
        std::shared_ptr<GifAnimation> late = first->Stop();
        // Render may hold the thread for up to ten seconds, so returning within one shows that
        // Stop didn't wait for it.
        EXPECT_LT(::GetTickCount() - start, 1000u) << "Stop waited for the thread";
        EXPECT_EQ(late, first) << "the busy one is the one to wait for";

        // The last argument is the animation to wait for; the new thread must not draw until that
        // one has ended.
        std::shared_ptr<GifAnimation> next =
            GifAnimation::Start(FramesOf(&second), surface, parent.m_hWnd, RGB(1, 2, 3), late);
        ASSERT_TRUE(next);
        ::Sleep(200);
        // That nothing happens can only be checked after some time: the 200 ms give a thread that
        // wrongly doesn't wait the chance to draw.
        EXPECT_EQ(second.renders.load(), 0) << "drew while the previous one was still busy";
        late = next->Stop();
        // Were next itself returned here, or null, the following animation would lose track of the
        // one that is really still drawing.
        EXPECT_EQ(late, first) << "a stopped one that never began hands on its wait";

        std::shared_ptr<GifAnimation> last =
            GifAnimation::Start(FramesOf(&third), surface, parent.m_hWnd, RGB(1, 2, 3), late);
        ASSERT_TRUE(last);
        ::Sleep(200);
        EXPECT_EQ(third.renders.load(), 0);

        ::SetEvent(busy.proceed);
        EXPECT_EQ(::WaitForSingleObject(third.entered, 5000), WAIT_OBJECT_0)
            << "the last animation began once the busy one ended";
        // first was stopped while in Render and ends now that proceed is set; next ends without
        // having drawn at all.
        EXPECT_TRUE(first->Join(5000));
        EXPECT_TRUE(next->Join(5000));
        EXPECT_EQ(second.renders.load(), 0);
        EXPECT_EQ(busy.renders.load(), 1);
        last->Stop();
        EXPECT_TRUE(last->Join(5000));
        // After the thread has ended, a repeated Stop is allowed and gives null, so a following
        // animation has nothing to wait for.
        EXPECT_EQ(last->Stop(), nullptr) << "nothing left running";
    }
    // The threads were joined and the animations let go in the block, so the counts are read
    // directly instead of polled.
    EXPECT_EQ(busy.references.load(), 1u);
    EXPECT_EQ(second.references.load(), 1u);
    EXPECT_EQ(third.references.load(), 1u);
}

// Views draw one frame at a time in the process: a second view's frame waits while another
// view's frame is being drawn, and a stop ends that wait at once.
TEST(GifAnimationTurns, OneFrameInTheProcessIsDrawnAtATime) {
    TestParentWindow& parent = SharedParent();
    HDC dc = ::GetDC(parent.m_hWnd);
    // One surface for each animation, and none is given a previous one to wait for. What holds
    // them back below can then only be the turn shared by the whole process.
    std::shared_ptr<PictureSurface> surfaces[3] = {PictureSurface::Create(dc, 20, 20),
                                                   PictureSurface::Create(dc, 20, 20),
                                                   PictureSurface::Create(dc, 20, 20)};
    ::ReleaseDC(parent.m_hWnd, dc);
    for (const auto& surface : surfaces) {
        ASSERT_TRUE(surface);
    }
    BlockingPicture busy;
    BlockingPicture waiting;
    BlockingPicture stopped;
    ::SetEvent(waiting.proceed);
    ::SetEvent(stopped.proceed);
    {
        std::shared_ptr<GifAnimation> first =
            GifAnimation::Start(FramesOf(&busy), surfaces[0], parent.m_hWnd, RGB(1, 2, 3));
        ASSERT_TRUE(first);
        // busy must have the turn before the others start, or one of them could draw first.
        ASSERT_EQ(::WaitForSingleObject(busy.entered, 5000), WAIT_OBJECT_0);
        std::shared_ptr<GifAnimation> second =
            GifAnimation::Start(FramesOf(&waiting), surfaces[1], parent.m_hWnd, RGB(1, 2, 3));
        std::shared_ptr<GifAnimation> third =
            GifAnimation::Start(FramesOf(&stopped), surfaces[2], parent.m_hWnd, RGB(1, 2, 3));
        ASSERT_TRUE(second);
        ASSERT_TRUE(third);
        ::Sleep(200);
        EXPECT_EQ(waiting.renders.load(), 0) << "drew while another view's frame was drawn";
        EXPECT_EQ(stopped.renders.load(), 0);

        third->RequestStop();
        // busy is still inside Render here, so the turn is not free and only the stop can have
        // ended this thread's wait.
        EXPECT_TRUE(third->Join(2000)) << "a stop ends the wait for the turn";
        EXPECT_EQ(stopped.renders.load(), 0);

        ::SetEvent(busy.proceed);
        EXPECT_EQ(::WaitForSingleObject(waiting.entered, 5000), WAIT_OBJECT_0)
            << "the waiting view drew once the turn was free";
        // Both are told to stop before either is joined, so they can wind down at the same time.
        first->RequestStop();
        second->RequestStop();
        EXPECT_TRUE(first->Join(5000));
        EXPECT_TRUE(second->Join(5000));
    }
    EXPECT_EQ(busy.references.load(), 1u);
    EXPECT_EQ(waiting.references.load(), 1u);
    // The one stopped before its turn must also give back its frames, though it never drew them.
    EXPECT_EQ(stopped.references.load(), 1u);
}

} // namespace
} // namespace tolvane::test
