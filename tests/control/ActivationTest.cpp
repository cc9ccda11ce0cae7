// The control activated in place in a container window (the host's control site), as a page
// shows it: its window, the container's background colour, and the Properties verb with its
// one page.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "player/PlayerLayout.h"
#include "tests/control/OcxTestSupport.h"
#include "tests/support/OleaccHere.h"
#include "tests/stream/FixtureServer.h"
#include "tools/host/ControlSite.h"
#include "tools/host/HostedControl.h"

namespace tolvane::test {
namespace {

const wchar_t kProgId[] = L"TOLVANE.TolvaneCtrl.1";
const COLORREF kBackground = RGB(0x12, 0x9A, 0x56);

void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[128] = {};
    GetClassNameW(hwnd, name, 128);
    return name;
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    return text;
}

// A visible top-level window standing in for the page.
class ContainerWindow {
public:
    ContainerWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TolvaneTestContainer";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, L"TolvaneTestContainer", L"container",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1100, 950, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(hwnd_, SW_SHOW);
        UpdateWindow(hwnd_);
        frame_ = new host::CInPlaceFrame(hwnd_);
    }
    ~ContainerWindow() {
        frame_->Detach();
        frame_->Release();
        DestroyWindow(hwnd_);
    }
    ContainerWindow(const ContainerWindow&) = delete;
    ContainerWindow& operator=(const ContainerWindow&) = delete;

    HWND Handle() const { return hwnd_; }
    host::CInPlaceFrame* Frame() const { return frame_; }

private:
    HWND hwnd_ = nullptr;
    host::CInPlaceFrame* frame_ = nullptr;
};

class Activation : public ::testing::Test {
protected:
    // One container for the suite: under Wine without a window manager, hiding or destroying a
    // shown top-level window waits about two seconds for the X server.
    // The control is registered by control_register before this program runs.
    static void SetUpTestSuite() {
        suiteCom_ = new ComApartment();
        containerWindow_ = new ContainerWindow();
    }
    static void TearDownTestSuite() {
        delete containerWindow_;
        containerWindow_ = nullptr;
        delete suiteCom_;
        suiteCom_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(SUCCEEDED(suiteCom_->Result())); }

    // Activates a control of the given size (with the page's parameters) in the container.
    HRESULT Activate(host::HostedControl& control, int width, int height) {
        control.SetBackground(kBackground);
        control.SetSize(width, height);
        HRESULT hr = control.Activate(container_.Handle(), container_.Frame());
        Pump(150);
        return hr;
    }

    IOleObject* OleObjectOf(host::HostedControl& control) {
        IOleObject* object = nullptr;
        if (control.ActiveObject()) {
            control.ActiveObject()->QueryInterface(IID_IOleObject,
                                                   reinterpret_cast<void**>(&object));
        }
        return object;
    }

    static ComApartment* suiteCom_;
    static ContainerWindow* containerWindow_;
    ContainerWindow& container_ = *containerWindow_;
};

ComApartment* Activation::suiteCom_ = nullptr;
ContainerWindow* Activation::containerWindow_ = nullptr;

TEST_F(Activation, ControlWindowIsASuperclassedStaticChildOfTheContainer) {
    host::HostedControl control(kProgId);
    ASSERT_EQ(Activate(control, 700, 500), S_OK);
    HWND hwnd = control.Window();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetParent(hwnd), container_.Handle());
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // Our own class, made from the system's "STATIC" class.
    const std::wstring name = ClassOf(hwnd);
    EXPECT_NE(name.find(L"STATIC"), std::wstring::npos) << Narrow(name);
    WNDCLASSW staticClass = {};
    ASSERT_TRUE(GetClassInfoW(nullptr, L"STATIC", &staticClass));
    EXPECT_NE(reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)),
              reinterpret_cast<void*>(staticClass.lpfnWndProc));
    RECT rc;
    GetClientRect(hwnd, &rc);
    EXPECT_EQ(rc.right, 700);
    EXPECT_EQ(rc.bottom, 500);

    control.Destroy();
    EXPECT_FALSE(IsWindow(hwnd));
}

