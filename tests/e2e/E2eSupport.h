// What the end-to-end tests share: running tolvane-host.exe on a page script with a time
// bound, reading its screenshots back with the system's PNG decoder, telling which frame of a
// sample event a picture shows, and where the slider's thumb stands (Windows only).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvane::e2e {

// Environment given by CTest and scripts/with-server.
std::string Env(const char* name);
int ServerPort(); // TOLVANE_SERVER_PORT: the good sample server
std::wstring FromUnix(const std::string& path);
std::string OutDir(); // where scripts and screenshots of this run go (Unix path)

struct HostRun {
    bool finished = false; // false: killed at the time bound
    DWORD exitCode = 0;
    double seconds = 0;
    std::vector<std::string> lines; // what it printed, one line per step
    std::string Text() const;
    // The first line that starts with `prefix`, or empty.
    std::string Line(const std::string& prefix) const;
    // The value printed by "get"/"call" lines "NAME = VALUE ..." counted from the first line that
    // starts with `prefix`, as an integer; -1 when absent.
    long long Number(const std::string& prefix) const;
    // The progress printed with the screenshot to `file` ("screenshot FILE WxH at progress P");
    // -1 when absent.
    long long ShotProgress(const std::string& file) const;
};

// Writes the script to OutDir()/name.txt and runs the host on it; the process is killed when it
// has not ended after `boundSeconds`.
HostRun RunHost(const std::string& name, const std::string& script, double boundSeconds);

// The values of sample event `event`'s manifest (start, end, timestamp, frames, width, height).
std::map<std::string, std::string> Manifest(int event);

// The lines of a page script that make a control for sample event `event` of the good server
// (its parameters and event properties from the event's manifest; the server's address is
// TOLVANE_SERVER_HOST when that is set).
std::string EventSetup(int event, int port, int viewWidth = 320, int viewHeight = 240);

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    COLORREF Colour(int x, int y) const {
        const uint8_t* p = At(x, y);
        return RGB(p[0], p[1], p[2]);
    }
};

// A PNG or JPEG file read with WIC.
bool LoadPicture(const std::string& unixPath, Picture& out);

struct FrameMatch {
    int frame = -1;        // the best-matching frame of the event
    double difference = 0; // its mean absolute difference per channel
    double runnerUp = 0;   // the next best frame's difference
};

// Which frame of sample event `event` the area (left, top, width, height) of `shot` shows.
FrameMatch IdentifyFrame(const Picture& shot, int left, int top, int width, int height, int event);

// Mean absolute difference per channel of two equal areas.
double AreaDifference(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int width,
                      int height);

// The x at which the slider thumb's bitmap stands in `shot`, searched along the row `top`
// from `left` to `right`; -1 when no position matches closely.
int FindThumb(const Picture& shot, int left, int right, int top);

// Whether every pixel of an area is within `tolerance` of `colour`.
bool AreaIs(const Picture& shot, int left, int top, int right, int bottom, COLORREF colour,
            int tolerance = 2);

// The recording server's request log, when TOLVANE_SERVER_LOG names one; cleared at the start of a
// case so that earlier runs do not answer for it (the server appends to it).
// The two Windows builds' tests may run side by side under one Wine server (one prefix, as a
// hand-made run may give them; scripts/test gives each build a server of its own): a case that
// uses what they would share (the machine's registry, the one Wine desktop of every top-level
// window) holds a turn, a mutex of that name, so the other build's case never runs at the same
// time. Held() is false when the other did not give it up within ten minutes.
class SharedTurn {
public:
    explicit SharedTurn(const wchar_t* name);
    ~SharedTurn();
    SharedTurn(const SharedTurn&) = delete;
    SharedTurn& operator=(const SharedTurn&) = delete;
    bool Held() const { return held_; }

private:
    void* mutex_;
    bool held_ = false;
};

std::string ServerLog();
void ClearServerLog();

} // namespace tolvane::e2e
