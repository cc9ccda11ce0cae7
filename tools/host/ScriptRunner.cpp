/*
 * Runs a script of steps against one or more hosted controls and prints one result or failure for
 * each. RunLine parses a line and passes the step to Run, which acts on the current control;
 * Current creates the first control on demand, and ActiveCurrent activates it when a step needs it
 * live. Parameters, background and page address therefore have to come before activation. Controls
 * live in a list that only grows, so an index into it stays valid, and messages are pumped around
 * the steps so that the control can react.
 */
#include "tools/host/ScriptRunner.h"

#include <oleauto.h>

#include <cmath>
#include <cstdio>

#include "tools/host/PlayerInput.h"
#include "tools/host/ProcessResources.h"
#include "tools/host/Screenshot.h"
#include "tools/host/WideText.h"

namespace tolvane::host {
namespace {

// Pixels between neighbouring controls, and from the window's left and top edges.
const int kGap = 8;
const DWORD kProgressPoll = 10; // ms between progress reads of wait-progress

// A script value as a script engine hands it to IDispatch: small integers as VT_I4, larger
// ones as the double a script number is (exact up to 2^53) and beyond that as VT_I8, so no
// digit is lost; text as a BSTR.
void ToVariant(const ScriptValue& value, VARIANT& v) {
    VariantInit(&v);
    switch (value.kind) {
    case ScriptValue::Kind::None:
        break;
    case ScriptValue::Kind::Integer:
        // 2147483647 still goes as VT_I4, 2147483648 as VT_R8, and 2^53 + 1, which a double cannot
        // hold, as VT_I8.
        if (value.integer >= INT32_MIN && value.integer <= INT32_MAX) {
            V_VT(&v) = VT_I4;
            V_I4(&v) = static_cast<LONG>(value.integer);
        } else if (value.integer >= -(int64_t{1} << 53) && value.integer <= (int64_t{1} << 53)) {
            V_VT(&v) = VT_R8;
            V_R8(&v) = static_cast<double>(value.integer);
        } else {
            V_VT(&v) = VT_I8;
            V_I8(&v) = value.integer;
        }
        break;
    case ScriptValue::Kind::Real:
        V_VT(&v) = VT_R8;
        V_R8(&v) = value.real;
        break;
    case ScriptValue::Kind::Text: {
        // The variant owns this string, so the caller has to clear it.
        std::wstring wide = Widen(value.text);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        break;
    }
    }
}

// Turns a result into text. The integer types are collected in value and formatted together at the
// end; cases with their own wording return directly.
std::string FormatVariant(const VARIANT& v) {
    char buffer[64];
    ScriptValue value;
    switch (V_VT(&v)) {
    case VT_EMPTY:
        return "(nothing)";
    case VT_NULL:
        return "null";
    case VT_BOOL:
        return V_BOOL(&v) ? "true" : "false";
    case VT_I1:
        value.integer = V_I1(&v);
        break;
    case VT_I2:
        value.integer = V_I2(&v);
        break;
    case VT_I4:
        value.integer = V_I4(&v);
        break;
    case VT_INT:
        value.integer = V_INT(&v);
        break;
    case VT_I8:
        value.integer = V_I8(&v);
        break;
    case VT_UI1:
        value.integer = V_UI1(&v);
        break;
    case VT_UI2:
        value.integer = V_UI2(&v);
        break;
    case VT_UI4:
        value.integer = V_UI4(&v);
        break;
    case VT_UINT:
        value.integer = V_UINT(&v);
        break;
    case VT_UI8:
        // Printed here because the upper half of the unsigned range does not fit the signed
        // integer of ScriptValue.
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(V_UI8(&v)));
        return buffer;
    case VT_R4:
    case VT_R8: {
        double d = V_VT(&v) == VT_R4 ? V_R4(&v) : V_R8(&v);
        // A whole number up to 2^53 is printed as an integer, since a script engine passes large
        // integers as doubles. 3.0 takes that path; 3.5, infinities and NaN stay real.
        if (std::floor(d) == d && std::fabs(d) <= 9007199254740992.0) {
            value.integer = static_cast<int64_t>(d);
            break;
        }
        value.kind = ScriptValue::Kind::Real;
        value.real = d;
        return FormatValue(value);
    }
    case VT_BSTR:
        value.kind = ScriptValue::Kind::Text;
        // The length comes from the BSTR itself, so text with embedded zero characters is not cut
        // short.
        value.text = Narrow(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
        return FormatValue(value);
    default:
        std::snprintf(buffer, sizeof buffer, "(a value of variant type %u)",
                      static_cast<unsigned>(V_VT(&v)));
        return buffer;
    }
    value.kind = ScriptValue::Kind::Integer;
    return FormatValue(value);
}

std::string Ms(double ms) {
    char buffer[32];
    // Rounds to whole milliseconds, 12.6 becoming "13 ms", and shows a negative span as 0.
    std::snprintf(buffer, sizeof buffer, "%.0f ms", ms < 0 ? 0.0 : ms);
    return buffer;
}

// A property of the control as a 64-bit number, 0 when it cannot be read.
uint64_t GetNumber(HostedControl& control, const wchar_t* name) {
    VARIANT result, converted;
    VariantInit(&converted);
    if (FAILED(control.Invoke(name, DISPATCH_PROPERTYGET, nullptr, &result, nullptr)))
        return 0;
    HRESULT hr = VariantChangeType(&converted, &result, 0, VT_UI8);
    VariantClear(&result);
    return SUCCEEDED(hr) ? V_UI8(&converted) : 0;
}

std::string Failure(HRESULT hr, const std::wstring& description) {
    std::string text = Narrow(DescribeResult(hr));
    if (!description.empty())
        text += ": " + Narrow(description);
    return text;
}

} // namespace

// Wine's kernel32 exports a converter from Unix paths to DOS paths. It is looked up at run time
// because Windows lacks it; there, and for a path without a leading slash, the text is just
// widened.
std::wstring HostPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        using ToDos = WCHAR*(CDECL*)(LPCSTR);
        auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        if (toDos) {
            if (WCHAR* dos = toDos(path.c_str())) {
                std::wstring out(dos);
                // Wine allocates the result on the process heap, so it is freed there once copied.
                HeapFree(GetProcessHeap(), 0, dos);
                return out;
            }
        }
    }
    return Widen(path);
}

