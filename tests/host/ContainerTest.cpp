// The container's own pieces under Wine: the param bag, the site's ambient properties and
// window context, the message pump, screenshots of real windows, the slider input, and the
// script runner's reports when no control can be made.
#include <gtest/gtest.h>

#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "res/player_res.h"
#include "tools/host/ControlSite.h"
#include "tools/host/HostWindow.h"
#include "tools/host/HostedControl.h"
#include "tools/host/PlayerInput.h"
#include "tools/host/PropertyBag.h"
#include "tools/host/Screenshot.h"
#include "tools/host/ScriptRunner.h"

namespace tolvane::host {
namespace {

// The cases exercise a control container piece by piece, calling its COM interfaces directly or
// standing plain windows in for a real control. They share one host window, made on the first call
// of Host() and kept for the whole process, and build their own sites, child windows and logs on
// it. Timing cases put their state on the stack and reach it through window properties, so each
// property is removed before its variable goes. The last two cases use a ProgID that is not
// registered, to see how a failed creation is reported.
class Container : public ::testing::Test {
protected:
    // Runs once before the first case of the suite, so COM is ready on this thread when sites,
    // monikers and controls are used.
    static void SetUpTestSuite() { OleInitialize(nullptr); }
    // One host window for all cases: the page stays up while its controls come and go.
    static CHostWindow& Host() {
        // A static pointer filled by a lambda: creation happens on the first call only, and no
        // destructor runs for the window at exit. The check inside has to be an EXPECT, because an
        // ASSERT returns void and cannot stand in a function that returns a value.
        static CHostWindow* host = [] {
            auto* h = new CHostWindow;
            EXPECT_TRUE(h->Create(L"container test"));
            h->LeaveToProcessExit();
            return h;
        }();
        return *host;
    }
};

// An error log that lives on the test's stack and records what a property bag reports. Its
// reference counts are constants, so Release never deletes it and its scope alone decides its
// lifetime.
class CountingLog final : public IErrorLog {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IErrorLog)) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // A null info is counted too, with S_OK as its code. Only the latest code is kept, so the
    // count is what shows that a single error came in.
    STDMETHODIMP AddError(LPCOLESTR, EXCEPINFO* info) override {
        ++errors;
        last = info ? info->scode : S_OK;
        return S_OK;
    }
    int errors = 0;
    HRESULT last = S_OK;
};

