// The mouse at a point of the control, the pop-up menus it opens, and the clipboard it fills.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/host/PageScript.h"
#include "tools/host/PlayerInput.h"
#include "tools/host/Screenshot.h"
#include "tools/host/WideText.h"

namespace tolvane::host {
namespace {

// Packs x and y as signed 16-bit halves, the layout mouse messages use. The casts through short
// keep negative coordinates readable: -5 travels as 0xFFFB and comes out as -5 again when the
// receiver sign-extends it.
LPARAM Point(POINT p) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)),
                      static_cast<WORD>(static_cast<short>(p.y)));
}

// The answer's timer is the thread's; one answer is armed at a time.
MenuAnswer* armed = nullptr;

// #32768 is the system's window class for pop-up menus. Returning FALSE ends the enumeration at
// the first visible one; without a match the caller's handle keeps its null.
BOOL CALLBACK FindMenuWindow(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (lstrcmpW(name, L"#32768") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Walks down from the control to the innermost window the mouse would hit at the point, and gives
// the point in that window's client coordinates through at. The point is kept in screen
// coordinates and converted anew at each level, because each child has its own origin.
HWND MouseTarget(HWND control, POINT point, POINT* at) {
    POINT screen = point;
    ClientToScreen(control, &screen);
    HWND target = control;
    for (;;) {
        POINT local = screen;
        ScreenToClient(target, &local);
        HWND child = ChildWindowFromPointEx(target, local, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
        // A null result means the point lies outside target, and target itself means no child
        // covers it; either way the search ends here.
        if (!child || child == target) {
            break;
        }
        if (SendMessageW(child, WM_NCHITTEST, 0, Point(screen)) == HTTRANSPARENT) {
            break; // the mouse goes through to the window beneath: this one
        }
        target = child;
    }
    *at = screen;
    ScreenToClient(target, at);
    return target;
}

// The clicks are posted, not sent: a sent click could hold the caller inside the menu's modal
// loop. Nothing happens until the thread pumps its messages.
void RightClick(HWND control, POINT point) {
    POINT at;
    HWND target = MouseTarget(control, point, &at);
    PostMessageW(target, WM_RBUTTONDOWN, MK_RBUTTON, Point(at));
    PostMessageW(target, WM_RBUTTONUP, 0, Point(at));
}

// The system replaces the second button-down of a double click by WM_LBUTTONDBLCLK, so the
// sequence is down, up, double click, up.
void DoubleClick(HWND control, POINT point) {
    POINT at;
    HWND target = MouseTarget(control, point, &at);
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, Point(at));
    PostMessageW(target, WM_LBUTTONUP, 0, Point(at));
    PostMessageW(target, WM_LBUTTONDBLCLK, MK_LBUTTON, Point(at));
    PostMessageW(target, WM_LBUTTONUP, 0, Point(at));
}

void Wheel(HWND control, POINT point, int notches) {
    POINT at;
    HWND target = MouseTarget(control, point, &at);
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages, so the converted point
    // is used here and not at.
    POINT screen = point;
    ClientToScreen(control, &screen);
    // One message a notch, as a wheel with detents sends them.
    const int step = notches > 0 ? WHEEL_DELTA : -WHEEL_DELTA;
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        PostMessageW(target, WM_MOUSEWHEEL,
                     MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(step))), Point(screen));
    }
}

// Every message goes to the window under the starting point, as if it had captured the mouse, even
// where the path leaves it. A move is posted about every 4 pixels of the longer axis: from (10,10)
// to (30,18) the distance is 20, which makes 5 moves, the first to (14,11) and the last exactly on
// the end. Below 4 pixels there is no move, just the press and the release.
void MouseDrag(HWND control, POINT from, POINT to) {
    POINT at;
    HWND target = MouseTarget(control, from, &at);
    const POINT offset = {at.x - from.x, at.y - from.y}; // control to target coordinates
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, Point(at));
    const int distance = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    const int steps = distance / 4;
    for (int i = 1; i <= steps; ++i) {
        const POINT p = {from.x + (to.x - from.x) * i / steps + offset.x,
                         from.y + (to.y - from.y) * i / steps + offset.y};
        PostMessageW(target, WM_MOUSEMOVE, MK_LBUTTON, Point(p));
    }
    PostMessageW(target, WM_LBUTTONUP, 0, Point(POINT{to.x + offset.x, to.y + offset.y}));
}

