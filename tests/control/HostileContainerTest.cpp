// The control under a container that misbehaves: one that drops its last reference to the
// control from inside the control's own calls to it, calls in the wrong order, swaps its site,
// gives odd sizes and devices, and scripts the control with malformed calls. Nothing may crash,
// leak, or answer success for a failure.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/control/OcxTestSupport.h"
#include "tests/support/HeapUsage.h"

namespace tolvane::test {
namespace {

// The tests create the control through the class factory of the loaded module and drive its COM
// interfaces by hand, with a HostileSite on the stack playing the container. The site records
// selected callbacks and can give up the container's last reference inside one of them. Afterwards
// DllCanUnloadNow tells whether the module still has live objects, and the site's own reference
// count whether the control let go of it. Both answers mean something only once the test has
// released what it held itself, so the release calls come before the final checks.
const CLSID kControl = {
    0xAE2FE9FD, 0x5B8A, 0x4BDC, {0x9D, 0xD7, 0x12, 0xAC, 0x1E, 0x98, 0xAE, 0x31}};

// Where a hostile site lets go of the control.
enum class DropIn { Nowhere, OnInPlaceDeactivate, OnUIDeactivate, OnClose, SaveObject };

// The container's window: one for the program (Wine takes seconds to destroy a top-level
// window), shown without taking the activation.
HWND ContainerWindow() {
    // The initialiser runs on the first call only. The thread that makes that call owns the
    // window, so its messages are fetched by a Pump on that same thread.
    static HWND window = [] {
        HWND w =
            ::CreateWindowExW(0, L"STATIC", L"hostile container", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                              400, 300, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::ShowWindow(w, SW_SHOWNOACTIVATE);
        // A failed creation is kept as null for good, because the static is not initialised a
        // second time; SetUp checks for that.
        return w;
    }();
    return window;
}

// Left, top, right, bottom in the container window: 210 - 10 = 200 wide and 160 - 10 = 150 high.
// Activate passes it to DoVerb and GetWindowContext returns it as both position and clip, so the
// control hears the same place from both sides.
constexpr RECT kPosition = {10, 10, 210, 160};

// A client site, in-place site and advise sink on the test's stack. It counts the references
// the control holds on it, and can release the container's last reference to the control from
// inside one of its callbacks, noting whether the control was still alive right after.
class HostileSite : public IOleClientSite, public IOleInPlaceSite, public IAdviseSink {
public:
    // Keeps a reference to the module wrapper, not a copy, so the wrapper must outlive the site.
    explicit HostileSite(const OcxModule& ocx) : ocx_(ocx) {}

    // The container's last reference, and where to drop it.
    void DropAt(DropIn where, IUnknown* lastReference) {
        // Takes over the caller's reference without an AddRef. The caller must not release it
        // afterwards; Note does that, once, when the chosen callback arrives.
        dropIn_ = where;
        held_ = lastReference;
    }
    bool Dropped() const { return dropped_; }
    // DllCanUnloadNow right after the drop: S_FALSE while the control still lives.
    HRESULT UnloadAnswerAtDrop() const { return unloadAtDrop_; }
    // Zero means that the control has given back each reference it took, whether through
    // QueryInterface or AddRef.
    LONG References() const { return refs_; }
    // Compares the names as text. GetWindow and the callbacks that go through Note are recorded;
    // asking for another name gives 0.
    int Calls(const char* name) const {
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), std::string(name)));
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        // IUnknown is answered through the IOleClientSite base each time. The three bases carry an
        // IUnknown of their own, and COM compares objects by that pointer, so a varying answer
        // would make one site look like several.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
            *out = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
            *out = static_cast<IOleInPlaceSite*>(this);
        } else if (IsEqualIID(iid, IID_IAdviseSink)) {
            *out = static_cast<IAdviseSink*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    // Doesn't delete at zero, since the site lives on the test's stack. One Release too many shows
    // as a negative count and fails the checks for 0.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs_); }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return Note("SaveObject", DropIn::SaveObject); }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker) {
            *moniker = nullptr;
        }
        return E_NOTIMPL;
    }
    // Offers no container. The out pointer is cleared before failing, so a caller that looks at it
    // anyway finds null and not a stale value.
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        if (container) {
            *container = nullptr;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* window) override {
        // Recorded directly, because no drop happens here. The site swap test counts these calls
        // to tell which site an activation went through.
        calls_.push_back("GetWindow");
        *window = ContainerWindow();
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Hands out no frame or document object, just the window handle in info, so a UI activation
    // has to succeed without a frame to negotiate with.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        *frame = nullptr;
        *document = nullptr;
        *position = kPosition;
        *clip = kPosition;
        info->fMDIApp = FALSE;
        info->hwndFrame = ContainerWindow();
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override {
        return Note("OnUIDeactivate", DropIn::OnUIDeactivate);
    }
    STDMETHODIMP OnInPlaceDeactivate() override {
        return Note("OnInPlaceDeactivate", DropIn::OnInPlaceDeactivate);
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IAdviseSink
    STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
    STDMETHODIMP_(void) OnRename(IMoniker*) override {}
    STDMETHODIMP_(void) OnSave() override {}
    // The sink's method returns nothing, so the S_OK from Note is dropped here.
    STDMETHODIMP_(void) OnClose() override { Note("OnClose", DropIn::OnClose); }

private:
    // Records the call first, then drops the reference if this is the chosen place. The control
    // gets S_OK either way and can't tell from the answer that the container has let go.
    HRESULT Note(const char* name, DropIn here) {
        calls_.push_back(name);
        if (dropIn_ == here && held_) {
            IUnknown* last = held_;
            // Cleared before the Release, so the reference is given up once even if releasing it
            // leads back into a callback of this site.
            held_ = nullptr;
            last->Release();
            dropped_ = true;
            // Asked before returning into the control, while its own call is still on the stack.
            // The container holds nothing by now, so S_FALSE means that the control is keeping
            // itself alive. The members used here belong to the site and stay valid even if the
            // control is gone.
            unloadAtDrop_ = ocx_.CanUnloadNow();
        }
        return S_OK;
    }

    const OcxModule& ocx_;
    // Starts at 0 and not at the usual 1: the test's own hold on the site isn't counted, so what
    // is left at the end is the control's alone.
    LONG refs_ = 0;
    DropIn dropIn_ = DropIn::Nowhere;
    IUnknown* held_ = nullptr;
    bool dropped_ = false;
    // Neither S_OK nor S_FALSE, so a drop that never took place can't pass for an answer from the
    // module.
    HRESULT unloadAtDrop_ = E_FAIL;
    std::vector<std::string> calls_;
};

// The site may be null. The control then has to fall back on the one set with SetClientSite, or
// fail if there is none; the swap test relies on both.
HRESULT Activate(IOleObject* object, IOleClientSite* site, LONG verb) {
    return object->DoVerb(verb, nullptr, site, 0, ContainerWindow(), &kPosition);
}

// Empties the calling thread's queue and returns when nothing is waiting, so it doesn't block when
// no message comes.
void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

class HostileContainer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use the module
        // and the container window without checking them again.
        ASSERT_TRUE(SUCCEEDED(com_.Result()));
        ASSERT_NE(ocx_.Handle(), nullptr) << "Tolvane.ocx did not load";
        ASSERT_NE(ContainerWindow(), nullptr);
    }

    // Returns a reference that the caller owns, or null if creation failed. The check is an EXPECT
    // because the ASSERT macros need a function that returns void; callers therefore test the
    // pointer themselves.
    IOleObject* NewControl() {
        IOleObject* object = nullptr;
        EXPECT_EQ(ocx_.Create(kControl, IID_IOleObject, reinterpret_cast<void**>(&object)), S_OK);
        return object;
    }

    // Members are destroyed in reverse order, so the module below is freed before this object
    // goes. Swapping the two would unload the module last.
    ComApartment com_;
    OcxModule ocx_;
};