TEST_F(Container, ParamBagHandsTheParamTextAsThePageHoldsIt) {
    auto* bag =
        new CParamBag({{L"ViewWidth", L"640"}, {L"IPAddress", L"127.0.0.1"}, {L"Port", L"eighty"}});
    CountingLog log;
    VARIANT v;

    VariantInit(&v); // VT_EMPTY: the text as it stands
    ASSERT_EQ(bag->Read(L"IPAddress", &v, &log), S_OK);
    ASSERT_EQ(V_VT(&v), VT_BSTR);
    EXPECT_STREQ(V_BSTR(&v), L"127.0.0.1");
    // The BSTR has to be freed here: the next step overwrites only the type tag, and the string
    // would be lost.
    VariantClear(&v);

    V_VT(&v) = VT_I4;                                   // the type the control asks for
    ASSERT_EQ(bag->Read(L"viewwidth", &v, &log), S_OK); // names without regard to case
    ASSERT_EQ(V_VT(&v), VT_I4);
    EXPECT_EQ(V_I4(&v), 640);

    // "eighty" cannot be turned into a number. The log is shared by all the reads, so a count of
    // exactly 1 also shows that the two successful reads before this one reported nothing.
    V_VT(&v) = VT_I4;
    EXPECT_EQ(bag->Read(L"Port", &v, &log), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(log.errors, 1);
    EXPECT_EQ(log.last, DISP_E_TYPEMISMATCH);

    // Back to VT_EMPTY, so that the check after the failed read can tell that a missing name
    // leaves the variant empty.
    VariantInit(&v);
    EXPECT_EQ(bag->Read(L"ViewHeight", &v, &log), E_INVALIDARG); // not on the page
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
    EXPECT_EQ(bag->Write(L"ViewWidth", &v), E_ACCESSDENIED);
    // Only the one read of "viewwidth" counts, whatever the case of the name; the refused write
    // adds nothing.
    EXPECT_EQ(bag->ReadCount(L"VIEWWIDTH"), 1);
    bag->Release();
}

// Reads one property of the site as a control would. The variant passes to the caller, who must
// clear it when it holds a string, as the display name does; the numbers and booleans need no
// clearing.
VARIANT Ambient(IDispatch* dispatch, DISPID id, HRESULT* hr) {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {};
    *hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    return result;
}

TEST_F(Container, SiteGivesAmbientPropertiesAndItsWindowContext) {
    CHostWindow& host = Host();
    HWND window = host.Handle();
    RECT position = {8, 8, 344, 283};
    // The test holds the reference that new gives and releases it last. Each interface queried
    // from the site is released on its own before that.
    auto* site = new CControlSite(window, host.Frame(), position, RGB(0x10, 0x80, 0xF0), L"");

    IDispatch* ambient = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)), S_OK);
    HRESULT hr;
    VARIANT v = Ambient(ambient, DISPID_AMBIENT_BACKCOLOR, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(V_VT(&v), VT_I4);
    COLORREF colour = 0;
    // The colour arrives as a signed VT_I4 but is an OLE_COLOR. With a zero high byte it is a
    // plain RGB value and translates to itself: 0x10, 0x80, 0xF0 is 0x00F08010 before and after.
    ASSERT_EQ(OleTranslateColor(static_cast<OLE_COLOR>(V_I4(&v)), nullptr, &colour), S_OK);
    EXPECT_EQ(colour, RGB(0x10, 0x80, 0xF0));
    v = Ambient(ambient, DISPID_AMBIENT_USERMODE, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(V_VT(&v), VT_BOOL);
    EXPECT_EQ(V_BOOL(&v), VARIANT_TRUE);
    v = Ambient(ambient, DISPID_AMBIENT_UIDEAD, &hr);
    EXPECT_EQ(V_BOOL(&v), VARIANT_FALSE);
    v = Ambient(ambient, DISPID_AMBIENT_DISPLAYNAME, &hr);
    EXPECT_EQ(V_VT(&v), VT_BSTR);
    VariantClear(&v);
    v = Ambient(ambient, 12345, &hr);
    EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND);
    ambient->Release();

    IOleInPlaceSite* inPlace = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)), S_OK);
    EXPECT_EQ(inPlace->CanInPlaceActivate(), S_OK);
    IOleInPlaceFrame* frame = nullptr;
    // Starts as a non-null dummy, so the null check below passes only if the site really writes
    // the pointer.
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT pos = {}, clip = {};
    OLEINPLACEFRAMEINFO info = {sizeof info};
    ASSERT_EQ(inPlace->GetWindowContext(&frame, &document, &pos, &clip, &info), S_OK);
    EXPECT_EQ(document, nullptr);
    EXPECT_TRUE(EqualRect(&pos, &position));
    EXPECT_EQ(info.hwndFrame, window);
    HWND frameWindow = nullptr;
    ASSERT_TRUE(frame);
    frame->GetWindow(&frameWindow);
    EXPECT_EQ(frameWindow, window);
    frame->Release();
    // A control that asks for a new rectangle gets it: the site must report the moved one from
    // here on, not the one it was built with.
    RECT moved = {20, 30, 420, 330};
    EXPECT_EQ(inPlace->OnPosRectChange(&moved), S_OK);
    RECT now = site->Position();
    EXPECT_TRUE(EqualRect(&now, &moved));
    inPlace->Release();

    IOleControlSite* control = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&control)), S_OK);
    // HIMETRIC units are hundredths of a millimetre, so this is 1 inch by 2 inches, or 96 by 192
    // pixels at 96 dpi. One pixel is then about 26.5 units, which is why the round trip may be off
    // by up to 30.
    POINTL himetric = {2540, 5080};
    POINTF pixels = {};
    ASSERT_EQ(control->TransformCoords(&himetric, &pixels, XFORMCOORDS_HIMETRICTOCONTAINER), S_OK);
    POINTL back = {};
    ASSERT_EQ(control->TransformCoords(&back, &pixels, XFORMCOORDS_CONTAINERTOHIMETRIC), S_OK);
    EXPECT_NEAR(back.x, 2540, 30);
    EXPECT_NEAR(back.y, 5080, 30);
    control->Release();
    site->Release();
}

