// The host's page script: one step a line, '#' starts a comment. Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::host {

// A value as a page script passes it: a number, or text in double quotes.
struct ScriptValue {
    enum class Kind { None, Integer, Real, Text };
    Kind kind = Kind::None;
    int64_t integer = 0;
    double real = 0.0;
    std::string text; // UTF-8
};

enum class StepKind {
    Param,        // param NAME VALUE        object parameter, before activation
    Set,          // set NAME VALUE          script property put
    Get,          // get NAME                script property get
    Call,         // call METHOD [ARG]       script method
    Wait,         // wait MS                 pump messages
    WaitProgress, // wait-progress N MS      pump until GetEventProgress reaches N
    Key,          // key NAME                navigation key on the slider
    Drag,         // drag FROM TO            mouse drag on the slider, client x positions
    Screenshot,   // screenshot FILE.png     the control's window as a PNG
    Destroy,      // destroy                 deactivate and release the control
    Control,      // control NAME            the control the following steps drive
    Resize,       // resize W H              the control's size in the host
    Background,   // background #RRGGBB      the ambient background colour, before activation
    PageUrl,      // page-url URL            the page the controls created after it are on
    Progress,     // progress                progress and the time label as shown
    Resources,    // resources               the host's working set, GDI and USER objects
    RightClick,   // right-click X Y [KEY [FILE]]  right button at a point; KEY answers the menu,
                  //                         FILE a save dialog the choice opens
    DoubleClick,  // double-click X Y        left-button double-click at a point
    Wheel,        // wheel X Y NOTCHES       the mouse wheel at a point (positive: away)
    Clipboard,    // clipboard FILE          the clipboard's JFIF bytes into FILE
    MouseDrag,    // mouse-drag X Y X2 Y2    a left-button drag on the control (a click: no move)
    Zoom,         // zoom PERCENT            the page zoomed: the control shown that much larger
};

struct Step {
    StepKind kind = StepKind::Destroy;
    std::string name;  // NAME, METHOD, key name, control name, file, or URL
    std::string param; // the raw VALUE of a param step
    ScriptValue value; // the VALUE of set, the ARG of call
    int64_t a = 0;     // MS, N, FROM, W, the colour
    int64_t b = 0;     // MS of wait-progress, TO, H, Y
    int64_t c = 0;     // NOTCHES, X2
    int64_t d = 0;     // Y2
};

enum class LineResult { Empty, Step, Bad };

// Parses one line. Empty: blank or comment only. Bad: `error` says why.
LineResult ParseLine(std::string_view line, Step& step, std::string& error);

// Virtual-key code of a key step's name (Left, Right, Up, Down, PageUp, PageDown, Home, End, F,
// 0, Escape, Apps), 0 when the name is none of them. Names are matched without regard to case.
int KeyCode(std::string_view name);
// Added to a key code by KeyCode for a key pressed with Shift held.
constexpr int kShiftHeld = 0x10000;
// KeyCode's answer for Shift+F10: F10 (0x79) with Shift held.
constexpr int kShiftF10 = kShiftHeld | 0x79;

// The value as a script would write it: numbers in decimal, text in double quotes.
std::string FormatValue(const ScriptValue& value);

} // namespace tolvane::host