// One way of losing the control: the state to bring it into, the callback in which the site lets
// go, and the call that leads there. uiActive picks the verb used for activation, dirty changes
// the extent first, and advise registers the site as the advise sink.
struct DropCase {
    const char* behaviour;
    DropIn where;
    bool uiActive;
    bool dirty;
    bool advise;
    // Both interface pointers lead to the same control, and by now only the second carries a
    // reference. A trigger makes its one call and must not touch either pointer after it.
    std::function<HRESULT(IOleObject*, IOleInPlaceObject*, HostileSite&)> trigger;
};

// The three flags in a row are uiActive, dirty and advise, in that order. They put the control in
// the state its callback needs: cases waiting for OnUIDeactivate start UI active, the OnClose case
// has the sink registered, and the SaveObject case has a change to save.
const DropCase kDropCases[] = {
    {"InPlaceDeactivate, last reference dropped in OnInPlaceDeactivate",
     DropIn::OnInPlaceDeactivate, false, false, false,
     [](IOleObject*, IOleInPlaceObject* inPlace, HostileSite&) {
         return inPlace->InPlaceDeactivate();
     }},
    {"SetClientSite(null), last reference dropped in OnInPlaceDeactivate",
     DropIn::OnInPlaceDeactivate, false, false, false,
     [](IOleObject* object, IOleInPlaceObject*, HostileSite&) {
         return object->SetClientSite(nullptr);
     }},
    {"Close, last reference dropped in OnInPlaceDeactivate", DropIn::OnInPlaceDeactivate, true,
     false, false,
     [](IOleObject* object, IOleInPlaceObject*, HostileSite&) {
         // Starts UI active, so the close has more to undo than the in-place state. An
         // OnUIDeactivate on the way is merely recorded, since the drop waits for
         // OnInPlaceDeactivate.
         return object->Close(OLECLOSE_NOSAVE);
     }},
    {"UIDeactivate, last reference dropped in OnUIDeactivate", DropIn::OnUIDeactivate, true, false,
     false,
     [](IOleObject*, IOleInPlaceObject* inPlace, HostileSite&) { return inPlace->UIDeactivate(); }},
    {"the Hide verb, last reference dropped in OnUIDeactivate", DropIn::OnUIDeactivate, true, false,
     false,
     [](IOleObject* object, IOleInPlaceObject*, HostileSite& site) {
         // Passes the site again, as a container does with a verb, but no position, because hiding
         // needs none.
         return object->DoVerb(OLEIVERB_HIDE, nullptr, &site, 0, ContainerWindow(), nullptr);
     }},
    {"Close, last reference dropped in the advise sink's OnClose", DropIn::OnClose, false, false,
     true,
     [](IOleObject* object, IOleInPlaceObject*, HostileSite&) {
         return object->Close(OLECLOSE_NOSAVE);
     }},
    {"Close of a changed control, last reference dropped in SaveObject", DropIn::SaveObject, false,
     true, false,
     [](IOleObject* object, IOleInPlaceObject*, HostileSite&) {
         // With OLECLOSE_SAVEIFDIRTY a changed control asks its site to save; the OLECLOSE_NOSAVE
         // of the other closes would not lead to SaveObject.
         return object->Close(OLECLOSE_SAVEIFDIRTY);
     }},
};