// The page a script names (page-url) is the container's moniker, a URL moniker as a browser's;
// without one, and for the other monikers, the site has none.
TEST_F(Container, SiteNamesThePageAsItsContainerMoniker) {
    CHostWindow& host = Host();
    RECT position = {8, 8, 344, 283};
    const struct {
        const wchar_t* page;
        DWORD which;
        const wchar_t* name; // null: no moniker
    } cases[] = {
        {L"http://nvr.example:8080/live.html", OLEWHICHMK_CONTAINER,
         L"http://nvr.example:8080/live.html"},
        {L"http://nvr.example/live.html", OLEWHICHMK_OBJREL, nullptr},
        {L"http://nvr.example/live.html", OLEWHICHMK_OBJFULL, nullptr},
        {L"", OLEWHICHMK_CONTAINER, nullptr},
    };
    for (const auto& c : cases) {
        // The index comes from the element's address within the array, so c must stay a reference;
        // a copy would have an address of its own.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        auto* site = new CControlSite(host.Handle(), host.Frame(), position, RGB(0, 0, 0), c.page);
        // A non-null dummy again: on failure the site must clear the pointer, not just return an
        // error.
        IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
        HRESULT hr = site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, c.which, &moniker);
        if (!c.name) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(moniker, nullptr);
        } else {
            ASSERT_EQ(hr, S_OK);
            ASSERT_TRUE(moniker);
            IBindCtx* context = nullptr;
            ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
            LPOLESTR name = nullptr;
            ASSERT_EQ(moniker->GetDisplayName(context, nullptr, &name), S_OK);
            EXPECT_STREQ(name, c.name);
            // The display name is allocated by the moniker with the COM task allocator and belongs
            // to the caller.
            CoTaskMemFree(name);
            context->Release();
            moniker->Release();
        }
        site->Release();
    }
}

// Finds its counter through the window's property, without a null check, so the property must be
// set for as long as ticks can be dispatched.
void CALLBACK CountTick(HWND w, UINT, UINT_PTR, DWORD) {
    ++*static_cast<int*>(GetPropW(w, L"seen"));
}

TEST_F(Container, PumpRunsPostedMessagesAndWaitsItsTime) {
    CHostWindow& host = Host();
    HWND window = host.Handle();
    int seen = 0;
    SetPropW(window, L"seen", &seen);
    SetTimer(window, 1, 10, CountTick);
    double start = NowMs();
    EXPECT_TRUE(host.Pump(200));
    double took = NowMs() - start;
    KillTimer(window, 1);
    EXPECT_GE(took, 199.0);
    EXPECT_LT(took, 2000.0);
    // A 10 ms timer could tick about 20 times in 200 ms, but timer messages have low priority and
    // are merged when late, so only a few are demanded.
    EXPECT_GE(seen, 3); // timers fire while it waits
    RemovePropW(window, L"seen");
}

