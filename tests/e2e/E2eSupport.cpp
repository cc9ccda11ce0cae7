/*
 * Runs the host program on a generated script, collects what it prints, and measures its
 * screenshots against reference pictures. A test builds its script on EventSetup, which takes the
 * event's values from its manifest, and gives it to RunHost, whose HostRun then answers questions
 * about the printed lines. Screenshots are decoded through one shared WIC factory into RGB
 * pictures, and the comparisons of frames and of the slider thumb rest on AreaDifference. Paths
 * and ports come from environment variables, with paths kept in Unix form until a Windows call
 * needs them. Decoded event frames, the factory and the thumb are kept in statics without a lock.
 */
#include "tests/e2e/E2eSupport.h"
#include "tests/support/WinePath.h"

#include <wincodec.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace tolvane::e2e {

// Unset, empty and too long all give an empty string: for a value that does not fit, the system
// returns the size needed, which is not below the buffer's size.
std::string Env(const char* name) {
    char buffer[4096];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

int ServerPort() {
    return std::atoi(Env("TOLVANE_SERVER_PORT").c_str());
}

std::wstring FromUnix(const std::string& path) {
    return test::WindowsPathFromUnix(path);
}

// Creates only the last directory of the path, so its parent must exist; the call simply fails
// when the directory is already there. The Unix form is returned because scripts and file names
// are built from it.
std::string OutDir() {
    std::string dir = Env("TOLVANE_E2E_OUT");
    CreateDirectoryW(FromUnix(dir).c_str(), nullptr);
    return dir;
}

std::string HostRun::Text() const {
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

std::string HostRun::Line(const std::string& prefix) const {
    for (const auto& l : lines) {
        if (l.compare(0, prefix.size(), prefix) == 0)
            return l;
    }
    return {};
}

// From "GetEventProgress = 50 (3 ms)" this gives 50, as atoll stops at the blank. A missing line
// or one without " = " gives -1, which a printed -1 cannot be told from.
long long HostRun::Number(const std::string& prefix) const {
    std::string l = Line(prefix);
    size_t eq = l.find(" = ");
    if (eq == std::string::npos)
        return -1;
    return std::atoll(l.c_str() + eq + 3);
}

long long HostRun::ShotProgress(const std::string& file) const {
    std::string l = Line("screenshot " + file);
    size_t at = l.rfind(" at progress ");
    return at == std::string::npos ? -1 : std::atoll(l.c_str() + at + 13);
}

// On a timeout finished stays false and exitCode is not filled in, but the lines printed until
// then are still returned. Callers should therefore check finished first.
HostRun RunHost(const std::string& name, const std::string& script, double boundSeconds) {
    HostRun run;
    const std::string scriptPath = OutDir() + "/" + name + ".txt";
    {
        // The inner block closes the file, and so flushes it, before the host starts to read it.
        std::ofstream file(FromUnix(scriptPath).c_str(), std::ios::binary);
        file << script;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return run;
    // The pipe was made inheritable for the host's sake; only its write end is to be passed on.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    // Not const, since CreateProcessW may write into the command line it is given. The quotes keep
    // paths with blanks whole.
    std::wstring line =
        L"\"" + FromUnix(Env("TOLVANE_HOST_EXE")) + L"\" \"" + FromUnix(scriptPath) + L"\"";
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The host now has its own copy. While this one stayed open, ReadFile would never see the end
    // of the pipe and the join below would wait for ever.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        run.lines.push_back("(the host did not start)");
        return run;
    }
    // The output is read on a thread of its own, so a host that hangs cannot hold the test.
    std::string text;
    // Reading must go on while the host runs: a pipe holds a limited amount, and a host that fills
    // it would block in its own output and look hung.
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
    });
    DWORD waited = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(boundSeconds * 1000));
    if (waited == WAIT_OBJECT_0) {
        run.finished = true;
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
    } else {
        // Ending the process also closes its end of the pipe, which lets the reader finish.
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    QueryPerformanceCounter(&end);
    run.seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                  static_cast<double>(frequency.QuadPart);
    // Until the reader has ended, text belongs to it; it may be split into lines only after this.
    reader.join();
    CloseHandle(readEnd);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        run.lines.push_back(l);
    }
    return run;
}