// What the container's window holds is what a screen reader finds: the control's window answers
// with the player's tree; the focus the container gives it (Tab into the control, a UI
// activation) goes to the slider; Tab is left to the container, which moves on.
TEST_F(Activation, TheControlsWindowLeadsReadersAndTheFocusToThePlayer) {
    if (const char* why = OleaccMissing()) {
        GTEST_SKIP() << why;
    }
    host::HostedControl control(kProgId);
    ASSERT_EQ(Activate(control, 336, 275), S_OK);
    HWND hwnd = control.Window();
    IAccessible* whole = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                         reinterpret_cast<void**>(&whole)),
              S_OK);
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role;
    VariantInit(&role);
    EXPECT_EQ(whole->get_accRole(self, &role), S_OK);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_GROUPING);
    LONG count = 0;
    EXPECT_EQ(whole->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    VARIANT first = self;
    first.lVal = 1;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(whole->get_accChild(first, &dispatch), S_OK);
    HWND slider = nullptr;
    IAccessible* sliderObject = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&sliderObject)),
              S_OK);
    EXPECT_EQ(WindowFromAccessibleObject(sliderObject, &slider), S_OK);
    sliderObject->Release();
    dispatch->Release();
    whole->Release();
    ASSERT_TRUE(IsChild(hwnd, slider));

    SetFocus(hwnd);
    EXPECT_EQ(GetFocus(), slider);
    MSG tab = {slider, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_EQ(control.ActiveObject()->TranslateAccelerator(&tab), S_FALSE);
    control.Destroy();
}

TEST_F(Activation, ContainersBackgroundShowsWhereNothingCoversTheControl) {
    host::HostedControl control(kProgId);
    ASSERT_EQ(Activate(control, 900, 800), S_OK);
    HWND hwnd = control.Window();
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    HDC dc = GetDC(hwnd);
    // The corner far from the player window, and the middle of the right edge.
    const POINT points[] = {{890, 790}, {895, 400}, {450, 795}};
    for (const POINT& p : points) {
        EXPECT_EQ(GetPixel(dc, p.x, p.y), kBackground) << "at " << p.x << "," << p.y;
    }
    ReleaseDC(hwnd, dc);
}

// What the Properties verb put on the screen, found from a timer while the frame is modal.
struct PropertyFrameSeen {
    bool sheetFound = false;
    int tabCount = -1;
    std::wstring tabText;
    std::wstring pageText;
    int pageChildren = -1;
    bool closed = false;
    DWORD started = 0;
};
PropertyFrameSeen g_seen;

BOOL CALLBACK CollectChildren(HWND hwnd, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK InspectTopLevel(HWND hwnd, LPARAM) {
    if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32770") {
        return TRUE;
    }
    std::vector<HWND> all;
    EnumChildWindows(hwnd, CollectChildren, reinterpret_cast<LPARAM>(&all));
    HWND tab = nullptr;
    HWND text = nullptr;
    for (HWND child : all) {
        const std::wstring name = ClassOf(child);
        if (_wcsicmp(name.c_str(), WC_TABCONTROLW) == 0) {
            tab = child;
        }
        if (_wcsicmp(name.c_str(), L"Static") == 0 &&
            TextOf(child).find(L"TODO: Place controls") == 0) {
            text = child;
        }
    }
    if (!tab || !text) {
        return TRUE;
    }
    g_seen.sheetFound = true;
    g_seen.tabCount = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    wchar_t caption[64] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = caption;
    item.cchTextMax = 64;
    SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    g_seen.tabText = caption;
    g_seen.pageText = TextOf(text);
    std::vector<HWND> pageChildren;
    EnumChildWindows(GetParent(text), CollectChildren, reinterpret_cast<LPARAM>(&pageChildren));
    g_seen.pageChildren = static_cast<int>(pageChildren.size());
    PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    g_seen.closed = true;
    return FALSE;
}

VOID CALLBACK LookForPropertyFrame(HWND, UINT, UINT_PTR timer, DWORD) {
    if (g_seen.closed) {
        return;
    }
    EnumThreadWindows(GetCurrentThreadId(), InspectTopLevel, 0);
    if (!g_seen.closed && GetTickCount() - g_seen.started > 10000) {
        // Never found: close whatever modal frame there is so the test ends.
        HWND active = GetActiveWindow();
        if (active) {
            PostMessageW(active, WM_COMMAND, IDCANCEL, 0);
        }
        g_seen.closed = true;
    }
}

