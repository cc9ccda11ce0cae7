/*
 * Turns one script line into a Step and turns a ScriptValue back into script text. ParseLine cuts
 * the comment, takes the first word as the keyword and lets that keyword's branch consume the
 * remaining view from the front, through helpers that check names, numbers, quoted text, colours
 * and keys. Nothing is kept from one line to the next. A failing branch writes its reason to
 * `error` and returns Bad. FormatValue writes the same escapes that ParseText reads.
 */
#include "tools/host/PageScript.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tolvane::host {
namespace {

// A fixed ASCII set: unlike std::isspace it does not depend on the locale and takes UTF-8 bytes
// above 0x7F without a cast.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Returns a view into the same characters, so the result lives only as long as the caller's line.
// Text of blanks alone gives an empty view, because `end` stops at `begin`.
std::string_view Trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size() && IsSpace(s[begin]))
        ++begin;
    size_t end = s.size();
    while (end > begin && IsSpace(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// Cuts the comment off: '#' at the start or after blank space, outside double quotes.
std::string_view StripComment(std::string_view s) {
    // An example: set Title "a # b" # note keeps everything up to the second '#', as the first
    // stands inside quotes. A quote that is never closed keeps the rest of the line, '#' included.
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            // Skips the escaped character, so that \" inside the text does not end the quoted
            // state.
            if (c == '\\' && i + 1 < s.size())
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '#' && (i == 0 || IsSpace(s[i - 1]))) {
            // A '#' inside a word, as in a#b, is not preceded by a blank and stays.
            return s.substr(0, i);
        }
    }
    return s;
}

// Takes the next blank-separated word off the front of `rest`.
std::string_view NextWord(std::string_view& rest) {
    // Trimming before and after the word leaves `rest` without blanks at either end, so callers
    // can test rest.empty() for the end of the line. Quotes mean nothing here: a quoted text with
    // blanks would be split, which is why values are read from `rest` whole.
    rest = Trim(rest);
    size_t end = 0;
    while (end < rest.size() && !IsSpace(rest[end]))
        ++end;
    std::string_view word = rest.substr(0, end);
    rest = Trim(rest.substr(end));
    return word;
}

// Accepts a decimal int64 that fills the whole word and leaves `out` untouched otherwise. The
// longest value, with its sign, has 20 characters, so the limit of 24 leaves room for a few
// leading zeros.
bool ParseInteger(std::string_view word, int64_t& out) {
    if (word.empty() || word.size() > 24)
        return false;
    std::string text(word);
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so an older
    // error would make a good number fail.
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (errno != 0 || end != begin + text.size() ||
        !(std::isdigit(static_cast<unsigned char>(text.back())))) {
        return false;
    }
    out = v;
    return true;
}

// A negative number is refused but has already been written to `out`; callers must go by the
// result.
bool ParseNonNegative(std::string_view word, int64_t& out) {
    return ParseInteger(word, out) && out >= 0;
}

// Decodes the text between the quotes into `out`: "a\tb" gives a, a tab and b. `error` is set only
// on failure.
bool ParseText(std::string_view word, std::string& out, std::string& error) {
    // word starts with '"'
    out.clear();
    size_t i = 1;
    for (; i < word.size(); ++i) {
        char c = word[i];
        if (c == '"')
            break;
        if (c == '\\') {
            if (i + 1 >= word.size())
                break;
            char e = word[++i];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            // Unknown escapes are refused, not passed through, so a path in quotes needs its
            // backslashes doubled: \d is an error, while \n and \t become a line feed and a tab.
            default:
                error = std::string("unknown escape \\") + e + " in text";
                return false;
            }
            continue;
        }
        out.push_back(c);
    }
    if (i >= word.size()) {
        error = "text without its closing double quote";
        return false;
    }
    // `i` is an index, so one more than it must be the length: in "a" b the quote is at 2 and the
    // length is 5, which is refused.
    if (i + 1 != word.size()) {
        error = "unexpected characters after the closing double quote";
        return false;
    }
    return true;
}