// Creates no control yet: the first appears with the first step that asks for Current. The stream
// stays the caller's to close.
ScriptRunner::ScriptRunner(CHostWindow& window, std::wstring progId, std::FILE* out)
    : window_(window), progId_(std::move(progId)), out_(out) {}

ScriptRunner::~ScriptRunner() {
    DestroyAll();
}

// Destroys the controls but keeps their entries, so names and indices stay as they were.
void ScriptRunner::DestroyAll() {
    for (auto& e : controls_)
        e.control->Destroy();
}

void ScriptRunner::Print(const std::string& text) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    // Flushed after each line, so the output is complete up to the last step even if the control
    // then hangs or crashes the host.
    std::fflush(out_);
}

void ScriptRunner::Report(int line, const std::string& text) {
    Print("line " + std::to_string(line) + ": " + text);
}

// Without an earlier control step the script works on one called "main". The returned pointer
// survives later additions, because the list holds the control through a unique_ptr and growing it
// moves just that pointer.
HostedControl* ScriptRunner::Current() {
    if (controls_.empty())
        Add("main");
    return controls_[current_].control.get();
}

void ScriptRunner::Add(const std::string& name) {
    const size_t index = controls_.size();
    controls_.push_back({name, std::make_unique<HostedControl>(progId_)});
    // The printer captures an index, not the entry: growing the list moves the entries, and the
    // name is looked up when the event arrives, so a renamed control prints its new name. It also
    // captures this, so the runner must stay where it is.
    controls_.back().control->SetEventPrinter(
        [this, index](const std::string& line) { PrintEvent(index, line); });
}

