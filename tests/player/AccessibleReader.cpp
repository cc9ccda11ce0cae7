// A screen reader in miniature, run as a process of its own beside the player window's tests:
// it reads a window's accessible tree through AccessibleObjectFromWindow, or listens to the
// window events of another process for a while, and writes what it found to a file, one fact a
// line, for the test to check.
//
//   accessible_reader tree HWND OUTFILE
//       "whole role=R name=N state=S children=C", then per child "child I role=R name=N
//       value=V state=S window=HWND", then "focus I" (the child accFocus names, 0: the whole,
//       -1: none) and "hit I" (the child at the slider's centre).
//   accessible_reader events PID SECONDS OUTFILE
//       per event of the process: "valuechange HWND VALUE" (the value read back through
//       AccessibleObjectFromEvent) or "focus HWND ROLE"; then "end".
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Shared by both modes because a WinEvent callback takes no user argument. main opens it before
// calling ReadTree or Listen and closes it after they return.
FILE* out = nullptr;

// Null gives an empty string. Each UTF-16 unit from 128 up becomes one '?', so a character outside
// the basic plane gives two.
std::string Narrow(const wchar_t* text) {
    std::string s;
    for (; text && *text; ++text) {
        s += *text < 128 ? static_cast<char>(*text) : '?';
    }
    return s;
}

std::string Text(BSTR value, HRESULT hr) {
    if (FAILED(hr)) {
        char code[32];
        std::snprintf(code, sizeof code, "<hr %08lx>", static_cast<unsigned long>(hr));
        return code;
    }
    std::string s = value ? Narrow(value) : "<none>";
    ::SysFreeString(value);
    return s;
}

VARIANT Child(LONG id) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Takes the getter as a member pointer so that role and state share one path. A failure or another
// variant type gives -1, which Describe prints as role=-1 or state=ffffffff. A VT_I4 result owns
// nothing, so only the other path clears it.
LONG I4(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*)) {
    VARIANT result;
    ::VariantInit(&result);
    if (FAILED((object->*get)(Child(CHILDID_SELF), &result)) || result.vt != VT_I4) {
        ::VariantClear(&result);
        return -1;
    }
    return result.lVal;
}

std::string Describe(IAccessible* object) {
    BSTR name = nullptr;
    BSTR value = nullptr;
    const HRESULT nameHr = object->get_accName(Child(CHILDID_SELF), &name);
    const HRESULT valueHr = object->get_accValue(Child(CHILDID_SELF), &value);
    // The state comes last, and snprintf cuts the line at 511 characters, so a very long name or
    // value costs the state first.
    char line[512];
    std::snprintf(line, sizeof line, "role=%ld name=%s value=%s state=%lx",
                  I4(object, &IAccessible::get_accRole), Text(name, nameHr).c_str(),
                  Text(value, valueHr).c_str(),
                  static_cast<unsigned long>(I4(object, &IAccessible::get_accState)));
    return line;
}