// Takes the whole of `text` as one value, so callers need no check for leftovers: 1 2 is neither
// an integer nor a real and fails.
bool ParseValue(std::string_view text, ScriptValue& value, std::string& error) {
    text = Trim(text);
    value = ScriptValue{};
    if (text.empty()) {
        error = "missing value";
        return false;
    }
    if (text.front() == '"') {
        value.kind = ScriptValue::Kind::Text;
        return ParseText(text, value.text, error);
    }
    // Integers are tried first, so 5 is an Integer and 5.0 a Real. Digits beyond the int64 range,
    // such as 9223372036854775808, fail here and become a Real below, with a double's precision.
    if (ParseInteger(text, value.integer)) {
        value.kind = ScriptValue::Kind::Integer;
        return true;
    }
    std::string copy(text);
    char* end = nullptr;
    double d = std::strtod(copy.c_str(), &end);
    // The end check refuses 5px, and the finite check refuses inf, nan and an overflowing 1e999.
    bool numeric = !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(d) &&
                   (std::isdigit(static_cast<unsigned char>(copy[0])) || copy[0] == '-' ||
                    copy[0] == '+' || copy[0] == '.');
    if (numeric) {
        value.kind = ScriptValue::Kind::Real;
        value.real = d;
        return true;
    }
    error = "value must be a number or text in double quotes: " + copy;
    return false;
}

// Folds only A to Z; other bytes, UTF-8 ones included, must match exactly, whatever the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// ASCII letters, digits and underscores, with no digit in front: Layer2 passes, 2Layer and a.b do
// not.
bool IsName(std::string_view word) {
    if (word.empty())
        return false;
    for (char c : word) {
        bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return !(word[0] >= '0' && word[0] <= '9');
}

// Gives 0xRRGGBB with red in the high byte: #FF8000 becomes 0xFF8000, or 16744448. A COLORREF
// keeps red in its lowest byte, so the number has to be rearranged before it serves as one. `rgb`
// is written only on success.
bool ParseColour(std::string_view word, int64_t& rgb) {
    if (word.size() != 7 || word[0] != '#')
        return false;
    int64_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
        char c = word[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + d;
    }
    rgb = v;
    return true;
}

// Sets the reason and yields the result in one expression, so a branch can return it directly.
LineResult Bad(std::string& error, std::string text) {
    error = std::move(text);
    return LineResult::Bad;
}

} // namespace

int KeyCode(std::string_view name) {
    // Windows virtual-key codes as plain numbers, since no Windows header is included here. A name
    // must contain no blank, because ParseLine reads it as one word, and no entry may have the
    // code 0, which means unknown.
    static const struct {
        const char* name;
        int code;
    } keys[] = {{"PageUp", 0x21},
                {"PageDown", 0x22},
                {"End", 0x23},
                {"Home", 0x24},
                {"Left", 0x25},
                {"Up", 0x26},
                {"Right", 0x27},
                {"Down", 0x28},
                {"F", 0x46},
                {"0", 0x30},
                {"Escape", 0x1B},
                {"Apps", 0x5D},
                {"Shift+F10", kShiftF10},
                // The playback keys: play or pause, the rates, the direction, 10 s jumps.
                {"Space", 0x20},
                {"Plus", 0xBB},
                {"Minus", 0xBD},
                {"[", 0xDB},
                {"]", 0xDD},
                {"R", 0x52},
                {"Shift+Left", kShiftHeld | 0x25},
                {"Shift+Right", kShiftHeld | 0x27}};
    for (const auto& k : keys) {
        if (EqualsNoCase(name, k.name))
            return k.code;
    }
    return 0;
}