// A window whose every message posts the next, as a page of many playing controls keeps the
// queue full; it stops after `kBusyFor` ms so that a pump that waits for an empty queue ends.
const double kBusyFor = 3000;
struct Busy {
    double until;
    int handled;
};
// Each WM_APP posts at most one successor, so a single post keeps the queue busy without filling
// it. The property must be in place before the first post and until the last message is handled.
LRESULT CALLBACK Reposting(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        auto* busy = static_cast<Busy*>(GetPropW(window, L"busy"));
        ++busy->handled;
        if (NowMs() < busy->until)
            PostMessageW(window, WM_APP, 0, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Container, PumpEndsAtItsDeadlineWhileTheQueueNeverEmpties) {
    CHostWindow& host = Host();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Reposting;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"RepostingWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"RepostingWindow", L"", WS_CHILD, 0, 0, 10, 10, host.Handle(),
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    struct Case {
        const char* what;
        DWORD pump;
        // Both limits lie far below the 3000 ms for which the window keeps posting, so a pump that
        // waits for an empty queue would exceed them.
        double atMost; // ms
    } cases[] = {
        {"a timed pump ends at its deadline", 200, 700},
        {"a pump of 0 ms handles what waits and returns", 0, 500},
    };
    for (const Case& c : cases) {
        Busy busy = {NowMs() + kBusyFor, 0};
        SetPropW(window, L"busy", &busy);
        PostMessageW(window, WM_APP, 0, 0);
        double start = NowMs();
        EXPECT_TRUE(host.Pump(c.pump)) << c.what;
        double took = NowMs() - start;
        // The 1 ms allows for clock rounding. The subtraction is done in double, so the pump of 0
        // ms gives -1 and not a huge unsigned number.
        EXPECT_GE(took, c.pump - 1.0) << c.what;
        EXPECT_LT(took, c.atMost) << c.what;
        EXPECT_GT(busy.handled, 1) << c.what;
        // What is left in the queue is handled once the window stops posting.
        busy.until = 0;
        host.Pump(50);
        // Only after the drain: a WM_APP handled later would find no property and dereference
        // null, and busy itself ends with this turn of the loop.
        RemovePropW(window, L"busy");
    }
    DestroyWindow(window);
}

// A child window that paints two colours, left and right half.
LRESULT CALLBACK TwoColours(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it Windows would go on sending
        // WM_PAINT.
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        // FillRect leaves out the right and bottom edges, so the halves neither overlap nor leave
        // a gap: at a width of 200 the left covers columns 0 to 99 and the right 100 to 199.
        RECT left = {0, 0, r.right / 2, r.bottom}, right = {r.right / 2, 0, r.right, r.bottom};
        HBRUSH a = CreateSolidBrush(RGB(10, 200, 30)), b = CreateSolidBrush(RGB(200, 10, 130));
        FillRect(dc, &left, a);
        FillRect(dc, &right, b);
        DeleteObject(a);
        DeleteObject(b);
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Container, ScreenshotShowsWhatTheWindowPaints) {
    CHostWindow& host = Host();
    HWND window = host.Handle();
    // The child reaches from 8,8 to 208,108, so the client area has to be larger than that to show
    // all of it.
    host.EnsureClientSize(240, 140);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TwoColours;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TwoColours";
    RegisterClassW(&wc);
    HWND child = CreateWindowExW(0, L"TwoColours", L"", WS_CHILD | WS_VISIBLE, 8, 8, 200, 100,
                                 window, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(child);
    host.Pump(50);
    Pixels pixels;
    ASSERT_TRUE(CaptureWindow(child, pixels));
    ASSERT_EQ(pixels.width, 200);
    ASSERT_EQ(pixels.height, 100);
    auto at = [&](int x, int y) {
        // Rows run from the top with three bytes a pixel and no padding: at(100, 0) starts at byte
        // 300. The probes take two opposite corners and both sides of the seam between the
        // colours.
        const uint8_t* p = &pixels.rgb[(static_cast<size_t>(y) * pixels.width + x) * 3];
        return RGB(p[0], p[1], p[2]);
    };
    EXPECT_EQ(at(0, 0), RGB(10, 200, 30));
    EXPECT_EQ(at(99, 99), RGB(10, 200, 30));
    EXPECT_EQ(at(100, 0), RGB(200, 10, 130));
    EXPECT_EQ(at(199, 99), RGB(200, 10, 130));

    wchar_t dir[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // With 0 as the unique number this call also creates the file, so the writer has to replace an
    // existing one.
    GetTempFileNameW(dir, L"png", 0, path);
    DWORD error = 0;
    ASSERT_TRUE(WritePngFile(path, pixels, &error)) << error;
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(path, GetFileExInfoStandard, &data));
    // The raw pixels alone are 60000 bytes. A compressed picture of two flat colours would be far
    // smaller, so this holds only while the writer stores its data uncompressed.
    EXPECT_GT(data.nFileSizeLow, 200u * 100 * 3);
    DeleteFileW(path);
    EXPECT_FALSE(WritePngFile(L"Q:\\no\\such\\folder\\x.png", pixels, &error));
    DestroyWindow(child);
}

// Records the input messages a fake slider gets.
std::vector<UINT>* g_messages;
// Runs parallel to g_messages: entry i of each belongs to the same message, so they are set,
// filled and cleared together.
std::vector<LPARAM>* g_points;
LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_messages && ((message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                       (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST))) {
        g_messages->push_back(message);
        // For a key press the virtual key in wParam is kept; for the other messages lParam, whose
        // low word is the x position for mouse input.
        g_points->push_back(message == WM_KEYDOWN ? static_cast<LPARAM>(wParam) : lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Container, SliderAndTimeLabelAreFoundAndTheSliderGetsUserInput) {
    CHostWindow& host = Host();
    HWND window = host.Handle();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The player window's shape: a dialog child holding static controls.
    HWND control = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 336, 275, window,
                                   nullptr, instance, nullptr);
    HWND dialog = CreateWindowExW(0, L"#32770", L"", WS_CHILD | WS_VISIBLE | DS_SETFONT | 0x8, 0, 0,
                                  336, 275, control, nullptr, instance, nullptr);
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_SIMPLE, 8, 0, 320, 240, dialog,
                    reinterpret_cast<HMENU>(IDC_PICTURE), instance, nullptr);
    // A decoration in the style the label is made with, and the label owner-drawn, as it turns
    // itself once made: found by its id, not by a style.
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0, 248,
                    8, 27, dialog, nullptr, instance, nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"--:--:--/00:00:10",
                                 WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 228, 248, 100, 27, dialog,
                                 reinterpret_cast<HMENU>(IDC_TIME_LABEL), instance, nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Recorder;
    wc.hInstance = instance;
    wc.lpszClassName = L"RecorderSlider";
    RegisterClassW(&wc);
    HWND slider =
        CreateWindowExW(0, L"RecorderSlider", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 15, 248, 199,
                        27, dialog, reinterpret_cast<HMENU>(IDC_SLIDER), instance, nullptr);
    ASSERT_TRUE(slider && label);
    // The search starts at the control, while the slider is a child of the dialog inside it, so it
    // has to go deeper than direct children.
    EXPECT_EQ(FindSlider(control), slider);
    EXPECT_EQ(FindTimeLabel(control), label);
    EXPECT_EQ(WindowText(label), L"--:--:--/00:00:10");
    EXPECT_EQ(FindSlider(nullptr), nullptr);

    std::vector<UINT> messages;
    std::vector<LPARAM> points;
    g_messages = &messages;
    g_points = &points;
    // The recorder stops recording with the test, however it ends.
    struct StopRecording {
        ~StopRecording() {
            g_messages = nullptr;
            g_points = nullptr;
        }
    } stopRecording;
    // The input goes through the X server: pumped until its last message is in, for at most 5 s
    // on a busy machine.
    const auto pumpUntilLast = [&](UINT last) {
        // The unsigned difference of tick counts stays right even when the counter wraps during
        // the wait.
        const DWORD start = GetTickCount();
        host.Pump(0);
        while ((messages.empty() || messages.back() != last) && GetTickCount() - start < 5000) {
            host.Pump(10);
        }
    };
    PressKey(slider, VK_END);
    // Asked before the pump: the pump also takes the X server's focus events, and a window of
    // another program on the same display may have taken the focus since.
    EXPECT_EQ(GetFocus(), slider);
    pumpUntilLast(WM_KEYUP);
    // Exactly two: the End key produces no character, so no WM_CHAR comes between press and
    // release.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(points[0], VK_END);
    EXPECT_EQ(messages[1], static_cast<UINT>(WM_KEYUP));

    messages.clear();
    points.clear();
    Drag(slider, 10, 150);
    pumpUntilLast(WM_LBUTTONUP);
    // Press, at least one move, release. Steps of at most 4 pixels from 10 to 150 in fact need 35
    // moves or more, which the loop below enforces together with the final position.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(static_cast<short>(LOWORD(points.front())), 10);
    EXPECT_EQ(messages.back(), static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(static_cast<short>(LOWORD(points.back())), 150);
    int last = 10;
    // Skips the press at the front and the release at the back. Writing i + 1 on the left avoids
    // subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i], static_cast<UINT>(WM_MOUSEMOVE));
        int x = static_cast<short>(LOWORD(points[i]));
        EXPECT_GT(x, last); // moves steadily towards the end
        EXPECT_LE(x - last, 4);
        last = x;
    }
    EXPECT_EQ(last, 150);
    // Destroying the outermost window takes the dialog, label and slider with it.
    DestroyWindow(control);
}

// Feeds a script to a fresh runner line by line and returns what it printed. Lines are numbered
// from 1, blank ones and comments included, and a newline at the very end adds no empty line. The
// inner block destroys the runner before the output is read back, so nothing it does with the file
// comes after the rewind.
std::string RunScript(CHostWindow& host, const char* script, const wchar_t* progId) {
    std::FILE* out = std::tmpfile();
    {
        ScriptRunner runner(host, progId, out);
        int number = 1;
        std::string text(script);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            runner.RunLine(number++, std::string_view(text).substr(at, end - at));
            at = end + 1;
        }
    }
    std::rewind(out);
    std::string printed;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out))
        printed += buffer;
    std::fclose(out);
    return printed;
}