TEST_F(Activation, PropertiesVerbShowsTheGeneralPage) {
    host::HostedControl control(kProgId);
    ASSERT_EQ(Activate(control, 400, 300), S_OK);
    IOleObject* object = OleObjectOf(control);
    ASSERT_NE(object, nullptr);
    g_seen = PropertyFrameSeen{};
    g_seen.started = GetTickCount();
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, LookForPropertyFrame);
    const HRESULT hr =
        object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, container_.Handle(), nullptr);
    KillTimer(nullptr, timer);
    object->Release();
    EXPECT_EQ(hr, S_OK);
    ASSERT_TRUE(g_seen.sheetFound) << "no property frame with the page's text appeared";
    EXPECT_EQ(g_seen.tabCount, 1);
    EXPECT_EQ(Narrow(g_seen.tabText), "General");
    EXPECT_EQ(Narrow(g_seen.pageText),
              "TODO: Place controls to manipulate properties of Tolvane Control on this dialog.");
    EXPECT_EQ(g_seen.pageChildren, 1);
    // The control is still there and answers.
    VARIANT result;
    VariantInit(&result);
    std::wstring failure;
    EXPECT_EQ(control.Invoke(L"GetEventProgress", DISPATCH_METHOD, nullptr, &result, &failure),
              S_OK)
        << Narrow(failure);
}