MenuAnswer::MenuAnswer(std::string answer, std::function<void(const std::string&)> print,
                       std::wstring file)
    : answer_(std::move(answer)), print_(std::move(print)), file_(std::move(file)) {
    armed = this;
    // A timer without a window passes no object to its callback, hence the armed pointer. Its
    // messages are dispatched by whatever loop the thread is running, a menu's or a dialog's modal
    // loop included, which is how Look gets its turn while the menu is open.
    timer_ = SetTimer(nullptr, 0, 50, &MenuAnswer::OnTimer);
}

MenuAnswer::~MenuAnswer() {
    if (timer_) {
        KillTimer(nullptr, timer_);
    }
    armed = nullptr;
}

void CALLBACK MenuAnswer::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (armed) {
        armed->Look();
    }
}

// Runs on each tick in two phases: until a menu has been found and answered it looks for one,
// afterwards for a file dialog that the choice may have opened. A tick that finds nothing simply
// leaves the work to the next.
void MenuAnswer::Look() {
    if (answered_) {
        LookForFileDialog();
        return;
    }
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&window));
    if (!window) {
        return;
    }
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, 0x01E1 /* MN_GETHMENU */, 0, 0));
    std::string line = "menu";
    const int count = menu ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW item = {sizeof item};
        wchar_t text[128] = {};
        item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        item.dwTypeData = text;
        // One less than the buffer, which leaves room for the terminator. The structure is set up
        // afresh for each item because the call overwrites cch with the length it copied.
        item.cch = 127;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item) ||
            (item.fType & MFT_SEPARATOR)) {
            continue;
        }
        std::string name = Narrow(text);
        for (char& c : name) {
            c = c == '\t' ? '/' : c; // "Copy frame/Ctrl+C": the accelerator after the slash
        }
        if (item.fState & MFS_CHECKED) {
            name = "*" + name;
        }
        if (item.fState & MFS_GRAYED) {
            name = "[" + name + "]";
        }
        // Builds, for example, "menu Play | *Loop | [Copy frame/Ctrl+C]", with the star for
        // checked and the brackets for grayed items.
        line += (line == "menu" ? " " : " | ") + name;
    }
    print_(line);
    // Set before the answer is posted, so the next tick does not print and answer the same menu
    // again while it is closing.
    answered_ = true;
    // A letter as the keyboard types it; a named key (or none: Escape) as a key press.
    if (answer_.size() == 1 && KeyCode(answer_) == 0) {
        PostMessageW(window, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(answer_[0])),
                     1);
    } else {
        const int key = answer_.empty() ? VK_ESCAPE : KeyCode(answer_);
        PostMessageW(window, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
        // Bits 30 and 31 mark the key as previously down and now released; the 1 is the repeat
        // count.
        PostMessageW(window, WM_KEYUP, static_cast<WPARAM>(key), 1 | (3u << 30));
    }
}

namespace {

// A top-level dialog of this thread with a file name field: the system's file dialog.
struct FileDialogSearch {
    HWND dialog = nullptr;
    HWND name = nullptr;
};

BOOL CALLBACK FindFileDialog(HWND window, LPARAM data) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (lstrcmpW(name, L"#32770") != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    // The file name: a combo box (cmb13) in the Explorer-style dialog, an edit (edt1) before.
    HWND field = GetDlgItem(window, 0x47C);
    if (!field) {
        field = GetDlgItem(window, 0x480);
    }
    if (!field) {
        return TRUE;
    }
    auto* search = reinterpret_cast<FileDialogSearch*>(data);
    search->dialog = window;
    search->name = field;
    return FALSE;
}

} // namespace

