/*
 * Gives player tests a hosted player window, a message pump and ways to measure what the player
 * does. Both picture decoding and window capture draw into an off-screen DIB and copy it to
 * Pixels, so a decoded frame and a captured one can be compared with MeanDifference. Sample events
 * and server logs are found through environment variables and read through ReadFileBytes, where a
 * missing file looks like an empty one. PlayerHost makes its top-level window and the player
 * object first; the player's own window comes later, from CreatePlayer, and both pump messages for
 * a moment before returning.
 */
#include "tests/player/PlayerHarness.h"

#include <ole2.h>
#include <olectl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>

#include "tests/support/WinePath.h"
#include "tests/widgets/TestWindow.h"
#include "widgets/BitmapSlider.h"
#include "widgets/PictureView.h"
#include "widgets/StyledLabel.h"

namespace tolvane::test {

std::string ReadFileBytes(const std::wstring& path) {
    // Sharing for write lets a log be read while another process still has it open for appending.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with a count of 0, so both conditions are needed. A
    // read error also ends the loop, and the bytes read so far are returned.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    return bytes;
}

namespace {

// A 32-bit top-down DIB section and a memory DC holding it.
class DibSurface {
public:
    DibSurface(int32_t width, int32_t height) : width_(width), height_(height) {
        dc_ = ::CreateCompatibleDC(nullptr);
        DWORD* bits = nullptr;
        bitmap_ = MakeTopDownDib(width, height, &bits);
        bits_ = bits;
        if (dc_ && bitmap_) {
            old_ = ::SelectObject(dc_, bitmap_);
        }
    }
    ~DibSurface() {
        // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the
        // original one goes back first, then the bitmap and the DC are deleted.
        if (old_) {
            ::SelectObject(dc_, old_);
        }
        if (bitmap_) {
            ::DeleteObject(bitmap_);
        }
        if (dc_) {
            ::DeleteDC(dc_);
        }
    }
    bool Ok() const { return dc_ && bitmap_ && bits_; }
    HDC Dc() const { return dc_; }
    // GDI may batch drawing calls, so they are flushed before the bits are read directly through
    // memory.
    void CopyTo(Pixels* out) const {
        ::GdiFlush();
        out->Width = width_;
        out->Height = height_;
        const auto* p = static_cast<const uint32_t*>(bits_);
        out->Data.clear();
        out->Data.reserve(static_cast<size_t>(width_) * height_);
        for (size_t i = 0; i < static_cast<size_t>(width_) * height_; ++i) {
            // A DIB pixel holds red in its high byte and COLORREF holds it in the low one, so the
            // channels are swapped: 0x00112233 becomes 0x00332211.
            out->Data.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
        }
    }

private:
    int32_t width_;
    int32_t height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

const wchar_t kHostClass[] = L"Tolvane.PlayerTestHost";

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // Multiplying as double keeps the fraction: at 10,000,000 ticks a second, 25,000 ticks give
    // 2.5 ms.
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// done() is tested after each dispatched message, not only when the queue is empty, so a state
// that lasts just until the next message is still caught. The deadline is looked at only once the
// queue is drained.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs,
               const std::function<void(double start, double end)>& dispatched) {
    const double end = NowMs() + timeoutMs;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The tests send their own mouse messages; the system's pointer, shared with the
            // programs running beside this one, would move a thumb that holds the capture.
            if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
                // A dropped message reaches neither dispatched() nor done(). Messages delivered
                // with SendMessage are not returned by PeekMessage, so they pass this filter by;
                // posted mouse messages do not.
                continue;
            }
            const double start = dispatched ? NowMs() : 0;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            if (dispatched) {
                dispatched(start, NowMs());
            }
            if (done()) {
                return true;
            }
        }
        if (done()) {
            return true;
        }
        // The wait ends early when new input arrives, but lasts at most 5 ms, so a done() that
        // depends on something other than a message is still polled. With 12 ms left it waits up
        // to 5, with 3 left up to 1.
        const double left = end - NowMs();
        if (left <= 0) {
            return done();
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 5 ? 1 : 5, QS_ALLINPUT);
    }
}

int ServerPort() {
    const char* port = std::getenv("TOLVANE_SERVER_PORT");
    return port ? std::atoi(port) : 0;
}

std::wstring EventsDir() {
    const char* dir = std::getenv("TOLVANE_EVENTS_DIR");
    return dir ? WindowsPathFromUnix(dir) : std::wstring();
}