// ---- with the player window and a stream server on loopback

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(TOLVANE_SOURCE_UNIX_DIR) + "/tests/control/fixtures/" + name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The recording server's answer: the multipart headers, then a few frames of one orange JPEG,
// then the connection stays open as an endless stream does.
Script OrangeStream() {
    const std::string jpeg = ReadFixture("orange.jpg");
    const std::string part =
        "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
        jpeg + "\r\n--frame\r\n";
    return {SendBytes("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                      "boundary=frame\r\n\r\n--frame\r\n"),
            SendBytes(part, 5), StallForever()};
}

const COLORREF kOrange = RGB(240, 140, 20);

bool Near(COLORREF a, COLORREF b, int tolerance = 30) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

struct FindBySize {
    int width;
    int height;
    HWND found;
};

BOOL CALLBACK MatchSize(HWND hwnd, LPARAM param) {
    auto* find = reinterpret_cast<FindBySize*>(param);
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (rc.right == find->width && rc.bottom == find->height) {
        find->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The picture view: the one window inside the control that has the picture's size.
HWND PictureOf(HWND control, int width, int height) {
    FindBySize find = {width, height, nullptr};
    EnumChildWindows(control, MatchSize, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

COLORREF CentreOf(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC dc = GetDC(hwnd);
    const COLORREF colour = GetPixel(dc, rc.right / 2, rc.bottom / 2);
    ReleaseDC(hwnd, dc);
    return colour;
}

// Pumps until the picture's centre is near `colour`, for at most ms.
bool WaitForPicture(HWND picture, COLORREF colour, DWORD ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        Pump(50);
        if (Near(CentreOf(picture), colour)) {
            return true;
        }
    }
    return false;
}

class Player : public Activation {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    // A control pointed at `server`, activated, its event values set by script.
    HRESULT Start(host::HostedControl& control, const FixtureServer& server, int width = 600,
                  int height = 400) {
        control.AddParam(L"IPAddress", L"127.0.0.1");
        control.AddParam(L"Port", std::to_wstring(server.Port()));
        control.AddParam(L"ViewWidth", std::to_wstring(kWidth));
        control.AddParam(L"ViewHeight", std::to_wstring(kHeight));
        HRESULT hr = Activate(control, width, height);
        if (FAILED(hr)) {
            return hr;
        }
        Set(control, L"EventID", 7);
        Set(control, L"FrameCount", 10);
        Set(control, L"EventStartTime", 1000);
        Set(control, L"EventEndTime", 1010);
        Set(control, L"EventTimeStamp", 5000000000.0);
        return S_OK;
    }

    // A script property set or a method call with one argument; fails the test on an error.
    static void Invoke(host::HostedControl& control, const wchar_t* name, WORD kind,
                       VARIANT value) {
        VARIANT none;
        std::wstring failure;
        EXPECT_EQ(control.Invoke(name, kind, &value, &none, &failure), S_OK)
            << Narrow(name) << ": " << Narrow(failure);
        VariantClear(&value);
    }

    static void Set(host::HostedControl& control, const wchar_t* name, double number) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_R8;
        V_R8(&v) = number;
        Invoke(control, name, DISPATCH_PROPERTYPUT, v);
    }

    static void SetText(host::HostedControl& control, const wchar_t* name, const wchar_t* text) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(text);
        Invoke(control, name, DISPATCH_PROPERTYPUT, v);
    }

    static void StopEvent(host::HostedControl& control, LONG seek) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = seek;
        Invoke(control, L"StopEvent", DISPATCH_METHOD, v);
    }

    static LONG Progress(host::HostedControl& control) {
        VARIANT result;
        VariantInit(&result);
        std::wstring failure;
        EXPECT_EQ(control.Invoke(L"GetEventProgress", DISPATCH_METHOD, nullptr, &result, &failure),
                  S_OK);
        return V_VT(&result) == VT_I4 ? V_I4(&result) : -999;
    }
};

TEST_F(Player, StopEventSeeksToTheFirstFrameOnlyForPositiveArguments) {
    struct Case {
        LONG argument;
        bool seeks;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE("StopEvent(" + std::to_string(c.argument) + ")");
        FixtureServer server(OrangeStream());
        host::HostedControl control(kProgId);
        ASSERT_EQ(Start(control, server), S_OK);
        HWND picture = PictureOf(control.Window(), kWidth, kHeight);
        ASSERT_NE(picture, nullptr) << "no picture view of " << kWidth << " by " << kHeight;
        EXPECT_EQ(Progress(control), 0);
        StopEvent(control, c.argument);
        if (c.seeks) {
            // One request for the first frame (the worker closes the connection after it), and
            // that frame on the picture.
            ASSERT_TRUE(server.WaitForClosed(1, 10000));
            const std::string request = server.Request(0);
            EXPECT_NE(
                request.find(
                    "GET /ovisto/cgi/player_src.cgi?eventid=7&framestart=0&timestamp=5000000000 "),
                std::string::npos)
                << request;
            EXPECT_TRUE(WaitForPicture(picture, kOrange, 10000)) << "the first frame was not shown";
        } else {
            // The blank picture, and no request at all.
            EXPECT_TRUE(WaitForPicture(picture, RGB(0, 0, 0), 5000))
                << "the picture did not turn blank";
            Pump(1000);
            EXPECT_EQ(server.Connections(), 0) << server.Request(0);
        }
        EXPECT_EQ(Progress(control), 0);
        control.Destroy();
    }
}

TEST_F(Player, RequestCarriesTheCookieAndThePagesCredentials) {
    struct Case {
        const char* what;
        const wchar_t* user;
        const wchar_t* password;
        const char* authorization;
    };
    const Case cases[] = {
        {"defaults", nullptr, nullptr, "Authorization: Basic cm9vdDpxYXZybw==\r\n"},
        {"from the page", L"operator", L"Zq9-secret",
         "Authorization: Basic b3BlcmF0b3I6WnE5LXNlY3JldA==\r\n"},
    };
    // The credentials go only in answer to the server's 401, in the same attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureServer server([](int connection) {
            return connection == 0
                       ? Script{SendBytes("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                          "realm=\"r\"\r\n\r\n")}
                       : OrangeStream();
        });
        host::HostedControl control(kProgId);
        if (c.user) {
            control.AddParam(L"UserName", c.user);
            control.AddParam(L"Password", c.password);
        }
        ASSERT_EQ(Start(control, server), S_OK);
        SetText(control, L"Cookie", L"sid=ab12cd");
        StopEvent(control, 1);
        ASSERT_TRUE(server.WaitForClosed(2, 10000));
        EXPECT_EQ(server.Request(0).find("Authorization"), std::string::npos) << server.Request(0);
        const std::string request = server.Request(1);
        EXPECT_NE(request.find(c.authorization), std::string::npos) << request;
        EXPECT_NE(request.find("sid=ab12cd"), std::string::npos) << request;
        control.Destroy();
    }
}