void MenuAnswer::LookForFileDialog() {
    if (dialogAnswered_) {
        return;
    }
    FileDialogSearch found;
    EnumThreadWindows(GetCurrentThreadId(), FindFileDialog, reinterpret_cast<LPARAM>(&found));
    if (!found.dialog) {
        return;
    }
    // One dialog is answered per object; later ticks return at the top.
    dialogAnswered_ = true;
    wchar_t title[128] = {};
    wchar_t name[MAX_PATH] = {};
    GetWindowTextW(found.dialog, title, 128);
    GetWindowTextW(found.name, name, MAX_PATH);
    print_("file dialog " + Narrow(title) + ", name " + Narrow(name));
    // Without a file name the dialog is cancelled. Both answers are posted as the button's own
    // WM_COMMAND, so the timer callback returns before the dialog acts on them.
    if (file_.empty()) {
        PostMessageW(found.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(found.dialog, IDCANCEL)));
        return;
    }
    SetWindowTextW(found.name, file_.c_str());
    PostMessageW(found.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(found.dialog, IDOK)));
}

// Writes the clipboard's JFIF bytes unchanged to path and its 32-bit bitmap to path plus ".png",
// and returns one line telling what was found. The two formats are independent: a missing JFIF
// does not stop the bitmap from being saved.
std::string SaveClipboard(const std::wstring& path) {
    if (!OpenClipboard(nullptr)) {
        return "clipboard: cannot be opened";
    }
    std::string line;
    const UINT jfif = RegisterClipboardFormatW(L"JFIF");
    HANDLE bytes = jfif ? GetClipboardData(jfif) : nullptr;
    const void* data = bytes ? GlobalLock(bytes) : nullptr;
    const SIZE_T size = data ? GlobalSize(bytes) : 0;
    if (!data) {
        line = "clipboard: no JFIF";
    } else {
        FILE* out = _wfopen(path.c_str(), L"wb");
        const bool written = out && std::fwrite(data, 1, size, out) == size;
        if (out) {
            std::fclose(out);
        }
        line = written ? "clipboard JFIF " + std::to_string(size) + " bytes"
                       : "clipboard: cannot write " + Narrow(path);
    }
    // Unlocked but not freed: the handle belongs to the clipboard.
    if (data) {
        GlobalUnlock(bytes);
    }
    // The picture as every program takes it, as a PNG beside the bytes.
    HANDLE dib = GetClipboardData(CF_DIB);
    const auto* header = dib ? static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
    if (header && header->biBitCount == 32 && header->biCompression == BI_RGB &&
        header->biWidth > 0 && header->biHeight != 0) {
        const int width = header->biWidth;
        const int height = header->biHeight > 0 ? header->biHeight : -header->biHeight;
        const auto* rows = reinterpret_cast<const uint8_t*>(header) + header->biSize;
        Pixels pixels;
        pixels.width = width;
        pixels.height = height;
        pixels.rgb.resize(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            // A positive height means the bottom row is stored first: with 3 rows, output row 0
            // reads stored row 2. A negative height is already top-down.
            const int from = header->biHeight > 0 ? height - 1 - y : y;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = rows + (static_cast<size_t>(from) * width + x) * 4;
                uint8_t* q = &pixels.rgb[(static_cast<size_t>(y) * width + x) * 3];
                // The bitmap stores blue, green, red and an unused byte; Pixels wants red first.
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        }
        DWORD error = 0;
        const bool png = WritePngFile(path + L".png", pixels, &error);
        line += ", DIB " + std::to_string(width) + "x" + std::to_string(height) +
                (png ? "" : " (not written)");
    } else {
        line += ", no 32-bit DIB";
    }
    if (header) {
        GlobalUnlock(dib);
    }
    CloseClipboard();
    return line;
}

} // namespace tolvane::host