// Runs one case; the control must outlive the call that made the container drop it, then go
// with everything it held.
void RunDropCase(const OcxModule& ocx, const DropCase& c, IOleObject* object) {
    // Declared in this function so that it outlives the control, which is expected to be gone by
    // the last checks. A failed ASSERT leaves only this function, and the caller's loop goes on to
    // the next case.
    HostileSite site(ocx);
    ASSERT_EQ(object->SetClientSite(&site), S_OK) << c.behaviour;
    DWORD cookie = 0;
    if (c.advise) {
        // There is no matching Unadvise. The sink is the site itself, so the final reference count
        // also shows whether the control gave up its advise connections when it went.
        ASSERT_EQ(object->Advise(&site, &cookie), S_OK) << c.behaviour;
    }
    ASSERT_EQ(Activate(object, &site, c.uiActive ? OLEIVERB_UIACTIVATE : OLEIVERB_INPLACEACTIVATE),
              S_OK)
        << c.behaviour;
    if (c.dirty) {
        // Changing the extent after activation is what makes the control count as changed, so that
        // its close has something to save.
        SIZEL extent = {1234, 567};
        ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK) << c.behaviour;
    }
    IOleInPlaceObject* inPlace = nullptr;
    // Must come before the Release below. The container's count goes from 1 to 2 here and back to
    // 1 there; in the other order the control could be freed before it is asked.
    ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)),
              S_OK);
    // From here on the container holds one reference, through inPlace; the site drops it.
    object->Release();
    site.DropAt(c.where, inPlace);

    // Once this returns the control may be gone and both pointers stale, so the checks that follow
    // use only the case, the site and the module.
    EXPECT_EQ(c.trigger(object, inPlace, site), S_OK) << c.behaviour;
    EXPECT_TRUE(site.Dropped()) << c.behaviour << ": the callback never came";
    EXPECT_EQ(site.UnloadAnswerAtDrop(), S_FALSE)
        << c.behaviour << ": the control was freed while its call was still running";
    // Handles what is still queued for this thread before the module is asked whether it's free,
    // so that a pending message isn't mistaken for a leak.
    Pump();
    EXPECT_EQ(ocx.CanUnloadNow(), S_OK) << c.behaviour << ": the control did not go";
    EXPECT_EQ(site.References(), 0) << c.behaviour << ": the control kept the site";
}

