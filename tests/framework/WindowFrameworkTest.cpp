// The framework's windows under Wine: message tables and their chain, the default processing of
// a taken-over system window, reflected owner drawing, destruction from either side, and handlers
// that throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "framework/DC.h"
#include "framework/Static.h"
#include "tests/widgets/TestWindow.h"

namespace tolvane::test {
namespace {

constexpr UINT kAsk = WM_APP + 1;
constexpr UINT kThrow = WM_APP + 2;
constexpr UINT kNested = WM_APP + 3;

class BaseStatic : public CStatic {
public:
    std::vector<const char*> calls;

protected:
    LRESULT OnAsk(WPARAM, LPARAM) {
        calls.push_back("base ask");
        return 1;
    }
    LRESULT OnSetText(WPARAM, LPARAM) {
        calls.push_back("base settext");
        return Default();
    }
    DECLARE_MESSAGE_TABLE(BaseStatic)
};

BEGIN_MESSAGE_TABLE(BaseStatic, CStatic)
    ON_MESSAGE(kAsk, OnAsk)
    ON_MESSAGE(WM_SETTEXT, OnSetText)
END_MESSAGE_TABLE()

class DerivedStatic : public BaseStatic {
public:
    int drawn = 0;
    UINT nestedSeen = 0;

protected:
    LRESULT OnAsk(WPARAM wParam, LPARAM) {
        calls.push_back("derived ask");
        return 2 + static_cast<LRESULT>(wParam);
    }
    LRESULT OnThrow(WPARAM, LPARAM) { throw std::bad_alloc(); }
    // Sends another message from inside a handler, then asks for the default processing of the
    // outer one: it must still be the outer message.
    LRESULT OnNested(WPARAM, LPARAM) {
        SendMessage(WM_GETTEXTLENGTH); // default processing: the text's length, 5
        nestedSeen = static_cast<UINT>(Default());
        return 7;
    }
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        ++drawn;
        ::FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
    DECLARE_MESSAGE_TABLE(DerivedStatic)
};

BEGIN_MESSAGE_TABLE(DerivedStatic, BaseStatic)
    ON_MESSAGE(kAsk, OnAsk)
    ON_MESSAGE(kThrow, OnThrow)
    ON_MESSAGE(kNested, OnNested)
END_MESSAGE_TABLE()

TEST(WindowFramework, TablesChainToTheBaseAndTheSystemClass) {
    TestParentWindow& parent = SharedParent();
    DerivedStatic control;
    RECT rect = {0, 0, 40, 20};
    ASSERT_TRUE(control.Create(L"first", WS_CHILD | WS_VISIBLE, rect, &parent));
    EXPECT_EQ(CWnd::FromHandle(control.m_hWnd), &control);

    EXPECT_EQ(control.SendMessage(kAsk, 1), 3) << "the derived table wins";
    EXPECT_EQ(::SetWindowTextW(control.m_hWnd, L"second"), TRUE);
    wchar_t text[16] = {};
    // WM_GETTEXT is in no table: the STATIC class's own procedure answers it.
    ::GetWindowTextW(control.m_hWnd, text, 16);
    EXPECT_STREQ(text, L"second") << "the base's handler passed WM_SETTEXT on by Default()";
    ASSERT_EQ(control.calls.size(), 2u);
    EXPECT_STREQ(control.calls[0], "derived ask");
    EXPECT_STREQ(control.calls[1], "base settext");
}

TEST(WindowFramework, DefaultAnswersTheMessageBeingHandled) {
    TestParentWindow& parent = SharedParent();
    DerivedStatic control;
    RECT rect = {0, 0, 40, 20};
    ASSERT_TRUE(control.Create(L"abcde", WS_CHILD, rect, &parent));
    EXPECT_EQ(control.SendMessage(kNested), 7);
    // The STATIC class answers a WM_APP message with 0; 5 would be the nested message's answer.
    EXPECT_EQ(control.nestedSeen, 0u);
}

TEST(WindowFramework, OwnerDrawnChildDrawsItselfThroughReflection) {
    TestParentWindow& parent = SharedParent();
    DerivedStatic control;
    RECT rect = {50, 50, 70, 60};
    ASSERT_TRUE(control.Create(L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, rect, &parent));
    control.Invalidate();
    const std::vector<COLORREF> pixels = PixelsOf(control.m_hWnd, 20, 10);
    EXPECT_GE(control.drawn, 1);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), RGB(0, 0, 0)), 200);
}

