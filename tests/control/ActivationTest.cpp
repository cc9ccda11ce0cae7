// The control activated in place in a container window (the host's control site), as a page
// shows it: its window, the container's background colour, and the Properties verb with its
// one page.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "tests/control/OcxTestSupport.h"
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
        hwnd_ = CreateWindowExW(0, L"TolvaneTestContainer", L"container", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                1100, 950, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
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
    static void SetUpTestSuite() {
        ASSERT_EQ(Regsvr32(false), 0);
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
            control.ActiveObject()->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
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
        if (_wcsicmp(name.c_str(), L"Static") == 0 && TextOf(child).find(L"TODO: Place controls") == 0) {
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
    const HRESULT hr = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, container_.Handle(), nullptr);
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
    EXPECT_EQ(control.Invoke(L"GetEventProgress", DISPATCH_METHOD, nullptr, &result, &failure), S_OK)
        << Narrow(failure);
}

} // namespace
} // namespace tolvane::test