int ReadTree(HWND window) {
    IAccessible* whole = nullptr;
    const HRESULT hr =
        ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                     reinterpret_cast<void**>(&whole));
    if (FAILED(hr) || !whole) {
        std::fprintf(out, "error AccessibleObjectFromWindow %08lx\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }
    // Stays -1 if the count can't be read, and then the loop below runs for no child.
    LONG count = -1;
    whole->get_accChildCount(&count);
    std::fprintf(out, "whole %s children=%ld\n", Describe(whole).c_str(), count);
    POINT sliderCentre = {-1, -1};
    for (LONG i = 1; i <= count; ++i) {
        IDispatch* dispatch = nullptr;
        IAccessible* child = nullptr;
        // A call can succeed and still hand back no object, so dispatch is tested too. A child
        // that fails leaves an error line and the loop goes on with the next.
        if (FAILED(whole->get_accChild(Child(i), &dispatch)) || !dispatch ||
            FAILED(dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child)))) {
            std::fprintf(out, "child %ld error\n", i);
            if (dispatch) {
                dispatch->Release();
            }
            continue;
        }
        // QueryInterface gave child its own reference, so this one is no longer needed.
        dispatch->Release();
        HWND childWindow = nullptr;
        ::WindowFromAccessibleObject(child, &childWindow);
        LONG left = 0, top = 0, width = 0, height = 0;
        child->accLocation(&left, &top, &width, &height, Child(CHILDID_SELF));
        // The first child is taken for the slider. accLocation answers in screen coordinates,
        // which accHitTest expects: left 40 and width 200 give x 140. If this child fails, the
        // point stays at -1, -1.
        if (i == 1) {
            sliderCentre = {left + width / 2, top + height / 2};
        }
        std::fprintf(out, "child %ld %s window=%p\n", i, Describe(child).c_str(),
                     static_cast<void*>(childWindow));
        child->Release();
    }
    VARIANT focus;
    ::VariantInit(&focus);
    long focused = -1;
    if (whole->get_accFocus(&focus) == S_OK) {
        if (focus.vt == VT_I4) {
            focused = focus.lVal;
        } else if (focus.vt == VT_DISPATCH) {
            // A child object: which one is told by its window.
            IAccessible* child = nullptr;
            HWND childWindow = nullptr;
            if (SUCCEEDED(focus.pdispVal->QueryInterface(IID_IAccessible,
                                                         reinterpret_cast<void**>(&child)))) {
                ::WindowFromAccessibleObject(child, &childWindow);
                child->Release();
            }
            std::fprintf(out, "focuswindow %p\n", static_cast<void*>(childWindow));
            // 100 stands for "a child object" as opposed to a child number; the window line before
            // it tells which one.
            focused = 100;
        }
    }
    ::VariantClear(&focus);
    std::fprintf(out, "focus %ld\n", focused);
    VARIANT hit;
    ::VariantInit(&hit);
    long hitChild = -1;
    if (whole->accHitTest(sliderCentre.x, sliderCentre.y, &hit) == S_OK) {
        hitChild = hit.vt == VT_I4 ? hit.lVal : (hit.vt == VT_DISPATCH ? 100 : -1);
    }
    ::VariantClear(&hit);
    std::fprintf(out, "hit %ld\n", hitChild);
    // Released before main calls CoUninitialize, as COM pointers must be.
    whole->Release();
    return 0;
}

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                      DWORD) {
    if (object != OBJID_CLIENT) {
        return;
    }
    IAccessible* element = nullptr;
    VARIANT id;
    ::VariantInit(&id);
    if (FAILED(::AccessibleObjectFromEvent(window, static_cast<DWORD>(object),
                                           static_cast<DWORD>(child), &element, &id)) ||
        !element) {
        std::fprintf(out, "%s %p <no object>\n",
                     event == EVENT_OBJECT_FOCUS ? "focus" : "valuechange",
                     static_cast<void*>(window));
        return;
    }
    if (event == EVENT_OBJECT_VALUECHANGE) {
        BSTR value = nullptr;
        // Asked with the id that came back with element, as the two belong together. The value is
        // read when the event is handled, so it can be newer than the change that raised it.
        const HRESULT hr = element->get_accValue(id, &value);
        std::fprintf(out, "valuechange %p %s\n", static_cast<void*>(window),
                     Text(value, hr).c_str());
    } else {
        VARIANT role;
        ::VariantInit(&role);
        element->get_accRole(id, &role);
        std::fprintf(out, "focus %p %ld\n", static_cast<void*>(window),
                     role.vt == VT_I4 ? role.lVal : -1);
        ::VariantClear(&role);
    }
    // Lets the test read the line while this process is still listening.
    std::fflush(out);
    element->Release();
}

int Listen(DWORD process, double seconds) {
    HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr,
                                           OnEvent, process, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        std::fprintf(out, "error SetWinEventHook %lu\n", ::GetLastError());
        return 1;
    }
    // Written only once the hook is in place and flushed at once, so a test that waits for it
    // misses no event it causes afterwards.
    std::fprintf(out, "listening\n");
    std::fflush(out);
    // Fractions count: 10.5 seconds become 10500 ms.
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    while (::GetTickCount64() < end) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        // Out-of-context events reach OnEvent only while this thread handles messages. The 20 ms
        // limit on the wait above lets the loop notice the end even when nothing arrives.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&msg);
        }
    }
    ::UnhookWinEvent(hook);
    std::fprintf(out, "end\n");
    return 0;
}

} // namespace

// Exit codes: 0 done, 1 the window or hook could not be had, 2 wrong arguments, 3 the output file
// did not open.
int main(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    const std::string mode = argv[1];
    out = std::fopen(argv[argc - 1], "w");
    if (!out) {
        return 3;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 2;
    if (mode == "tree") {
        // The handle is read as hexadecimal, with or without 0x, to match what %p prints; the
        // process id below is decimal.
        rc = ReadTree(
            reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 16))));
    } else if (mode == "events" && argc >= 5) {
        rc = Listen(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)),
                    std::strtod(argv[3], nullptr));
    }
    // Also writes out what ReadTree left buffered, as it never flushes.
    std::fclose(out);
    ::CoUninitialize();
    return rc;
}