TEST(WindowFramework, HandlerThatThrowsLeavesOnlyThatMessageUnhandled) {
    TestParentWindow& parent = SharedParent();
    DerivedStatic control;
    RECT rect = {0, 0, 40, 20};
    ASSERT_TRUE(control.Create(L"", WS_CHILD, rect, &parent));
    EXPECT_EQ(control.SendMessage(kThrow), 0);
    EXPECT_EQ(control.SendMessage(kAsk, 0), 2) << "the window goes on working";
}

// A window of the framework's own class and a superclass of "STATIC": the same table, routed
// by the same procedure from WM_NCCREATE on.
class OwnWindow : public CWnd {
public:
    std::vector<UINT> seen;

protected:
    LRESULT OnCreate(WPARAM, LPARAM) {
        seen.push_back(WM_CREATE);
        return Default();
    }
    LRESULT OnAsk(WPARAM wParam, LPARAM) { return 40 + static_cast<LRESULT>(wParam); }
    LRESULT OnThrow(WPARAM, LPARAM) { throw std::bad_alloc(); }
    LRESULT OnThrowOther(WPARAM, LPARAM) { throw 5; }
    DECLARE_MESSAGE_TABLE(OwnWindow)
};

BEGIN_MESSAGE_TABLE(OwnWindow, CWnd)
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(kAsk, OnAsk)
    ON_MESSAGE(kThrow, OnThrow)
    ON_MESSAGE(kNested, OnThrowOther)
END_MESSAGE_TABLE()

TEST(WindowFramework, HandlerThatThrowsInEveryKindOfWindowIsStoppedAtTheWindowProcedure) {
    TestParentWindow& parent = SharedParent();
    const RECT rect = {0, 0, 40, 20};
    struct Case {
        const char* kind;
        bool superclass;
    };
    for (const Case c : {Case{"own class", false}, Case{"superclass of STATIC", true}}) {
        OwnWindow window;
        ASSERT_TRUE(
            c.superclass
                ? window.CreateSuperclass(L"STATIC", 0, L"super", WS_CHILD, rect, parent.m_hWnd, 0)
                : window.CreateEx(0, nullptr, L"own", WS_CHILD, rect, parent.m_hWnd, 0))
            << c.kind;
        EXPECT_EQ(window.seen, std::vector<UINT>{WM_CREATE}) << c.kind;
        EXPECT_EQ(CWnd::FromHandle(window.m_hWnd), &window) << c.kind;
        EXPECT_EQ(window.SendMessage(kThrow), 0) << c.kind;
        EXPECT_EQ(window.SendMessage(kNested), 0) << c.kind << ": not only std::exception";
        EXPECT_EQ(window.SendMessage(kAsk, 2), 42) << c.kind << ": the window goes on working";
    }
}

TEST(WindowFramework, SuperclassKeepsTheBaseClassesProcessing) {
    TestParentWindow& parent = SharedParent();
    OwnWindow window;
    const RECT rect = {0, 0, 40, 20};
    ASSERT_TRUE(window.CreateSuperclass(L"STATIC", 0, L"label", WS_CHILD, rect, parent.m_hWnd, 0));
    wchar_t className[64] = {};
    ::GetClassNameW(window.m_hWnd, className, 64);
    EXPECT_STRNE(className, L"Static") << "a class of our own";
    // Text storage is STATIC's: it answers as the base class does.
    wchar_t text[16] = {};
    EXPECT_EQ(::GetWindowTextW(window.m_hWnd, text, 16), 5);
    EXPECT_STREQ(text, L"label");
    EXPECT_EQ(::SendMessageW(window.m_hWnd, WM_GETDLGCODE, 0, 0),
              static_cast<LRESULT>(DLGC_STATIC));
    // A second window of the same superclass reuses the class.
    OwnWindow second;
    ASSERT_TRUE(second.CreateSuperclass(L"STATIC", 0, L"two", WS_CHILD, rect, parent.m_hWnd, 0));
    EXPECT_EQ(::GetClassLongPtrW(window.m_hWnd, GCW_ATOM),
              ::GetClassLongPtrW(second.m_hWnd, GCW_ATOM));
    OwnWindow missing;
    EXPECT_FALSE(
        missing.CreateSuperclass(L"Tolvane.NoSuchClass", 0, L"", WS_CHILD, rect, parent.m_hWnd, 0));
    EXPECT_EQ(missing.m_hWnd, nullptr);
}