TEST_F(Player, ResizingTheControlLeavesThePlayerWindowAlone) {
    FixtureServer server(OrangeStream());
    host::HostedControl control(kProgId);
    ASSERT_EQ(Start(control, server), S_OK);
    HWND player = FindWindowExW(control.Window(), nullptr, L"#32770", nullptr);
    ASSERT_NE(player, nullptr);
    RECT before;
    GetWindowRect(player, &before);
    ASSERT_EQ(control.Resize(700, 520), S_OK);
    Pump(100);
    RECT controlRect;
    GetClientRect(control.Window(), &controlRect);
    EXPECT_EQ(controlRect.right, 700);
    EXPECT_EQ(controlRect.bottom, 520);
    RECT after;
    GetWindowRect(player, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    // The area the control gained shows the container's background.
    HDC dc = GetDC(control.Window());
    for (const POINT& p : {POINT{690, 10}, POINT{650, 510}, POINT{10, 510}}) {
        EXPECT_EQ(GetPixel(dc, p.x, p.y), kBackground) << "at " << p.x << "," << p.y;
    }
    ReleaseDC(control.Window(), dc);
}

// A page zoomed by a container that leaves the display scale to the control: it sets the
// extent of the page's size and gives a rectangle as many times larger as the zoom. The player
// is laid out at the zoom's scale in pixels of that rectangle (picture, frame and strip, the
// frame shown again at the new size), back at the window's scale at 100 %, and a page zoomed out
// keeps the window's scale, cut by the container as any smaller rectangle is.
TEST_F(Player, AZoomedPageLaysThePlayerOutAtTheZoomsScale) {
    HDC screen = GetDC(nullptr);
    const int screenDpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    if (screenDpi != 96) {
        GTEST_SKIP() << "the cases are figured for a 96-DPI screen; this one has " << screenDpi;
    }
    FixtureServer server(OrangeStream());
    host::HostedControl control(kProgId);
    const PlayerLayout page = ComputePlayerLayout(kWidth, kHeight);
    const int pageWidth = page[kBottomBar].right;   // 176
    const int pageHeight = page[kBottomBar].bottom; // 155
    ASSERT_EQ(Start(control, server, pageWidth, pageHeight), S_OK);
    StopEvent(control, 1); // the first frame, which stays
    HWND player = FindWindowExW(control.Window(), nullptr, L"#32770", nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(WaitForPicture(PictureOf(player, kWidth, kHeight), kOrange, 10000));

    RECT startSize;
    GetClientRect(player, &startSize);

    IOleObject* object = OleObjectOf(control);
    ASSERT_NE(object, nullptr);
    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)),
              S_OK);
    const struct {
        const char* behaviour;
        int zoomPercent;
        int32_t dpi;
        int32_t strip; // border under the picture and the strip
    } cases[] = {
        {"150 %", 150, 144, 53},        {"200 %", 200, 192, 70},
        {"back to 100 %", 100, 96, 35}, {"zoomed out to 50 %: the window's scale", 50, 96, 35},
        {"125 %", 125, 120, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        SIZEL extent = {MulDiv(pageWidth, 2540, 96), MulDiv(pageHeight, 2540, 96)};
        ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
        const RECT position = {0, 0, MulDiv(pageWidth, c.zoomPercent, 100),
                               MulDiv(pageHeight, c.zoomPercent, 100)};
        RECT clip;
        GetClientRect(container_.Handle(), &clip);
        ASSERT_EQ(inPlace->SetObjectRects(&position, &clip), S_OK);
        Pump(100);

        const PlayerLayout layout = ComputePlayerLayout(kWidth, kHeight, c.dpi);
        EXPECT_EQ(layout[kBottomBar].bottom - layout[kPicture].bottom, c.strip);
        int i = 0;
        for (HWND child = GetWindow(player, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT), ++i) {
            ASSERT_LT(i, kLayoutPieceCount);
            RECT r;
            GetWindowRect(child, &r);
            MapWindowPoints(HWND_DESKTOP, player, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ((LayoutRect{r.left, r.top, r.right, r.bottom}), layout.rects[i])
                << "child " << i;
        }
        EXPECT_EQ(i, kLayoutPieceCount);
        RECT client;
        GetClientRect(player, &client);
        EXPECT_GE(client.right, layout[kBottomBar].right) << "the player window holds it all";
        EXPECT_GE(client.bottom, layout[kBottomBar].bottom) << "the player window holds it all";
        if (c.dpi == 96) {
            EXPECT_TRUE(EqualRect(&client, &startSize)) << "the player window as large as at first";
        }
        // The frame on screen is decoded again at the picture's new size (where the container
        // shows its middle).
        HWND picture = PictureOf(player, layout.width, layout.height);
        ASSERT_NE(picture, nullptr) << layout.width << " x " << layout.height;
        if (c.zoomPercent >= 100) {
            EXPECT_TRUE(WaitForPicture(picture, kOrange, 5000));
        }
    }
    inPlace->Release();
    object->Release();
}

TEST_F(Player, AWindowCreatedAgainOnTheSameControlPlays) {
    FixtureServer server(OrangeStream());
    host::HostedControl control(kProgId);
    ASSERT_EQ(Start(control, server), S_OK);
    IOleObject* object = OleObjectOf(control);
    ASSERT_NE(object, nullptr);
    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)),
              S_OK);
    const HWND first = control.Window();

    // Deactivated: the window goes, the methods do nothing.
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(first));
    StopEvent(control, 1);
    EXPECT_EQ(Progress(control), 0);

    // Activated again: a new window with a new player window that plays.
    RECT position = {0, 0, 600, 400};
    ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, container_.Handle(),
                             &position),
              S_OK);
    HWND again = nullptr;
    ASSERT_EQ(inPlace->GetWindow(&again), S_OK);
    ASSERT_TRUE(IsWindow(again));
    Pump(100);
    StopEvent(control, 1);
    ASSERT_TRUE(server.WaitForClosed(1, 10000));
    EXPECT_NE(server.Request(0).find("framestart=0&"), std::string::npos) << server.Request(0);
    HWND picture = PictureOf(again, kWidth, kHeight);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(WaitForPicture(picture, kOrange, 10000));
    inPlace->Release();
    object->Release();
}