bool LoadSampleEvent(int32_t id, SampleEvent* event) {
    const std::wstring dir = EventsDir();
    if (dir.empty()) {
        return false;
    }
    // A missing manifest reads as empty text, so no line is parsed and the function returns false,
    // with the event already reset to its defaults and carrying only the Id.
    std::istringstream manifest(ReadFileBytes(dir + L"\\" + std::to_wstring(id) + L"\\manifest"));
    *event = SampleEvent{};
    event->Id = id;
    std::string line;
    bool any = false;
    while (std::getline(manifest, line)) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        // Parsing stops at the first character that is not a digit, so a carriage return at the
        // end of the line does no harm. Text without a number gives 0.
        const unsigned long long value = std::strtoull(line.c_str() + eq + 1, nullptr, 10);
        any = true;
        if (key == "start") {
            event->Start = value;
        } else if (key == "end") {
            event->End = value;
        } else if (key == "timestamp") {
            event->TimeStamp = value;
        } else if (key == "frames") {
            event->Frames = static_cast<uint32_t>(value);
        } else if (key == "width") {
            event->Width = static_cast<int32_t>(value);
        } else if (key == "height") {
            event->Height = static_cast<int32_t>(value);
        }
    }
    return any && event->Frames > 0;
}

std::wstring FramePath(int32_t eventId, int32_t index) {
    wchar_t name[32];
    // Padded to at least four digits: index 7 gives 0007.jpg, index 12345 gives 12345.jpg.
    std::swprintf(name, 32, L"%04d.jpg", static_cast<int>(index));
    return EventsDir() + L"\\" + std::to_wstring(eventId) + L"\\" + name;
}

std::vector<int32_t> LoggedFrameStarts() {
    std::vector<int32_t> starts;
    const char* log = std::getenv("TOLVANE_SERVER_LOG");
    if (!log) {
        return starts;
    }
    std::istringstream lines(ReadFileBytes(WindowsPathFromUnix(log)));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" from frame ");
        if (at != std::string::npos) {
            // 12 is the length of " from frame " with both spaces, so parsing starts at the
            // number: a line ending in " from frame 250" yields 250.
            starts.push_back(static_cast<int32_t>(std::atoi(line.c_str() + at + 12)));
        }
    }
    return starts;
}

size_t LoggedRequests() {
    const char* log = std::getenv("TOLVANE_SERVER_LOG");
    if (!log) {
        return 0;
    }
    std::istringstream lines(ReadFileBytes(WindowsPathFromUnix(log)));
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("recording-server: ", 0) == 0 && line.find(" -> ") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

size_t CommittedBytes() {
    size_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    // Each step goes to the end of the region just queried. The walk stops when VirtualQuery
    // rejects the address, or when adding the size would wrap round the address space.
    for (const char* at = nullptr;
         ::VirtualQuery(at, &region, sizeof region) == sizeof region && at + region.RegionSize > at;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type != MEM_IMAGE) {
            total += region.RegionSize;
        }
    }
    return total;
}

size_t ReportedPrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(),
                                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters)) {
        return 0;
    }
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

DWORD GdiObjects() {
    const DWORD reported = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    if (reported != 0) {
        return reported;
    }
    DWORD live = 0;
    // Index 0 would be the null handle, so the count starts at 1. GetObjectType returns 0 for a
    // value that names no object.
    for (uintptr_t index = 1; index < 0x10000; ++index) {
        if (::GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) {
            ++live;
        }
    }
    return live;
}

bool RenderPictureFile(const std::wstring& path, int32_t width, int32_t height, Pixels* out) {
    const std::string bytes = ReadFileBytes(path);
    if (bytes.empty()) {
        return false;
    }
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) {
        return false;
    }
    std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
    ::GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE hands the memory block to the stream, which frees it on its last Release. Only when no
    // stream was made must the block be freed here.
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
        ::GlobalFree(block);
        return false;
    }
    IPicture* picture = nullptr;
    HRESULT hr = ::OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                                  reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(hr) || !picture) {
        return false;
    }
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    picture->get_Width(&hmWidth);
    picture->get_Height(&hmHeight);
    DibSurface surface(width, height);
    // HIMETRIC coordinates grow upwards, so the source starts at its top edge, hmHeight, and runs
    // down by a negative height. With 0 and a positive height the picture would come out upside
    // down.
    bool ok = surface.Ok() && SUCCEEDED(picture->Render(surface.Dc(), 0, 0, width, height, 0,
                                                        hmHeight, hmWidth, -hmHeight, nullptr));
    picture->Release();
    if (ok) {
        surface.CopyTo(out);
    }
    return ok;
}