std::map<std::string, std::string> Manifest(int event) {
    std::map<std::string, std::string> values;
    std::ifstream file(
        FromUnix(Env("TOLVANE_EVENTS_DIR") + "/" + std::to_string(event) + "/manifest").c_str());
    for (std::string l; std::getline(file, l);) {
        size_t eq = l.find('=');
        if (l.empty() || l[0] == '#' || eq == std::string::npos)
            continue;
        values[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return values;
}

namespace {

// Writes to out only once the pixels are copied, so a failure leaves it as it was. The && chain
// stops at the first failing step, and the pointers not yet filled stay null for the releases at
// the end.
bool Decode(IWICImagingFactory* factory, const std::wstring& path, Picture& out) {
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = false;
    UINT w = 0, h = 0;
    if (SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                        nullptr, 0, WICBitmapPaletteTypeCustom))) {
        // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16. The
        // padding and the BGR order are both removed in the copy below.
        const UINT stride = (w * 3 + 3) & ~3u;
        std::vector<uint8_t> bgr(static_cast<size_t>(stride) * h);
        if (SUCCEEDED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(bgr.size()),
                                            bgr.data()))) {
            out.width = static_cast<int>(w);
            out.height = static_cast<int>(h);
            out.rgb.resize(static_cast<size_t>(w) * h * 3);
            for (UINT y = 0; y < h; ++y) {
                for (UINT x = 0; x < w; ++x) {
                    const uint8_t* p = &bgr[static_cast<size_t>(y) * stride + x * 3];
                    uint8_t* q = &out.rgb[(static_cast<size_t>(y) * w + x) * 3];
                    q[0] = p[2];
                    q[1] = p[1];
                    q[2] = p[0];
                }
            }
            ok = true;
        }
    }
    if (converter)
        converter->Release();
    if (frame)
        frame->Release();
    if (decoder)
        decoder->Release();
    return ok;
}

// Made on the first call and kept for the life of the process. A failed creation is not tried
// again, so callers test for null.
IWICImagingFactory* Factory() {
    static IWICImagingFactory* factory = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IWICImagingFactory* f = nullptr;
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(&f));
        return f;
    }();
    return factory;
}

// Decodes an event once and keeps its frames; the returned reference stays valid because a
// std::map does not move its elements. Frames are numbered from 0000 and the first file that does
// not load ends the list, so a gap hides the frames after it.
const std::vector<Picture>& EventFrames(int event) {
    static std::map<int, std::vector<Picture>> cache;
    auto found = cache.find(event);
    if (found != cache.end())
        return found->second;
    std::vector<Picture>& frames = cache[event];
    const std::string dir = Env("TOLVANE_EVENTS_DIR") + "/" + std::to_string(event) + "/";
    for (int i = 0;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.jpg", i);
        Picture p;
        if (!Factory() || !Decode(Factory(), FromUnix(dir + name), p))
            break;
        frames.push_back(std::move(p));
    }
    return frames;
}

} // namespace

std::string EventSetup(int event, int port, int viewWidth, int viewHeight) {
    // A copy that is not const, as operator[] adds missing keys: a manifest without one of them
    // leaves that value empty in the script.
    auto m = Manifest(event);
    std::string s;
    s += "param ViewWidth " + std::to_string(viewWidth) + "\n";
    s += "param ViewHeight " + std::to_string(viewHeight) + "\n";
    // The server's address from scripts/with-link when it is behind a link; else loopback.
    const std::string host = Env("TOLVANE_SERVER_HOST");
    s += "param IPAddress " + (host.empty() ? std::string("127.0.0.1") : host) + "\n";
    s += "param Port " + std::to_string(port) + "\n";
    s += "set EventID " + std::to_string(event) + "\n";
    s += "set StartFrame 0\n";
    s += "set EventStartTime " + m["start"] + "\n";
    s += "set EventEndTime " + m["end"] + "\n";
    s += "set FrameCount " + m["frames"] + "\n";
    s += "set EventTimeStamp " + m["timestamp"] + "\n";
    return s;
}

bool LoadPicture(const std::string& unixPath, Picture& out) {
    return Factory() && Decode(Factory(), FromUnix(unixPath), out);
}