TEST_F(Container, RunnerReportsBadStepsByLineAndGoesOn) {
    std::string printed = RunScript(Host(),
                                    "# a page without its control\n"
                                    "param ViewWidth 640\n"
                                    "\n"
                                    "jump 3\n"
                                    "set FrameCount 100\n"
                                    "wait 20\n"
                                    "call PlayEvent\n"
                                    "destroy\n",
                                    L"Tolvane.NoSuchControl.1");
    EXPECT_EQ(
        printed,
        "param ViewWidth = 640\n"
        "line 4: bad step: unknown step jump\n"
        "line 5: cannot create the control Tolvane.NoSuchControl.1: no such ProgID in the registry "
        "(0x800401F3)\n"
        "wait 20 ms\n"
        "line 7: cannot create the control Tolvane.NoSuchControl.1: no such ProgID in the registry "
        "(0x800401F3)\n"
        "destroy\n");
}

TEST_F(Container, AProgIdThatIsNotRegisteredLeavesNothingActive) {
    CHostWindow& host = Host();
    HostedControl none(L"Tolvane.NoSuchControl.1");
    // CO_E_CLASSSTRING is the 0x800401F3 that the script runner prints in the case above.
    EXPECT_EQ(none.Activate(host.Handle(), host.Frame()), CO_E_CLASSSTRING);
    EXPECT_FALSE(none.Active());
}

} // namespace
} // namespace tolvane::host