TEST_F(HostileContainer, ControlOutlivesTheCallInWhichTheContainerDropsIt) {
    // This first pass also serves as a warm-up: memory that is allocated once and then kept is
    // already there when the heap is measured below.
    for (const DropCase& c : kDropCases) {
        IOleObject* object = NewControl();
        ASSERT_NE(object, nullptr);
        RunDropCase(ocx_, c, object);
    }
    // Again and again: every round frees what it made.
    const size_t before = HeapBytesInUse();
    // Five rounds over the seven cases make the 35 controls named in the failure message. A new
    // row in the table changes that number and each control's share of the allowance.
    for (int round = 0; round < 5; ++round) {
        for (const DropCase& c : kDropCases) {
            IOleObject* object = NewControl();
            ASSERT_NE(object, nullptr);
            RunDropCase(ocx_, c, object);
        }
    }
    const size_t after = HeapBytesInUse();
    // Both sizes are unsigned, so a plain difference would wrap when the heap shrank. With 1000
    // before and 900 after this gives 900 - 900 = 0; with 900 before and 1000 after it gives 100.
    const size_t grown = after - std::min(before, after);
    // 65536 bytes over 35 controls is about 1872 each. Losing 2 KB per control adds up to 71680
    // and fails, while small shifts in the heaps pass.
    EXPECT_LT(grown, size_t{64 * 1024}) << "heaps grew by " << grown << " bytes over 35 controls";
}

TEST_F(HostileContainer, VerbsBeforeAnySiteAndASiteSwappedForAnother) {
    IOleObject* object = NewControl();
    ASSERT_NE(object, nullptr);
    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)),
              S_OK);
    HWND window = nullptr;
    EXPECT_EQ(Activate(object, nullptr, OLEIVERB_INPLACEACTIVATE), E_UNEXPECTED)
        << "no site set and none given";
    EXPECT_EQ(Activate(object, nullptr, OLEIVERB_UIACTIVATE), E_UNEXPECTED);
    // The two refused verbs must not have left a window behind.
    EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(object->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, nullptr, nullptr), S_OK)
        << "nothing to hide";

    // Both sites are on the stack for the whole test, so the control can still call the first one
    // while it's being replaced.
    HostileSite first(ocx_);
    HostileSite second(ocx_);
    ASSERT_EQ(object->SetClientSite(&first), S_OK);
    ASSERT_EQ(Activate(object, &first, OLEIVERB_UIACTIVATE), S_OK);
    ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
    EXPECT_TRUE(::IsWindow(window));

    // The container swaps sites: the control leaves the first one for good.
    ASSERT_EQ(object->SetClientSite(&second), S_OK);
    EXPECT_EQ(first.Calls("OnUIDeactivate"), 1);
    EXPECT_EQ(first.Calls("OnInPlaceDeactivate"), 1);
    EXPECT_EQ(first.References(), 0) << "nothing of the old site stays in use";
    EXPECT_FALSE(::IsWindow(window));
    IOleClientSite* current = nullptr;
    ASSERT_EQ(object->GetClientSite(&current), S_OK);
    // The cast picks the base that the control was given. HostileSite has several, with different
    // addresses, so the pointers are compared as the same interface.
    EXPECT_EQ(current, static_cast<IOleClientSite*>(&second));
    // GetClientSite hands out a reference. Without this the count of the second site would end at
    // 1.
    current->Release();

    // Read after the swap, so a later rise could come only from the new activation going to the
    // old site.
    const int firstWindowCalls = first.Calls("GetWindow");
    // No site is passed, so the control must use the one it has stored, which is now the second.
    ASSERT_EQ(Activate(object, nullptr, OLEIVERB_INPLACEACTIVATE), S_OK);
    EXPECT_EQ(first.Calls("GetWindow"), firstWindowCalls) << "activated in the new site";
    EXPECT_GE(second.Calls("GetWindow"), 1);
    // Asked again because the earlier handle belongs to the window that went with the first site.
    ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
    EXPECT_EQ(::GetParent(window), ContainerWindow());

    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
    // Two references go back, this one from QueryInterface and the next from Create. The module
    // can't report itself free until both are gone.
    inPlace->Release();
    object->Release();
    EXPECT_EQ(second.References(), 0);
    EXPECT_EQ(ocx_.CanUnloadNow(), S_OK);
}