// The mean difference per colour channel, from 0 to 255. Two pixels that differ by 12 in a single
// channel give 12 / (2 * 1 * 3) = 2.
double AreaDifference(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int width,
                      int height) {
    if (ax < 0 || ay < 0 || bx < 0 || by < 0 || ax + width > a.width || ay + height > a.height ||
        bx + width > b.width || by + height > b.height || width <= 0 || height <= 0) {
        // Far above any real mean, so an area that does not fit fails every "less than" check.
        return 1e9;
    }
    // 64 bits, since a 3840x2160 picture can add up to about 6.3 thousand million.
    uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = a.At(ax, ay + y);
        const uint8_t* q = b.At(bx, by + y);
        for (int i = 0; i < width * 3; ++i)
            sum += static_cast<uint64_t>(std::abs(int{p[i]} - int{q[i]}));
    }
    return static_cast<double>(sum) / (static_cast<double>(width) * height * 3);
}

// Keeps the two smallest differences, so that a caller can judge how clear the match is: 5, 2 and
// 9 give frame 1 with difference 2 and runner-up 5. Frames of another size are passed over; if
// none is compared, both figures stay at 1e18.
FrameMatch IdentifyFrame(const Picture& shot, int left, int top, int width, int height, int event) {
    FrameMatch match;
    double best = 1e18, second = 1e18;
    const auto& frames = EventFrames(event);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].width != width || frames[i].height != height)
            continue;
        double d = AreaDifference(shot, left, top, frames[i], 0, 0, width, height);
        if (d < best) {
            second = best;
            best = d;
            match.frame = static_cast<int>(i);
        } else if (d < second) {
            second = d;
        }
    }
    match.difference = best;
    match.runnerUp = second;
    return match;
}

// Slides the thumb's picture along the row and returns the left edge of the best fit, the leftmost
// on a tie. The thumb must lie wholly before right: 10 wide between 100 and 120, it is tried at
// 100 to 110.
int FindThumb(const Picture& shot, int left, int right, int top) {
    static Picture thumb = [] {
        Picture p;
        LoadPicture(Env("TOLVANE_SOURCE_DIR") + "/res/slider-thumb.bmp", p);
        return p;
    }();
    if (thumb.width == 0)
        return -1;
    int bestX = -1;
    double best = 1e18;
    for (int x = left; x + thumb.width <= right; ++x) {
        double d = AreaDifference(shot, x, top, thumb, 0, 0, thumb.width, thumb.height);
        if (d < best) {
            best = d;
            bestX = x;
        }
    }
    // The best fit alone proves nothing, as some position always wins; it must also be close.
    return best < 4.0 ? bestX : -1;
}

// Right and bottom are exclusive, and the tolerance applies to each channel by itself: with 2, a
// wanted 10 accepts 8 to 12. An empty area is false, so a wrong rectangle cannot pass unnoticed.
bool AreaIs(const Picture& shot, int left, int top, int right, int bottom, COLORREF colour,
            int tolerance) {
    if (left < 0 || top < 0 || right > shot.width || bottom > shot.height || left >= right ||
        top >= bottom) {
        return false;
    }
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const uint8_t* p = shot.At(x, y);
            if (std::abs(p[0] - int{GetRValue(colour)}) > tolerance ||
                std::abs(p[1] - int{GetGValue(colour)}) > tolerance ||
                std::abs(p[2] - int{GetBValue(colour)}) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

std::string ServerLog() {
    std::string path = Env("TOLVANE_SERVER_LOG");
    if (path.empty())
        return {};
    std::ifstream file(FromUnix(path).c_str(), std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
}

} // namespace tolvane::e2e

namespace tolvane::e2e {

void ClearServerLog() {
    std::string path = Env("TOLVANE_SERVER_LOG");
    if (path.empty())
        return;
    // Empties the log without creating it, and shares writing so that this can work while the
    // server has the file open.
    HANDLE file =
        CreateFileW(FromUnix(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// Waits up to ten minutes for a mutex that processes share by name. A thread owns a mutex, so the
// object must be destroyed on the thread that made it.
SharedTurn::SharedTurn(const wchar_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {
    held_ = mutex_ && WaitForSingleObject(mutex_, 10 * 60 * 1000) != WAIT_TIMEOUT;
}

SharedTurn::~SharedTurn() {
    // After a timeout another holder still has the mutex; then only the handle is closed.
    if (held_) {
        ReleaseMutex(mutex_);
    }
    if (mutex_) {
        CloseHandle(mutex_);
    }
}

} // namespace tolvane::e2e
