// A test window that hosts the player window as the control does, plus what the player tests and
// benchmarks need around it: the message pump, the sample events of the recording server, the
// frames decoded the same way the picture view decodes them, and pixels read back from a window.
// Windows build only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/PlayerSettings.h"
#include "player/MainDialog.h"

namespace tolvane::test {

// Milliseconds on a monotonic clock with sub-millisecond resolution.
double NowMs();

// Runs the thread's messages for about ms milliseconds.
void Pump(int ms);
// Runs the thread's messages until done() holds or timeoutMs pass; the final done(). After each
// message, dispatched(start, end) learns when its handling began and ended.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs,
               const std::function<void(double start, double end)>& dispatched = nullptr);

// The server that scripts/with-server started (TOLVANE_SERVER_HOST/PORT), 0 when none.
int ServerPort();
// The Windows path of the sample events folder (TOLVANE_EVENTS_DIR), empty when none.
std::wstring EventsDir();

// A sample event's manifest.
struct SampleEvent {
    int32_t Id = 0;
    uint64_t Start = 0;
    uint64_t End = 0;
    uint64_t TimeStamp = 0;
    uint32_t Frames = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};
bool LoadSampleEvent(int32_t id, SampleEvent* event);
// The Windows path of frame `index` of an event.
std::wstring FramePath(int32_t eventId, int32_t index);

// Request lines the server logged (TOLVANE_SERVER_LOG): the frame start of every stream it began,
// in order.
std::vector<int32_t> LoggedFrameStarts();
// Requests the server logged, whatever it answered.
size_t LoggedRequests();

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// Committed memory of the process outside its images: heaps, bitmaps, thread stacks. (Wine's
// GetProcessMemoryInfo reports no private usage, so the address space is walked.)
size_t CommittedBytes();
// What GetProcessMemoryInfo reports of the process's private memory: PrivateUsage, or
// PagefileUsage where that is 0 (Wine fills in only the latter).
size_t ReportedPrivateBytes();
// GDI objects of the process. Wine's GetGuiResources is a stub that answers 0; there a handle
// whose upper half is 0 names a table entry of any generation, so the live entries are counted.
DWORD GdiObjects();

// Pixels as COLORREF values, row by row from the top.
struct Pixels {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<COLORREF> Data;
};
// Decodes a picture file with the platform decoder and renders it stretched to width x height,
// as the picture view does.
bool RenderPictureFile(const std::wstring& path, int32_t width, int32_t height, Pixels* out);
// Reads the client area of a window back through its DC (what it painted, covered or not).
bool CaptureWindow(HWND hwnd, Pixels* out);
// Mean absolute difference per colour channel (0..255); a large value when the sizes differ.
double MeanDifference(const Pixels& a, const Pixels& b);

// A top-level window with the player window as its child, set up from a sample event the way a
// page sets up the control.
class PlayerHost {
public:
    PlayerHost();
    ~PlayerHost();

    PlayerSettings& Settings() { return settings; }
    // Fills the settings from an event of the sample server: address, port, event values.
    void UseEvent(const SampleEvent& event, uint32_t startFrame);

    // Creates the player window (again); false when it could not be made.
    bool CreatePlayer();
    void DestroyPlayer();

    CMainDialog& Player() { return *player; }
    HWND Window() const { return hwnd; }
    HWND PictureWindow() const;
    HWND SliderWindow() const;
    std::u16string TimeText() const;

private:
    PlayerSettings settings;
    std::unique_ptr<CMainDialog> player;
    HWND hwnd = nullptr;
};

} // namespace tolvane::test