// Paints `rect` of a memory DC's bitmap in a marker colour, so what the control drew shows.
class MarkedBitmap {
public:
    MarkedBitmap(int width, int height) {
        HDC screen = ::GetDC(nullptr);
        dc_ = ::CreateCompatibleDC(screen);
        // Made from the screen's DC and not from dc_: a new memory DC holds a monochrome bitmap,
        // and a bitmap compatible with that would lose the marker colour.
        bitmap_ = ::CreateCompatibleBitmap(screen, width, height);
        ::ReleaseDC(nullptr, screen);
        // The DC's first bitmap is kept because GDI won't delete one that is still selected. The
        // destructor puts it back before deleting bitmap_ and the DC.
        old_ = ::SelectObject(dc_, bitmap_);
        HBRUSH brush = ::CreateSolidBrush(kMarker);
        RECT all = {0, 0, width, height};
        ::FillRect(dc_, &all, brush);
        ::DeleteObject(brush);
    }
    ~MarkedBitmap() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    // A copy would delete the same GDI handles a second time.
    MarkedBitmap(const MarkedBitmap&) = delete;
    MarkedBitmap& operator=(const MarkedBitmap&) = delete;
    HDC Dc() const { return dc_; }
    COLORREF At(int x, int y) const { return ::GetPixel(dc_, x, y); }