bool CaptureWindow(HWND hwnd, Pixels* out) {
    RECT client;
    // A client rectangle starts at 0, 0, so right and bottom are its width and height. An empty
    // one is refused, as there would be nothing to copy.
    if (!::GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) {
        return false;
    }
    // Paints what is invalid but dispatches nothing: a frame announced meanwhile waits, so the
    // read shows the frame that the slider's position names.
    ::UpdateWindow(hwnd);
    DibSurface copy(client.right, client.bottom);
    HDC dc = ::GetDC(hwnd);
    const bool ok =
        copy.Ok() && dc &&
        ::BitBlt(copy.Dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY) != FALSE;
    if (dc) {
        ::ReleaseDC(hwnd, dc);
    }
    if (ok) {
        copy.CopyTo(out);
    }
    return ok;
}

double MeanDifference(const Pixels& a, const Pixels& b) {
    if (a.Width != b.Width || a.Height != b.Height || a.Data.empty()) {
        // Far above 255, the largest real mean, so any sensible tolerance fails. Two empty images
        // also land here, which avoids dividing by zero.
        return 1e9;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < a.Data.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int ca = static_cast<int>((a.Data[i] >> shift) & 0xFF);
            const int cb = static_cast<int>((b.Data[i] >> shift) & 0xFF);
            sum += static_cast<uint64_t>(ca > cb ? ca - cb : cb - ca);
        }
    }
    // Three channels for each pixel: for a single pixel, (10, 20, 30) against (13, 20, 24) sums to
    // 9 and gives 3.0.
    return static_cast<double>(sum) / (3.0 * static_cast<double>(a.Data.size()));
}

PlayerHost::PlayerHost() {
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    // A class background may be a system colour index plus one, so that index 0 is not taken for
    // no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kHostClass;
    ::RegisterClassExW(&wc); // fails harmlessly when the class exists already
    // Shown without activation: under Xvfb with no window manager, Wine takes two seconds to
    // destroy an active top-level window.
    hwnd = ::CreateWindowExW(WS_EX_TOPMOST, kHostClass, L"player test", WS_POPUP, 0, 0, 700, 560,
                             nullptr, nullptr, wc.hInstance, nullptr);
    ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    player = std::make_unique<CMainDialog>(settings);
    Pump(50);
}

PlayerHost::~PlayerHost() {
    // The player goes before its parent window; destroying the host first would destroy the child
    // window while the player object still exists.
    player.reset();
    if (hwnd) {
        ::DestroyWindow(hwnd);
    }
}

void PlayerHost::UseEvent(const SampleEvent& event, uint32_t startFrame) {
    PlayerSettings& s = Settings();
    s.IPAddress = u"127.0.0.1";
    s.Port = ServerPort();
    s.EventID = static_cast<uint32_t>(event.Id);
    s.StartFrame = startFrame;
    s.EventStartTime = event.Start;
    s.EventEndTime = event.End;
    s.FrameCount = event.Frames;
    s.EventTimeStamp = event.TimeStamp;
}

bool PlayerHost::CreatePlayer() {
    // The result is kept before pumping, so messages queued during creation are handled whether or
    // not it succeeded.
    const bool ok = player->Create(hwnd);
    Pump(50);
    return ok;
}

void PlayerHost::DestroyPlayer() {
    player->DestroyWindow();
}

HWND PlayerHost::PictureWindow() const {
    return player->GetPictureView() ? player->GetPictureView()->GetSafeHwnd() : nullptr;
}

HWND PlayerHost::SliderWindow() const {
    return player->GetSlider() ? player->GetSlider()->GetSafeHwnd() : nullptr;
}

std::u16string PlayerHost::TimeText() const {
    if (!player->GetTimeLabel()) {
        return {};
    }
    // Read as a screen reader or the container reads it: the label's window text.
    const HWND label = player->GetTimeLabel()->GetSafeHwnd();
    // Zero-filled, so a failed read gives an empty string. Text beyond 127 characters is cut.
    wchar_t text[128] = {};
    ::GetWindowTextW(label, text, 128);
    // wchar_t is 16 bits wide on Windows, so copying element by element keeps the UTF-16 units
    // unchanged.
    return std::u16string(text, text + std::wcslen(text));
}

} // namespace tolvane::test