TEST_F(Player, PlayPauseResumeReachThePlayerWindow) {
    // Every connection: a few frames, then the stream stays open.
    FixtureServer server(OrangeStream());
    host::HostedControl control(kProgId);
    ASSERT_EQ(Start(control, server), S_OK);
    Set(control, L"StartFrame", 2);
    HWND picture = PictureOf(control.Window(), kWidth, kHeight);
    ASSERT_NE(picture, nullptr);

    std::wstring failure;
    VARIANT none;
    ASSERT_EQ(control.Invoke(L"PlayEvent", DISPATCH_METHOD, nullptr, &none, &failure), S_OK)
        << Narrow(failure);
    ASSERT_TRUE(server.WaitForConnections(1, 10000));
    EXPECT_TRUE(WaitForPicture(picture, kOrange, 10000));
    // The five frames the server sends move the slider from the start frame on.
    const DWORD start = GetTickCount();
    while (Progress(control) < 7 && GetTickCount() - start < 10000) {
        Pump(50);
    }
    EXPECT_EQ(Progress(control), 7);
    EXPECT_NE(server.Request(0).find("framestart=2&"), std::string::npos) << server.Request(0);

    // Pause closes the connection; Resume asks again from the slider's position.
    ASSERT_EQ(control.Invoke(L"PauseEvent", DISPATCH_METHOD, nullptr, &none, &failure), S_OK)
        << Narrow(failure);
    ASSERT_TRUE(server.WaitForClosed(1, 10000));
    ASSERT_EQ(control.Invoke(L"ResumeEvent", DISPATCH_METHOD, nullptr, &none, &failure), S_OK)
        << Narrow(failure);
    ASSERT_TRUE(server.WaitForConnections(2, 10000));
    // Read after the accept; a connection made ahead while paused carries it, or none.
    const DWORD asked = GetTickCount();
    while (server.Requests() < 2 && GetTickCount() - asked < 10000) {
        Pump(20);
    }
    std::string resumed;
    for (int i = 1; i < server.Connections() && resumed.empty(); ++i) {
        resumed = server.Request(i);
    }
    EXPECT_NE(resumed.find("framestart=7&"), std::string::npos) << resumed;
}