// On a page of several controls an event line says whose it is: "event NAME FrameShown 12".
void ScriptRunner::PrintEvent(size_t index, const std::string& line) {
    const std::string kEvent = "event ";
    if (controls_.size() > 1 && line.compare(0, kEvent.size(), kEvent) == 0)
        Print(kEvent + controls_[index].name + " " + line.substr(kEvent.size()));
    else
        Print(line);
}

// Controls stand side by side in the order the script named them, like inline objects on a page.
void ScriptRunner::LayOut() {
    int x = kGap, bottom = 0;
    for (auto& e : controls_) {
        SIZE s = e.control->Size();
        POINT origin = {x, kGap};
        // An active control keeps the place it was given; only the inactive ones are moved.
        if (!e.control->Active())
            e.control->SetOrigin(origin);
        POINT o = e.control->Origin();
        if (o.y + s.cy > bottom)
            bottom = o.y + s.cy;
        // Two inactive controls of 320x240 and 160x120 land at x 8 and 336, and x ends at 504. The
        // window then has to hold 496x248, as the trailing gap is taken off. The comparison keeps
        // x from going backwards when an active control sits further left than its turn.
        x = (o.x + s.cx > x ? o.x + s.cx : x) + kGap;
    }
    window_.EnsureClientSize(x - kGap, bottom);
}

// Gives the current control, activated if need be. Null means that activation failed and has been
// reported already, so callers just return.
HostedControl* ScriptRunner::ActiveCurrent(int line) {
    HostedControl* control = Current();
    if (control->Active())
        return control;
    // Layout comes first because an origin can be assigned only while the control is inactive. The
    // page address is handed over here too, so a later page-url step has no effect on a control
    // that is already active.
    LayOut();
    control->SetPageUrl(pageUrl_);
    HRESULT hr = control->Activate(window_.Handle(), window_.Frame());
    if (FAILED(hr)) {
        Report(line,
               "cannot create the control " + Narrow(progId_) + ": " + Narrow(DescribeResult(hr)));
        return nullptr;
    }
    return control;
}

// Asks the control for GetEventProgress and converts the answer to a 32-bit integer. On failure it
// reports the line and leaves progress untouched, so callers need no message of their own.
bool ScriptRunner::Progress(int line, HostedControl& control, int32_t& progress) {
    VARIANT result;
    std::wstring description;
    HRESULT hr =
        control.Invoke(L"GetEventProgress", DISPATCH_METHOD, nullptr, &result, &description);
    if (FAILED(hr)) {
        Report(line, "GetEventProgress failed: " + Failure(hr, description));
        return false;
    }
    VARIANT asInt;
    VariantInit(&asInt);
    hr = VariantChangeType(&asInt, &result, 0, VT_I4);
    VariantClear(&result);
    if (FAILED(hr)) {
        Report(line, "GetEventProgress gave no number");
        return false;
    }
    progress = V_I4(&asInt);
    return true;
}

// A bad line is reported and skipped; the script goes on with the next.
void ScriptRunner::RunLine(int lineNumber, std::string_view line) {
    Step step;
    std::string error;
    switch (ParseLine(line, step, error)) {
    case LineResult::Empty:
        return;
    case LineResult::Bad:
        Report(lineNumber, "bad step: " + error);
        return;
    case LineResult::Step:
        Run(lineNumber, step);
        return;
    }
}