    // The tests tell drawn from untouched pixels by exact comparison with this colour, so they
    // need a system window colour that differs from it.
    static constexpr COLORREF kMarker = RGB(255, 0, 255);

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

TEST_F(HostileContainer, OddExtentsAndDevices) {
    IOleObject* object = NewControl();
    ASSERT_NE(object, nullptr);
    IViewObject2* view = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view)), S_OK);

    SIZEL zero = {0, 0};
    EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, &zero), S_OK) << "an empty control is a size";
    SIZEL extent = {};
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(extent.cx, 0);
    EXPECT_EQ(extent.cy, 0);
    // One negative side is enough to be refused, so each side is tried alone and then both
    // together.
    for (SIZEL negative : {SIZEL{-100, 50}, SIZEL{100, -1}, SIZEL{-1, -1}}) {
        EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, &negative), E_INVALIDARG)
            << negative.cx << " by " << negative.cy;
    }
    // Zero was the last size accepted, while the refused widths were -100, 100 and -1, so a 0 here
    // shows that none of them was stored.
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(extent.cx, 0) << "a refused size leaves the extent as it was";
    EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);

    // Active, so that drawing also goes through the window class the control is made from.
    HostileSite site(ocx_);
    ASSERT_EQ(object->SetClientSite(&site), S_OK);
    ASSERT_EQ(Activate(object, &site, OLEIVERB_INPLACEACTIVATE), S_OK);
    const COLORREF window = ::GetSysColor(COLOR_WINDOW);
    // Index -1 asks for the whole content. No target device, window rectangle or continue callback
    // is given, so the control has just the DC and the bounds to work with.
    const auto draw = [&](HDC dc, const RECTL& bounds) {
        return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                          nullptr, 0);
    };
    {
        MarkedBitmap memory(100, 100);
        // Left and right are both 10, so the width is 0 although the height is 50. The pixel
        // checked next lies on that edge.
        EXPECT_EQ(draw(memory.Dc(), RECTL{10, 10, 10, 60}), S_OK) << "empty bounds";
        EXPECT_EQ(memory.At(10, 30), MarkedBitmap::kMarker) << "nothing drawn";
        // Right and bottom are exclusive: the bounds cover pixels 5 to 39, so (39, 39) is painted
        // and (40, 40) keeps the marker.
        EXPECT_EQ(draw(memory.Dc(), RECTL{5, 5, 40, 40}), S_OK);
        EXPECT_EQ(memory.At(5, 5), window);
        EXPECT_EQ(memory.At(39, 39), window);
        EXPECT_EQ(memory.At(40, 40), MarkedBitmap::kMarker) << "nothing outside the bounds";
        EXPECT_EQ(memory.At(95, 95), MarkedBitmap::kMarker) << "the base class clipped too";
        EXPECT_EQ(draw(memory.Dc(), RECTL{90, 90, 80, 80}), S_OK) << "inverted bounds";
    }
    {
        // An enhanced metafile records the drawing; played back it shows the same picture.
        HDC recorder = ::CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(draw(recorder, RECTL{0, 0, 30, 30}), S_OK);
        // Closing ends the recorder DC and yields the metafile, which has to be deleted separately
        // at the end of the block.
        HENHMETAFILE recorded = ::CloseEnhMetaFile(recorder);
        ASSERT_NE(recorded, nullptr);
        // Played back at its recorded size (the recording's bounds also take in what the base
        // class drew outside the clip, so they may be larger than the bounds asked for).
        ENHMETAHEADER header = {};
        ASSERT_NE(::GetEnhMetaFileHeader(recorded, sizeof header, &header), 0u);
        // Far larger than the 30 by 30 asked for, leaving room for recorded bounds that come out
        // bigger.
        MarkedBitmap memory(300, 300);
        // The header's bounds include their last pixel while a RECT excludes it, hence the + 1:
        // bounds from 0 to 29 become a rectangle from 0 to 30. Without it the picture would be
        // squeezed by a pixel.
        const RECT place = {header.rclBounds.left, header.rclBounds.top, header.rclBounds.right + 1,
                            header.rclBounds.bottom + 1};
        EXPECT_TRUE(::PlayEnhMetaFile(memory.Dc(), recorded, &place));
        // (15, 15) is the middle of the bounds asked for and (60, 60) lies well outside them. The
        // marker left there shows that the clip was recorded along with the drawing.
        EXPECT_EQ(memory.At(15, 15), window);
        EXPECT_EQ(memory.At(60, 60), MarkedBitmap::kMarker);
        ::DeleteEnhMetaFile(recorded);
    }
    {
        // An old-style metafile answers no questions about its device; drawing still works.
        HDC recorder = ::CreateMetaFileW(nullptr);
        ASSERT_NE(recorder, nullptr);
        // Only the result is checked; the recording is closed and thrown away.
        EXPECT_EQ(draw(recorder, RECTL{0, 0, 30, 30}), S_OK);
        ::DeleteMetaFile(::CloseMetaFile(recorder));
    }
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, 0),
              E_INVALIDARG)
        << "no device";

    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
    view->Release();
    object->Release();
    EXPECT_EQ(ocx_.CanUnloadNow(), S_OK);
}

// A VT_I4 owns no memory, so these values can be copied freely and need no VariantClear.
VARIANT Int(LONG v) {
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_I4;
    V_I4(&x) = v;
    return x;
}