// The page's events, as a page's handlers receive them: every frame in order, then the end once;
// a pause; the status of a refusal. None arrives while a call of the page's is inside the
// control, none nested in another, and none once the control is being destroyed.
TEST_F(Player, EventsReachThePageInOrderOutsideItsCallsAndNotAfterDestroy) {
    const std::string jpeg = ReadFixture("orange.jpg");
    const std::string part =
        "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
        jpeg + "\r\n--frame\r\n";
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                             "boundary=frame\r\n\r\n--frame\r\n";
    // The whole event (ten frames), then a stream that stays open, then refusals.
    FixtureServer server([&](int connection) {
        if (connection == 0) {
            return Script{SendBytes(head), SendBytes(part, 10)};
        }
        if (connection == 1) {
            return Script{SendBytes(head), SendBytes(part, 3), StallForever()};
        }
        return Script{SendBytes("HTTP/1.0 403 Forbidden\r\n\r\n")};
    });
    host::HostedControl control(kProgId);
    std::vector<std::string> events;
    bool insideCall = false;
    bool insideEvent = false;
    int misplaced = 0;
    control.SetEventPrinter([&](const std::string& line) {
        if (insideCall || insideEvent) {
            ++misplaced;
        }
        events.push_back(line);
        insideEvent = true;
        if (line == "event FrameShown 4") {
            // A handler that calls back into the control: nothing fires inside it.
            const size_t before = events.size();
            EXPECT_EQ(Progress(control), 5);
            EXPECT_EQ(events.size(), before);
        }
        insideEvent = false;
    });
    ASSERT_EQ(Start(control, server), S_OK);
    Set(control, L"EventEndTime", 1002); // 200 ms a frame
    auto call = [&](const wchar_t* method) {
        insideCall = true;
        std::wstring failure;
        VARIANT none;
        EXPECT_EQ(control.Invoke(method, DISPATCH_METHOD, nullptr, &none, &failure), S_OK)
            << Narrow(failure);
        insideCall = false;
    };
    auto waitFor = [&](const std::string& line) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 20000) {
            if (std::find(events.begin(), events.end(), line) != events.end()) {
                return true;
            }
            Pump(20);
        }
        return false;
    };

    call(L"PlayEvent");
    ASSERT_TRUE(waitFor("event PlaybackEnded"));
    Pump(300);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back("event FrameShown " + std::to_string(i));
    }
    expected.push_back("event PlaybackEnded");
    EXPECT_EQ(events, expected);

    events.clear();
    call(L"PlayEvent");
    ASSERT_TRUE(waitFor("event FrameShown 1"));
    call(L"PauseEvent");
    ASSERT_TRUE(waitFor("event PlaybackPaused"));
    call(L"PauseEvent"); // already paused: nothing more to tell
    Pump(300);
    EXPECT_EQ(std::count(events.begin(), events.end(), "event PlaybackPaused"), 1);

    events.clear();
    call(L"ResumeEvent");
    ASSERT_TRUE(waitFor("event ConnectionFailed 403"));

    // Destroyed while failed attempts go on: nothing after that.
    control.Destroy();
    const size_t atDestroy = events.size();
    Pump(1500);
    EXPECT_EQ(events.size(), atDestroy);
    EXPECT_EQ(misplaced, 0);
}

// The worker threads count as uses of the module: once the last control and its worker are gone
// the module may be unloaded, and not before.
TEST_F(Player, ModuleMayUnloadOnceControlsAndWorkersHaveGone) {
    FixtureServer server(OrangeStream());
    auto control = std::make_unique<host::HostedControl>(kProgId);
    ASSERT_EQ(Start(*control, server), S_OK);
    HMODULE ocx = GetModuleHandleW(OcxPath().c_str());
    ASSERT_NE(ocx, nullptr);
    using CanUnloadNow = HRESULT(WINAPI*)();
    auto canUnload = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(ocx, "DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    StopEvent(*control, 1);
    ASSERT_TRUE(server.WaitForClosed(1, 10000));
    EXPECT_EQ(canUnload(), S_FALSE);
    control.reset();
    const DWORD start = GetTickCount();
    while (canUnload() != S_OK && GetTickCount() - start < 5000) {
        Pump(20);
    }
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(Player, TwoControlsPlayIndependentlyAndOneOutlivesTheOther) {
    FixtureServer first(OrangeStream());
    FixtureServer second(OrangeStream());
    auto a = std::make_unique<host::HostedControl>(kProgId);
    host::HostedControl b(kProgId);
    ASSERT_EQ(Start(*a, first, 300, 200), S_OK);
    b.SetOrigin(POINT{320, 0});
    ASSERT_EQ(Start(b, second, 300, 200), S_OK);
    Set(b, L"EventID", 8);

    StopEvent(*a, 1);
    ASSERT_TRUE(first.WaitForClosed(1, 10000));
    EXPECT_NE(first.Request(0).find("eventid=7&"), std::string::npos);
    EXPECT_EQ(second.Connections(), 0);

    a->Destroy();
    a.reset();
    StopEvent(b, 1);
    ASSERT_TRUE(second.WaitForClosed(1, 10000));
    EXPECT_NE(second.Request(0).find("eventid=8&"), std::string::npos) << second.Request(0);
    HWND picture = PictureOf(b.Window(), kWidth, kHeight);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(WaitForPicture(picture, kOrange, 10000));
    EXPECT_EQ(Progress(b), 0);
}

} // namespace
} // namespace tolvane::test