TEST(WindowFramework, DestructionFromEitherSide) {
    TestParentWindow& parent = SharedParent();
    HWND hwnd = nullptr;
    {
        DerivedStatic control;
        RECT rect = {0, 0, 40, 20};
        ASSERT_TRUE(control.Create(L"", WS_CHILD, rect, &parent));
        hwnd = control.m_hWnd;
    }
    EXPECT_FALSE(::IsWindow(hwnd)) << "the object destroys its window";

    DerivedStatic control;
    RECT rect = {0, 0, 40, 20};
    ASSERT_TRUE(control.Create(L"", WS_CHILD, rect, &parent));
    hwnd = control.m_hWnd;
    ::DestroyWindow(hwnd);
    EXPECT_EQ(control.m_hWnd, nullptr) << "a window destroyed by the system is detached";
    EXPECT_EQ(CWnd::FromHandle(hwnd), nullptr);
}

TEST(WindowFramework, SubclassingAWindowTwiceIsRefusedAndUndone) {
    TestParentWindow& parent = SharedParent();
    HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"plain", WS_CHILD, 0, 0, 10, 10, parent.m_hWnd,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    const LONG_PTR original = ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    DerivedStatic first;
    DerivedStatic second;
    ASSERT_TRUE(first.SubclassWindow(hwnd));
    EXPECT_FALSE(second.SubclassWindow(hwnd)) << "a window has one owner";
    EXPECT_EQ(::SendMessageW(hwnd, kAsk, 0, 0), 2);
    EXPECT_EQ(first.UnsubclassWindow(), hwnd);
    EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC), original);
    EXPECT_EQ(CWnd::FromHandle(hwnd), nullptr);
    EXPECT_EQ(::SendMessageW(hwnd, kAsk, 0, 0), 0) << "no longer ours";
    ::DestroyWindow(hwnd);
}

} // namespace
} // namespace tolvane::test

namespace tolvane::test {
namespace {

// A child that paints itself in one colour.
class SolidStatic : public CStatic {
public:
    COLORREF colour = RGB(0, 0, 0);

protected:
    LRESULT OnPaint(WPARAM, LPARAM) {
        CPaintDC dc(m_hWnd);
        RECT client;
        GetClientRect(&client);
        dc.FillSolidRect(client, colour);
        return 0;
    }
    DECLARE_MESSAGE_TABLE(SolidStatic)
};

BEGIN_MESSAGE_TABLE(SolidStatic, CStatic)
    ON_MESSAGE(WM_PAINT, OnPaint)
END_MESSAGE_TABLE()

// The pixel checks of every Windows test program read a window back through its own DC while
// other programs' windows come and go at the same place on the shared display: what they read
// must be what the window painted, not what covers it. Under Wine each top-level window paints
// into a surface of its own, so this holds (the screen itself shows the cover).
TEST(WindowFramework, PixelsReadBackAreTheWindowsOwnWhereAnotherWindowCoversIt) {
    TestParentWindow& parent = SharedParent();
    SolidStatic child;
    child.colour = RGB(200, 40, 40);
    RECT rect = {10, 10, 60, 60};
    ASSERT_TRUE(child.Create(L"", WS_CHILD | WS_VISIBLE, rect, &parent));
    EXPECT_EQ(PixelAt(child.m_hWnd, 25, 25), RGB(200, 40, 40));

    TestParentWindow cover;
    ASSERT_TRUE(cover.Create(200, 200));
    PumpMessages();
    POINT inside = {35, 35};
    // The cover, or a window of a program running beside this one, is on top of the child.
    ASSERT_NE(::WindowFromPoint(inside), child.m_hWnd) << "the child is not covered";

    // Painted again while covered: the read-back shows the new paint.
    child.colour = RGB(40, 200, 90);
    child.Invalidate();
    const std::vector<COLORREF> pixels = PixelsOf(child.m_hWnd, 50, 50);
    ASSERT_EQ(pixels.size(), 2500u);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                            [](COLORREF c) { return c == RGB(40, 200, 90); }));
}

} // namespace
} // namespace tolvane::test
