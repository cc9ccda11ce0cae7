// The page script language: every step's form, the values a script passes, and bad lines.
#include <gtest/gtest.h>

#include "tools/host/PageScript.h"

namespace tolvane::host {
namespace {

using K = StepKind;
using V = ScriptValue::Kind;

// One accepted line and what ParseLine must make of it. Each row states every field compared, so a
// step that has no use for a field is held to the empty string or 0 there, and a value left in the
// wrong slot fails.
struct Good {
    const char* line;
    StepKind kind;
    // The step's main word, whatever its kind calls for: a property or method name, a key, a file,
    // a URL or the control's name. Key names keep the spelling of the script, so "key end" gives
    // "end".
    const char* name;
    // The rest of the line for the steps that take one: the text after the name in param, and the
    // path after the letter in right-click, which may hold spaces unquoted, as in "/tmp/my
    // frame.jpg".
    const char* param;
    ScriptValue::Kind value;
    // Two numbers whose meaning depends on the kind: wait puts its milliseconds in a,
    // wait-progress 100 15000 fills both, and background #1080F0 packs the colour into a as
    // 0x1080F0. The wheel's notches and the end point of mouse-drag have no column here, so these
    // rows do not check them.
    int64_t a, b;
};

// The rows also fix how a line is cut up. The text of param loses its outer spaces but keeps inner
// ones and its quotes, while set reads a quoted literal. A # inside quotes, within a URL or at the
// start of a colour belongs to the value; after a finished value and spaces it starts a comment.
TEST(PageScript, StepsParse) {
    const Good cases[] = {
        {"param ViewWidth 640", K::Param, "ViewWidth", "640", V::None, 0, 0},
        {"param IPAddress 127.0.0.1", K::Param, "IPAddress", "127.0.0.1", V::None, 0, 0},
        {"param IPAddress   a b c  ", K::Param, "IPAddress", "a b c", V::None, 0,
         0}, // as it stands
        {"param Password \"quoted\"", K::Param, "Password", "\"quoted\"", V::None, 0, 0},
        {"param Port", K::Param, "Port", "", V::None, 0, 0},
        {"set FrameCount 100", K::Set, "FrameCount", "", V::Integer, 0, 0},
        {"set Cookie \"a b # c\"  # comment", K::Set, "Cookie", "", V::Text, 0, 0},
        {"get FrameCount", K::Get, "FrameCount", "", V::None, 0, 0},
        {"call PlayEvent", K::Call, "PlayEvent", "", V::None, 0, 0},
        {"call StopEvent -1", K::Call, "StopEvent", "", V::Integer, 0, 0},
        {"  wait 250", K::Wait, "", "", V::None, 250, 0},
        {"wait-progress 100 15000", K::WaitProgress, "", "", V::None, 100, 15000},
        {"key PageDown", K::Key, "PageDown", "", V::None, 0, 0},
        {"key end", K::Key, "end", "", V::None, 0, 0},
        {"drag 6 190", K::Drag, "", "", V::None, 6, 190},
        {"drag 100 -5", K::Drag, "", "", V::None, 100, -5},
        {"screenshot out/start.png", K::Screenshot, "out/start.png", "", V::None, 0, 0},
        {"screenshot \"with space.png\"", K::Screenshot, "with space.png", "", V::None, 0, 0},
        {"destroy", K::Destroy, "", "", V::None, 0, 0},
        {"control second", K::Control, "second", "", V::None, 0, 0},
        {"resize 500 400", K::Resize, "", "", V::None, 500, 400},
        {"zoom 150", K::Zoom, "", "", V::None, 150, 0},
        {"background #1080F0", K::Background, "", "", V::None, 0x1080F0, 0},
        {"page-url http://nvr.example/live.html#cam2", K::PageUrl,
         "http://nvr.example/live.html#cam2", "", V::None, 0, 0},
        {"page-url file:///C:/pages/player.html  # a local page", K::PageUrl,
         "file:///C:/pages/player.html", "", V::None, 0, 0},
        {"progress", K::Progress, "", "", V::None, 0, 0},
        {"resources", K::Resources, "", "", V::None, 0, 0},
        {"key F", K::Key, "F", "", V::None, 0, 0},
        {"key Escape", K::Key, "Escape", "", V::None, 0, 0},
        {"key Apps", K::Key, "Apps", "", V::None, 0, 0},
        {"key shift+f10", K::Key, "shift+f10", "", V::None, 0, 0},
        {"right-click 120 80", K::RightClick, "", "", V::None, 120, 80},
        {"right-click 120 80 C", K::RightClick, "C", "", V::None, 120, 80},
        {"right-click 120 80 Escape", K::RightClick, "Escape", "", V::None, 120, 80},
        {"right-click 120 80 S /tmp/my frame.jpg", K::RightClick, "S", "/tmp/my frame.jpg", V::None,
         120, 80},
        {"double-click 5 6", K::DoubleClick, "", "", V::None, 5, 6},
        {"mouse-drag 160 120 240 120", K::MouseDrag, "", "", V::None, 160, 120},
        {"wheel 160 120 -3", K::Wheel, "", "", V::None, 160, 120},
        {"clipboard /tmp/frame.jpg", K::Clipboard, "/tmp/frame.jpg", "", V::None, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Step step;
        std::string error;
        // The fields mean nothing unless the line parsed, hence ASSERT, which leaves the whole
        // test at the first line refused and prints the parser's own message.
        ASSERT_EQ(ParseLine(c.line, step, error), LineResult::Step) << error;
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.name, c.name);
        EXPECT_EQ(step.param, c.param);
        // Only the kind of the value is compared here; its content is the subject of
        // ValuesAsAScriptPassesThem.
        EXPECT_EQ(step.value.kind, c.value);
        EXPECT_EQ(step.a, c.a);
        EXPECT_EQ(step.b, c.b);
    }
}

// Follows a literal both ways: ParseLine turns it into a typed value, and FormatValue turns that
// back into text. Digits alone make an integer, a point or an exponent makes a real, and quotes
// make text, even when nothing stands between them.
TEST(PageScript, ValuesAsAScriptPassesThem) {
    struct Case {
        const char* line;
        ScriptValue::Kind kind;
        // Of integer, real and text only the one that fits kind is compared; the other two are
        // fillers.
        int64_t integer;
        double real;
        const char* text;
        const char* formatted;
    } cases[] = {
        {"set EventTimeStamp 5000000000", V::Integer, 5000000000LL, 0, "", "5000000000"},
        {"set EventID -7", V::Integer, -7, 0, "", "-7"},
        {"set X 9223372036854775807", V::Integer, INT64_MAX, 0, "", "9223372036854775807"},
        {"set X 1.5", V::Real, 0, 1.5, "", "1.5"},
        {"set X 1e3", V::Real, 0, 1000.0, "", "1000"},
        {"set X 0.1", V::Real, 0, 0.1, "", "0.1"},
        {"set Cookie \"\"", V::Text, 0, 0, "", "\"\""},
        {"set Cookie \"say \\\"hi\\\"\\\\\"", V::Text, 0, 0, "say \"hi\"\\",
         "\"say \\\"hi\\\"\\\\\""},
        {"set Cookie \"line\\nbreak\"", V::Text, 0, 0, "line\nbreak", "\"line\\nbreak\""},
        {"set Cookie \"S=1; path=/\"", V::Text, 0, 0, "S=1; path=/", "\"S=1; path=/\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Step step;
        std::string error;
        ASSERT_EQ(ParseLine(c.line, step, error), LineResult::Step) << error;
        EXPECT_EQ(step.value.kind, c.kind);
        if (c.kind == V::Integer) {
            EXPECT_EQ(step.value.integer, c.integer);
        }
        if (c.kind == V::Real) {
            // Compares within a few units in the last place, since a decimal such as 0.1 has no
            // exact binary form.
            EXPECT_DOUBLE_EQ(step.value.real, c.real);
        }
        if (c.kind == V::Text) {
            EXPECT_EQ(step.value.text, c.text);
        }
        EXPECT_EQ(FormatValue(step.value), c.formatted);
    }
}

TEST(PageScript, BlankAndCommentLinesAreNoSteps) {
    // The third line holds a carriage return and a line feed, so a line whose ending was not
    // stripped still counts as blank.
    for (const char* line : {"", "   ", "\t\r\n", "# a comment", "   # indented comment", "#"}) {
        Step step;
        std::string error;
        // Empty is a result apart from Bad, so a caller can pass over such a line without
        // reporting an error.
        EXPECT_EQ(ParseLine(line, step, error), LineResult::Empty) << line;
    }
}

// Covers words missing, words left over, values of the wrong type and numbers out of range. The
// wait of 23 digits does not fit 64 bits and must be refused with the same range message as -5,
// not wrapped or clipped to some other time.
TEST(PageScript, BadLinesSayWhy) {
    struct Case {
        const char* line;
        // A fragment that the message must contain, not the whole message, so the wording around
        // it can change without touching this table.
        const char* says;
    } cases[] = {
        {"play", "unknown step play"},
        {"set FrameCount", "missing value"},
        {"set FrameCount ten", "number or text"},
        {"set Cookie \"open", "closing double quote"},
        {"set Cookie \"a\" b", "after the closing"},
        {"set Cookie \"\\q\"", "unknown escape"},
        {"set 9x 1", "not a name"},
        {"get", "property name is missing"},
        {"get A B", "unexpected text"},
        {"call", "method name is missing"},
        {"call Foo bar", "number or text"},
        {"wait", "milliseconds is missing"},
        {"wait -5", "0 or more"},
        {"wait 1.5", "0 or more"},
        {"wait 99999999999999999999999", "0 or more"},
        {"wait-progress 10", "milliseconds is missing"},
        {"key Enter", "unknown key Enter"},
        {"right-click 10", "y is missing"},
        {"right-click 10 10 Copy", "one letter or a key name"},
        {"double-click 10 10 C", "unexpected text"},
        {"wheel 10 10", "notches"},
        {"wheel 10 10 0", "notches"},
        {"clipboard", "file name"},
        {"mouse-drag 1 2 3", "end y is missing"},
        {"key", "key name is missing"},
        {"drag 10", "end x is missing"},
        {"drag a b", "start x"},
        {"screenshot", "file name"},
        {"destroy now", "unexpected text"},
        {"resize 0 10", "1 to 8192"},
        {"resize 10", "height is missing"},
        {"zoom", "percent is missing"},
        {"zoom 5", "10 to 1000"},
        {"zoom 150 %", "unexpected text"},
        {"background red", "#RRGGBB"},
        {"page-url", "needs a URL"},
        {"page-url http://a/ http://b/", "unexpected text"},
        {"background #12345", "#RRGGBB"},
        {"progress 5", "unexpected text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Step step;
        std::string error;
        ASSERT_EQ(ParseLine(c.line, step, error), LineResult::Bad);
        // The message is searched for the fragment; npos means that the line was refused for
        // another reason than the one expected.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// The expected numbers are the Windows virtual-key codes, which run without a gap from 0x21 for
// PageUp to 0x28 for Down.
TEST(PageScript, KeyCodesAreTheSlidersNavigationKeys) {
    EXPECT_EQ(KeyCode("PageUp"), 0x21);
    EXPECT_EQ(KeyCode("PageDown"), 0x22);
    EXPECT_EQ(KeyCode("End"), 0x23);
    EXPECT_EQ(KeyCode("Home"), 0x24);
    EXPECT_EQ(KeyCode("Left"), 0x25);
    // This name and "right" below are spelled in another case on purpose: the lookup ignores case.
    EXPECT_EQ(KeyCode("UP"), 0x26);
    EXPECT_EQ(KeyCode("right"), 0x27);
    EXPECT_EQ(KeyCode("Down"), 0x28);
    // 0 stands for a name without a code here, and the empty name gets the same answer.
    EXPECT_EQ(KeyCode("Tab"), 0);
    EXPECT_EQ(KeyCode(""), 0);
}

} // namespace
} // namespace tolvane::host