// Carries out one step. Success is printed without a line number and most failures go through
// Report with one; none of them stops the script.
void ScriptRunner::Run(int line, const Step& step) {
    switch (step.kind) {
    case StepKind::Param: {
        HostedControl* control = Current();
        if (control->Active()) {
            Report(line, "param " + step.name +
                             " not taken: the control is active already (destroy it first)");
            return;
        }
        control->AddParam(Widen(step.name), Widen(step.param));
        Print("param " + step.name + " = " + step.param);
        return;
    }
    case StepKind::Background: {
        HostedControl* control = Current();
        if (control->Active()) {
            Report(line, "background not taken: the control is active already (destroy it first)");
            return;
        }
        // The script gives 0xRRGGBB while a COLORREF holds red in the low byte, so the parts are
        // taken out and put together by RGB: 0x336699 becomes 0x00996633.
        auto rgb = static_cast<uint32_t>(step.a);
        control->SetBackground(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        char text[32];
        std::snprintf(text, sizeof text, "background #%06X", static_cast<unsigned>(rgb));
        Print(text);
        return;
    }
    case StepKind::PageUrl:
        // Just stored; ActiveCurrent passes it on at the next activation.
        pageUrl_ = Widen(step.name);
        Print("page-url " + step.name);
        return;
    case StepKind::Set:
    case StepKind::Get:
    case StepKind::Call: {
        HostedControl* control = ActiveCurrent(line);
        if (!control)
            return;
        VARIANT argument, result;
        ToVariant(step.value, argument);
        // With no value in the script a null argument is passed, not an empty variant, so the
        // member can be called without arguments.
        const bool hasArgument = step.value.kind != ScriptValue::Kind::None;
        const WORD kind = step.kind == StepKind::Set   ? DISPATCH_PROPERTYPUT
                          : step.kind == StepKind::Get ? DISPATCH_PROPERTYGET
                                                       : DISPATCH_METHOD;
        std::wstring description;
        // The clock starts after the argument is built, so the time is essentially that of the
        // call itself.
        double start = NowMs();
        HRESULT hr = control->Invoke(Widen(step.name), kind, hasArgument ? &argument : nullptr,
                                     &result, &description);
        double took = NowMs() - start;
        // Frees the text ToVariant may have allocated; the printing below uses step.value instead.
        VariantClear(&argument);
        const char* verb = step.kind == StepKind::Set   ? "set "
                           : step.kind == StepKind::Get ? "get "
                                                        : "call ";
        if (FAILED(hr)) {
            Report(line, verb + step.name + " failed: " + Failure(hr, description) +
                             (step.kind == StepKind::Call ? " (" + Ms(took) + ")" : ""));
        } else if (step.kind == StepKind::Set) {
            Print("set " + step.name + " = " + FormatValue(step.value));
        } else if (step.kind == StepKind::Get) {
            Print(step.name + " = " + FormatVariant(result));
        } else if (V_VT(&result) == VT_EMPTY) {
            Print(step.name + " (" + Ms(took) + ")");
        } else {
            Print(step.name + " = " + FormatVariant(result) + " (" + Ms(took) + ")");
        }
        VariantClear(&result);
        return;
    }
    case StepKind::Wait:
        window_.Pump(static_cast<DWORD>(step.a));
        Print("wait " + std::to_string(step.a) + " ms");
        return;
    case StepKind::WaitProgress: {
        HostedControl* control = ActiveCurrent(line);
        if (!control)
            return;
        const double start = NowMs();
        int32_t progress = 0;
        // The target is tested before the time limit, so a target already reached succeeds even
        // with a limit of 0, and the progress is read at least once. Closing the window ends the
        // wait as well.
        for (;;) {
            if (!Progress(line, *control, progress))
                return;
            double elapsed = NowMs() - start;
            if (progress >= step.a) {
                Print("progress " + std::to_string(progress) + " after " + Ms(elapsed));
                return;
            }
            if (elapsed >= static_cast<double>(step.b) || window_.Closed()) {
                Print("timeout progress " + std::to_string(progress) + " after " +
                      std::to_string(step.b) + " ms");
                return;
            }
            double left = static_cast<double>(step.b) - elapsed;
            // Near the limit the wait is cut to what is left, rounded up: 3.4 ms left pumps for 4,
            // and 0.4 for 1, so the loop does not spin with zero waits.
            window_.Pump(left < kProgressPoll ? static_cast<DWORD>(left) + 1 : kProgressPoll);
        }
    }
    case StepKind::Progress: {
        HostedControl* control = ActiveCurrent(line);
        if (!control)
            return;
        window_.Pump(0);
        int32_t progress = 0;
        if (!Progress(line, *control, progress))
            return;
        // What the label shows, read as a screen reader reads it: its window text.
        const std::string text = Narrow(WindowText(FindTimeLabel(PlayerRoot(control->Window()))));
        // A frame count that cannot be read shows as 0, and an empty label is left out.
        Print("progress " + std::to_string(progress) + " of " +
              std::to_string(GetNumber(*control, L"FrameCount")) +
              (text.empty() ? "" : ", " + text));
        return;
    }
    case StepKind::Resources: {
        // Pending messages are handled first, so that work they finish or release is part of the
        // measurement.
        window_.Pump(0);
        ProcessResources r = MeasureProcess();
        char text[160];
        std::snprintf(text, sizeof text,
                      "resources working set %llu KB, committed %llu KB, GDI %ld, USER %ld",
                      static_cast<unsigned long long>(r.workingSetKb),
                      static_cast<unsigned long long>(r.committedKb), r.gdiObjects, r.userObjects);
        Print(text);
        return;
    }
    case StepKind::Key:
    case StepKind::Drag: {
        HostedControl* control = ActiveCurrent(line);
        if (!control)
            return;
        HWND slider = FindSlider(PlayerRoot(control->Window()));
        if (!slider) {
            Report(line, std::string(step.kind == StepKind::Key ? "key" : "drag") +
                             ": the control shows no slider");
            return;
        }
        std::string what;
        // A key that opens the control's menu (Apps) gets it printed and closed.
        MenuAnswer menu("", [this](const std::string& text) { Print(text); });
        if (step.kind == StepKind::Key) {
            PressKey(slider, KeyCode(step.name));
            what = "key " + step.name;
        } else {
            Drag(slider, static_cast<int>(step.a), static_cast<int>(step.b));
            what = "drag " + std::to_string(step.a) + " to " + std::to_string(step.b);
        }
        // The input as the slider takes it; what the slider posts in answer comes after.
        window_.PumpQueued();
        // Shift is released after the queued key has been handled, and before the progress read,
        // whose failure would leave this case early.
        if (KeyCode(step.name) & kShiftHeld) {
            ReleaseShift();
        }
        int32_t progress = 0;
        if (!Progress(line, *control, progress))
            return;
        Print(what + " -> progress " + std::to_string(progress));
        return;
    }
    case StepKind::RightClick:
    case StepKind::DoubleClick:
    case StepKind::MouseDrag:
    case StepKind::Wheel: {
        HostedControl* control = ActiveCurrent(line);
        if (!control)
            return;
        const POINT at = {static_cast<LONG>(step.a), static_cast<LONG>(step.b)};
        std::string what = std::to_string(step.a) + " " + std::to_string(step.b);
        // The step's name is the answer to a menu and its param the file for a dialog that
        // follows; an empty param makes MenuAnswer cancel that dialog. It stays armed until the
        // end of the case, so the timer keeps looking during both pumps below.
        MenuAnswer menu(
            step.name, [this](const std::string& text) { Print(text); },
            step.param.empty() ? std::wstring() : HostPath(step.param));
        if (step.kind == StepKind::RightClick) {
            RightClick(PlayerRoot(control->Window()), at);
            what = "right-click " + what;
        } else if (step.kind == StepKind::MouseDrag) {
            const POINT to = {static_cast<LONG>(step.c), static_cast<LONG>(step.d)};
            MouseDrag(PlayerRoot(control->Window()), at, to);
            what =
                "mouse-drag " + what + " " + std::to_string(step.c) + " " + std::to_string(step.d);
        } else if (step.kind == StepKind::DoubleClick) {
            DoubleClick(PlayerRoot(control->Window()), at);
            what = "double-click " + what;
        } else {
            Wheel(PlayerRoot(control->Window()), at, static_cast<int>(step.c));
            what = "wheel " + what + " " + std::to_string(step.c);
        }
        window_.PumpQueued();
        window_.Pump(100); // what the input started (a menu's choice, a redraw) settles
        Print(what);
        return;
    }
    case StepKind::Clipboard:
        window_.Pump(0);
        // Needs no control. The file goes to the converted path, but the printed line repeats the
        // path as the script wrote it.
        Print(SaveClipboard(HostPath(step.name)) + " -> " + step.name);
        return;
    case StepKind::Screenshot: {
        HostedControl* control = ActiveCurrent(line);
        if (!control)
            return;
        window_.Pump(0);
        Pixels pixels;
        if (!CaptureWindow(PlayerRoot(control->Window()), pixels)) {
            Report(line, "screenshot: the control's window could not be read");
            return;
        }
        DWORD error = 0;
        if (!WritePngFile(HostPath(step.name), pixels, &error)) {
            Report(line, "screenshot: cannot write " + step.name + " (error " +
                             std::to_string(error) + ")");
            return;
        }
        // The progress when the picture was taken tells which frame it must show.
        int32_t progress = 0;
        // No messages are pumped between the capture and this read, so the control gets no turn
        // from the host to move on in between.
        if (!Progress(line, *control, progress))
            return;
        Print("screenshot " + step.name + " " + std::to_string(pixels.width) + "x" +
              std::to_string(pixels.height) + " at progress " + std::to_string(progress));
        return;
    }
    case StepKind::Destroy:
        // The entry stays in the list, so a later step that needs a live control activates it
        // again through ActiveCurrent.
        Current()->Destroy();
        window_.Pump(0);
        Print("destroy");
        return;
    case StepKind::Control: {
        // For a first "control a", Current adds "main", no name matches, and the entry is renamed
        // to "a" with index 0. A following "control b" finds no match either and is added as index
        // 1. Naming a known control merely selects it.
        Current(); // the first control keeps its default name until named
        size_t i = 0;
        for (; i < controls_.size(); ++i) {
            if (controls_[i].name == step.name)
                break;
        }
        if (i == controls_.size()) {
            if (controls_.size() == 1 && controls_[0].name == "main" &&
                !controls_[0].control->Active() && current_ == 0) {
                controls_[0].name = step.name; // naming the first control before it exists
            } else {
                Add(step.name);
            }
        }
        // After a rename i equals the size, so the last entry, which is the renamed one, is taken;
        // after Add, i is already the new index.
        current_ = i < controls_.size() ? i : controls_.size() - 1;
        Print("control " + step.name);
        return;
    }
    case StepKind::Resize: {
        HostedControl* control = Current();
        // Works on an inactive control too. Layout follows whatever the result, so that the
        // inactive neighbours move and the window grows to fit.
        HRESULT hr = control->Resize(static_cast<int>(step.a), static_cast<int>(step.b));
        LayOut();
        window_.Pump(0);
        if (FAILED(hr)) {
            Report(line, "resize failed: " + Narrow(DescribeResult(hr)));
            return;
        }
        Print("resize " + std::to_string(step.a) + " " + std::to_string(step.b));
        return;
    }
    case StepKind::Zoom: {
        HostedControl* control = Current();
        control->SetZoom(static_cast<int>(step.a));
        // SetZoom comes first, then Place, then layout; the size printed below is read after all
        // three.
        HRESULT hr = control->Place();
        LayOut();
        window_.Pump(0);
        if (FAILED(hr)) {
            Report(line, "zoom failed: " + Narrow(DescribeResult(hr)));
            return;
        }
        const SIZE shown = control->Size();
        Print("zoom " + std::to_string(step.a) + " -> " + std::to_string(shown.cx) + "x" +
              std::to_string(shown.cy));
        return;
    }
    }
}

} // namespace tolvane::host
