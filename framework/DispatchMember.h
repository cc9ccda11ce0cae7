// One description of a dispatch interface: its methods, and its values (the script properties
// and the object parameters, one row each, with where the value lives in the control's record,
// how it is persisted, its clamp and its change notice). The control's IDispatch answers from it,
// its persistence exchange walks it, and the type-library writer builds the .tlb from it, so
// none of them can disagree.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "framework/ValueField.h"

namespace framework {

struct DispatchParam {
    const wchar_t* name;
    VARTYPE type;
    USHORT flags; // PARAMFLAG_FIN and friends
};

// A method (or an event of an event interface).
struct DispatchMember {
    DISPID id;
    const wchar_t* name;
    VARTYPE type; // the result (VT_EMPTY: none)
    const DispatchParam* params;
    unsigned paramCount;
};

// The DISPID of a value that is an object parameter only, not a script property.
constexpr DISPID kNotScripted = DISPID_UNKNOWN;

enum class Persist {
    None,     // a script property only: neither loaded nor saved
    LoadOnly, // read from a page's object parameters, never saved (nor read from a stream)
    Saved,    // an object parameter: loaded and saved, in bags and streams
};

// A script property or an object parameter (or both): one row.
struct ValueMember {
    DISPID id; // the script property's DISPID, or kNotScripted
    const wchar_t* name;
    ValueField field; // where the value lives in the record, and so its type
    Persist persist;
    // Saved: the revision of the saved stream that added it. Revision 1 is the first layout;
    // each later one appends its values after all earlier ones, and a stream that ends where a
    // newer revision's values would start loads without them.
    unsigned since;
    ValueClamp clamp;      // null: every value of the type is taken
    int notice;            // 0: none; otherwise the control's own code for what follows a change
    bool readOnly = false; // a script property scripts read but never write

    bool IsScripted() const { return id != kNotScripted; }
    VARTYPE Type() const { return field.type; }
};

struct DispatchInterface {
    const IID* iid;
    const wchar_t* name;
    const wchar_t* helpString;
    // A member's help string is this (or "property " for a value) followed by its name.
    const wchar_t* methodHelpPrefix;
    const DispatchMember* methods;
    unsigned methodCount;
    const ValueMember* values;
    unsigned valueCount;

    const DispatchMember* FindMethod(DISPID id) const {
        for (unsigned i = 0; i < methodCount; ++i) {
            if (methods[i].id == id) {
                return &methods[i];
            }
        }
        return nullptr;
    }
    // Script properties only: an object parameter has no DISPID.
    const ValueMember* FindProperty(DISPID id) const {
        for (unsigned i = 0; i < valueCount; ++i) {
            if (values[i].IsScripted() && values[i].id == id) {
                return &values[i];
            }
        }
        return nullptr;
    }
};

constexpr const wchar_t* kPropertyHelpPrefix = L"property ";

// The platform of this build's type library: it is registered under "win32" or "win64", so a
// 32-bit and a 64-bit module of the same library are registered side by side.
#ifdef _WIN64
constexpr SYSKIND kTypeLibSysKind = SYS_WIN64;
#else
constexpr SYSKIND kTypeLibSysKind = SYS_WIN32;
#endif

// What a control module's type library holds: the library, one control class, its default
// dispatch interface and its default source (event) interface.
struct TypeLibDescription {
    const GUID* libraryId;
    const wchar_t* name;
    WORD majorVersion;
    WORD minorVersion;
    LCID lcid;
    const wchar_t* helpString;
    const wchar_t* helpFile;
    const DispatchInterface* dispatch;
    const DispatchInterface* events;
    const CLSID* classId;
    const wchar_t* className;
    const wchar_t* classHelpString;
};

} // namespace framework