LineResult ParseLine(std::string_view line, Step& step, std::string& error) {
    std::string_view rest = Trim(StripComment(line));
    if (rest.empty())
        return LineResult::Empty;
    // Clears what an earlier line left in the fields; an empty line returns before this and leaves
    // `step` alone. The fresh kind is Destroy, and a failing branch may leave the step half
    // filled, so a caller may act on it only when the result is LineResult::Step.
    step = Step{};
    // The background step's colour starts with '#', which is not a comment there.
    std::string_view keyword = NextWord(rest);
    if (keyword == "background") {
        // StripComment has already cut the colour off as a comment, so the words are taken again
        // from the raw line.
        rest = Trim(line);
        NextWord(rest);
        std::string_view colour = NextWord(rest);
        // Only what follows the colour is stripped: in background #102030 # dark the remainder is
        // a comment and passes, while any other text fails.
        if (!Trim(StripComment(rest)).empty() || !ParseColour(colour, step.a)) {
            return Bad(error, "background needs a colour as #RRGGBB");
        }
        step.kind = StepKind::Background;
        return LineResult::Step;
    }

    // This and the next two lambdas work on `rest` and `error` by reference. Each reader takes its
    // word off the front, so calls must follow the order of the words on the line, and chaining
    // them with || stops at the first failure and keeps its message.
    auto needName = [&](const char* what) -> bool {
        std::string_view word = NextWord(rest);
        if (!IsName(word)) {
            error = std::string(what) +
                    (word.empty() ? " is missing" : " is not a name: " + std::string(word));
            return false;
        }
        step.name = std::string(word);
        return true;
    };
    auto noMore = [&]() -> bool {
        if (!rest.empty()) {
            error = "unexpected text: " + std::string(rest);
            return false;
        }
        return true;
    };
    // An empty word fails both parsers, so a missing number needs no test of its own and only gets
    // its own message.
    auto needNumber = [&](const char* what, int64_t& out, bool nonNegative) -> bool {
        std::string_view word = NextWord(rest);
        bool ok = nonNegative ? ParseNonNegative(word, out) : ParseInteger(word, out);
        if (!ok) {
            error = std::string(what) +
                    (word.empty() ? " is missing"
                                  : " is not " +
                                        std::string(nonNegative ? "a whole number of 0 or more: "
                                                                : "a whole number: ") +
                                        std::string(word));
            return false;
        }
        return true;
    };

    if (keyword == "page-url") {
        step.kind = StepKind::PageUrl;
        // A fragment such as page#part survives, since StripComment cuts only at a '#' that
        // follows a blank or starts the line.
        std::string_view url = NextWord(rest);
        if (url.empty())
            return Bad(error, "page-url needs a URL");
        step.name = std::string(url);
        if (!noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "param") {
        step.kind = StepKind::Param;
        // The value after the name is not parsed: quotes, backslashes and inner blanks stay, and
        // an empty value is accepted.
        if (!needName("parameter name"))
            return LineResult::Bad;
        step.param = std::string(rest); // as the param element holds it
        return LineResult::Step;
    }
    if (keyword == "set") {
        step.kind = StepKind::Set;
        if (!needName("property name"))
            return LineResult::Bad;
        if (!ParseValue(rest, step.value, error))
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "get") {
        step.kind = StepKind::Get;
        if (!needName("property name") || !noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "call") {
        step.kind = StepKind::Call;
        if (!needName("method name"))
            return LineResult::Bad;
        // Without an argument the value keeps the kind None, which tells it from an empty text.
        if (!rest.empty() && !ParseValue(rest, step.value, error))
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "wait") {
        step.kind = StepKind::Wait;
        if (!needNumber("milliseconds", step.a, true) || !noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "wait-progress") {
        step.kind = StepKind::WaitProgress;
        // The progress may be negative, the time limit may not.
        if (!needNumber("progress", step.a, false) || !needNumber("milliseconds", step.b, true) ||
            !noMore()) {
            return LineResult::Bad;
        }
        return LineResult::Step;
    }
    if (keyword == "key") {
        step.kind = StepKind::Key;
        std::string_view word = NextWord(rest);
        if (KeyCode(word) == 0) {
            return Bad(error, word.empty()
                                  ? "key name is missing"
                                  : "unknown key " + std::string(word) +
                                        " (Left, Right, Up, Down, PageUp, PageDown, Home, End, F, "
                                        "0, Escape, Apps, Shift+F10, Space, Plus, Minus, [, ], R, "
                                        "Shift+Left, Shift+Right)");
        }
        // The name is kept, not the code, so whoever runs the step looks it up with KeyCode again.
        step.name = std::string(word);
        if (!noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "drag") {
        step.kind = StepKind::Drag;
        // Negative positions are allowed, so a drag can run past the slider's left edge.
        if (!needNumber("start x", step.a, false) || !needNumber("end x", step.b, false) ||
            !noMore()) {
            return LineResult::Bad;
        }
        return LineResult::Step;
    }
    if (keyword == "right-click" || keyword == "double-click" || keyword == "wheel") {
        step.kind = keyword == "wheel"          ? StepKind::Wheel
                    : keyword == "double-click" ? StepKind::DoubleClick
                                                : StepKind::RightClick;
        if (!needNumber("x", step.a, true) || !needNumber("y", step.b, true)) {
            return LineResult::Bad;
        }
        if (step.kind == StepKind::Wheel) {
            std::string_view word = NextWord(rest);
            // After the point, wheel 10 20 -3 stores -3 here; zero is refused because it would
            // turn nothing.
            if (!ParseInteger(word, step.c) || step.c == 0 || step.c < -100 || step.c > 100) {
                return Bad(error, "wheel needs the notches, -100 to 100 and not 0");
            }
        } else if (step.kind == StepKind::RightClick && !rest.empty()) {
            std::string_view word = NextWord(rest);
            // The size counts bytes, so a letter that takes several bytes in UTF-8 is refused.
            if (word.size() != 1 && KeyCode(word) == 0) {
                return Bad(error, "a menu is answered with one letter or a key name, not " +
                                      std::string(word));
            }
            step.name = std::string(word);
            // The file a save dialog that the choice opens is given, the rest of the line.
            step.param = std::string(rest);
            // The file name may contain blanks and has been taken whole, so `rest` is emptied for
            // noMore: right-click 10 20 S my file.png gives the name S and the param my file.png.
            rest = std::string_view();
        }
        if (!noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "mouse-drag") {
        step.kind = StepKind::MouseDrag;
        // Unlike drag, all four coordinates must be 0 or more.
        if (!needNumber("x", step.a, true) || !needNumber("y", step.b, true) ||
            !needNumber("end x", step.c, true) || !needNumber("end y", step.d, true) || !noMore()) {
            return LineResult::Bad;
        }
        return LineResult::Step;
    }
    if (keyword == "clipboard") {
        step.kind = StepKind::Clipboard;
        // Taken raw, blanks included; quotes would become part of the name.
        step.name = std::string(rest);
        if (step.name.empty())
            return Bad(error, "clipboard needs a file name");
        return LineResult::Step;
    }
    if (keyword == "screenshot") {
        step.kind = StepKind::Screenshot;
        // An unquoted name is taken as it stands, with blanks and single backslashes. The quoted
        // form can hold a '#' after a blank, but goes through the escapes of ParseText.
        std::string_view file = rest;
        if (!file.empty() && file.front() == '"') {
            std::string text;
            if (!ParseText(file, text, error))
                return LineResult::Bad;
            step.name = text;
        } else {
            step.name = std::string(file);
        }
        if (step.name.empty())
            return Bad(error, "screenshot needs a file name");
        return LineResult::Step;
    }
    if (keyword == "destroy") {
        step.kind = StepKind::Destroy;
        if (!noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "control") {
        step.kind = StepKind::Control;
        if (!needName("control name") || !noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "resize") {
        step.kind = StepKind::Resize;
        if (!needNumber("width", step.a, true) || !needNumber("height", step.b, true) ||
            !noMore()) {
            return LineResult::Bad;
        }
        // Zero passes needNumber, so the lower bound is checked here; the limits also keep both
        // numbers well within an int.
        if (step.a == 0 || step.b == 0 || step.a > 8192 || step.b > 8192) {
            return Bad(error, "size must be 1 to 8192 pixels each way");
        }
        return LineResult::Step;
    }
    if (keyword == "zoom") {
        step.kind = StepKind::Zoom;
        if (!needNumber("percent", step.a, true) || !noMore()) {
            return LineResult::Bad;
        }
        // Both limits are themselves accepted.
        if (step.a < 10 || step.a > 1000) {
            return Bad(error, "zoom must be 10 to 1000 percent");
        }
        return LineResult::Step;
    }
    if (keyword == "progress") {
        step.kind = StepKind::Progress;
        if (!noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    if (keyword == "resources") {
        step.kind = StepKind::Resources;
        if (!noMore())
            return LineResult::Bad;
        return LineResult::Step;
    }
    // Keywords are compared exactly, unlike key names: Wait is unknown.
    return Bad(error, "unknown step " + std::string(keyword));
}

std::string FormatValue(const ScriptValue& value) {
    switch (value.kind) {
    case ScriptValue::Kind::None:
        return "(nothing)";
    case ScriptValue::Kind::Integer:
        return std::to_string(value.integer);
    case ScriptValue::Kind::Real: {
        // Whole numbers without exponent, others as the shortest text that reads back the same.
        char buffer[64];
        // Prints 1200000 instead of 1.2e+06. A Real 5.0 comes out as 5, which ParseValue would
        // read back as an Integer.
        if (std::floor(value.real) == value.real && std::fabs(value.real) < 1e15) {
            std::snprintf(buffer, sizeof buffer, "%.0f", value.real);
            return buffer;
        }
        // Stops at the first precision that reads back equal: 0.25 fails with one digit and passes
        // with two. Seventeen digits are enough for any finite double.
        for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(buffer, sizeof buffer, "%.*g", precision, value.real);
            if (std::strtod(buffer, nullptr) == value.real)
                break;
        }
        return buffer;
    }
    case ScriptValue::Kind::Text: {
        // Escaping line breaks keeps the output on one line; other bytes pass unchanged.
        std::string out = "\"";
        for (char c : value.text) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out.push_back(c);
            }
        }
        out += "\"";
        return out;
    }
    }
    // Reached only if `kind` holds a value outside the enum.
    return {};
}

} // namespace tolvane::host