TEST_F(HostileContainer, MalformedScriptCallsFailAsTheyShould) {
    IDispatch* control = nullptr;
    ASSERT_EQ(ocx_.Create(kControl, IID_IDispatch, reinterpret_cast<void**>(&control)), S_OK);
    // Written out and not looked up in the member table, so a member that gets another number
    // fails here.
    constexpr DISPID kEventID = 2, kPlayEvent = 7, kStopEvent = 9, kGetEventProgress = 11;
    // DISPPARAMS takes a pointer to the named ids and not the ids themselves, so these are
    // variables that live until the last call.
    DISPID putNamed = DISPID_PROPERTYPUT;
    DISPID unknownParam = 5;
    DISPID firstParam = 0;
    VARIANT empty;
    VariantInit(&empty);
    VARIANT nothing;
    VariantInit(&nothing);
    // An object reference that is null: its type says object, but there is nothing to release, so
    // copies of it need no care.
    V_VT(&nothing) = VT_DISPATCH;
    V_DISPATCH(&nothing) = nullptr;
    struct Case {
        const char* behaviour;
        DISPID id;
        WORD flags;
        // In DISPPARAMS order, which is last argument first. The values used are numbers, an empty
        // value and a null object, so copying the VARIANTs shares nothing that must be freed.
        std::vector<VARIANT> args;
        DISPID* named;
        UINT namedCount;
        HRESULT expected;
    };
    // The empty value put into a number is the one call meant to succeed, as Automation converts
    // empty to 0. Some rows also fix which error wins: a put with neither value nor named argument
    // reports the count, not the missing name, and so does a named argument to a method that takes
    // none. Flags that don't fit the member give DISP_E_MEMBERNOTFOUND.
    const Case cases[] = {
        {"too few arguments", kStopEvent, DISPATCH_METHOD, {}, nullptr, 0, DISP_E_BADPARAMCOUNT},
        {"too many arguments",
         kStopEvent,
         DISPATCH_METHOD,
         {Int(1), Int(2)},
         nullptr,
         0,
         DISP_E_BADPARAMCOUNT},
        {"an object where a number belongs",
         kStopEvent,
         DISPATCH_METHOD,
         {nothing},
         nullptr,
         0,
         DISP_E_TYPEMISMATCH},
        {"an empty value where a number is put",
         kEventID,
         DISPATCH_PROPERTYPUT,
         {empty},
         &putNamed,
         1,
         S_OK},
        {"a named argument the method does not have",
         kStopEvent,
         DISPATCH_METHOD,
         {Int(1)},
         &unknownParam,
         1,
         DISP_E_PARAMNOTFOUND},
        {"a named argument to a method without parameters",
         kPlayEvent,
         DISPATCH_METHOD,
         {Int(1)},
         &firstParam,
         1,
         DISP_E_BADPARAMCOUNT},
        {"a put without the put's named argument",
         kEventID,
         DISPATCH_PROPERTYPUT,
         {Int(3)},
         nullptr,
         0,
         DISP_E_PARAMNOTOPTIONAL},
        {"a put with no value",
         kEventID,
         DISPATCH_PROPERTYPUT,
         {},
         nullptr,
         0,
         DISP_E_BADPARAMCOUNT},
        {"DISPATCH_PROPERTYPUT on a method",
         kPlayEvent,
         DISPATCH_PROPERTYPUT,
         {Int(1)},
         &putNamed,
         1,
         DISP_E_MEMBERNOTFOUND},
        {"DISPATCH_METHOD on a property",
         kEventID,
         DISPATCH_METHOD,
         {},
         nullptr,
         0,
         DISP_E_MEMBERNOTFOUND},
        {"a property read with an argument",
         kEventID,
         DISPATCH_PROPERTYGET,
         {Int(1)},
         nullptr,
         0,
         DISP_E_BADPARAMCOUNT},
        {"no flags at all", kGetEventProgress, 0, {}, nullptr, 0, DISP_E_MEMBERNOTFOUND},
        {"an unknown DISPID",
         UnusedDispId(),
         DISPATCH_METHOD,
         {},
         nullptr,
         0,
         DISP_E_MEMBERNOTFOUND},
        {"DISPID 0", 0, DISPATCH_PROPERTYGET, {}, nullptr, 0, DISP_E_MEMBERNOTFOUND},
        {"DISPID_VALUE", DISPID_VALUE, DISPATCH_PROPERTYGET, {}, nullptr, 0, DISP_E_MEMBERNOTFOUND},
        {"a negative DISPID", -4, DISPATCH_METHOD, {}, nullptr, 0, DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& c : cases) {
        // Copied because the case is const while DISPPARAMS wants a pointer it may write through.
        std::vector<VARIANT> args = c.args;
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), c.named,
                             static_cast<UINT>(args.size()), c.namedCount};
        VARIANT result;
        VariantInit(&result);
        UINT argError = 99;
        EXPECT_EQ(control->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, nullptr, &argError),
                  c.expected)
            << c.behaviour;
        VariantClear(&result);
    }
    // Arguments promised but not given.
    DISPPARAMS missing = {nullptr, nullptr, 1, 0};
    EXPECT_EQ(control->Invoke(kStopEvent, IID_NULL, 0, DISPATCH_METHOD, &missing, nullptr, nullptr,
                              nullptr),
              E_INVALIDARG);
    // The value is present this time and only the array of names is missing, so the check for a
    // null argument array doesn't cover it.
    DISPPARAMS missingNames = {&empty, nullptr, 1, 1};
    EXPECT_EQ(control->Invoke(kEventID, IID_NULL, 0, DISPATCH_PROPERTYPUT, &missingNames, nullptr,
                              nullptr, nullptr),
              E_INVALIDARG);

    // The first name is the member and the rest are parameters of it, as GetIDsOfNames defines its
    // list; ids holds the answer expected at each position.
    struct NamesCase {
        const char* behaviour;
        std::vector<const wchar_t*> names;
        HRESULT expected;
        std::vector<DISPID> ids;
    };
    // One unknown name fails the whole call, yet the known ones must still be resolved: stopevent,
    // SEEKTOFIRSTFRAME, Speed gives 9, 0 and DISPID_UNKNOWN. When the member itself is unknown,
    // its parameters are too, even a name that another method has. The odd capitals check that
    // case is ignored.
    const NamesCase names[] = {
        {"an unknown member", {L"Rewind"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {"an unknown member with a parameter name",
         {L"Rewind", L"SeekToFirstFrame"},
         DISP_E_UNKNOWNNAME,
         {DISPID_UNKNOWN, DISPID_UNKNOWN}},
        {"a known method with an unknown parameter",
         {L"StopEvent", L"Speed"},
         DISP_E_UNKNOWNNAME,
         {kStopEvent, DISPID_UNKNOWN}},
        {"a known method with its parameter and an unknown one",
         {L"stopevent", L"SEEKTOFIRSTFRAME", L"Speed"},
         DISP_E_UNKNOWNNAME,
         {kStopEvent, 0, DISPID_UNKNOWN}},
        {"a property with a parameter name it does not have",
         {L"EventID", L"SeekToFirstFrame"},
         DISP_E_UNKNOWNNAME,
         {kEventID, DISPID_UNKNOWN}},
    };
    for (const NamesCase& n : names) {
        std::vector<LPOLESTR> list;
        for (const wchar_t* name : n.names) {
            list.push_back(const_cast<LPOLESTR>(name));
        }
        // Filled with a number that no case expects, so an entry the control leaves unwritten
        // shows up in the comparison.
        std::vector<DISPID> ids(list.size(), 12345);
        EXPECT_EQ(control->GetIDsOfNames(IID_NULL, list.data(), static_cast<UINT>(list.size()), 0,
                                         ids.data()),
                  n.expected)
            << n.behaviour;
        EXPECT_EQ(ids, n.ids) << n.behaviour;
    }
    DISPID id = 0;
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_INVALIDARG);
    LPOLESTR none = nullptr;
    // The list itself is valid here and only the name in it is null, which counts as an unknown
    // name and not as a bad argument.
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, &none, 1, 0, &id), DISP_E_UNKNOWNNAME);
    control->Release();
    EXPECT_EQ(ocx_.CanUnloadNow(), S_OK);
}

} // namespace
} // namespace tolvane::test
