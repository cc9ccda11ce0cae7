// One description of a dispatch interface: the members with their DISPIDs, names, kinds, types,
// parameters and help strings. The control's IDispatch answers from it and the type-library
// writer builds the .tlb from it, so the two can never disagree.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace framework {

enum class DispatchKind { Property, Method };

struct DispatchParam {
    const wchar_t* name;
    VARTYPE type;
    USHORT flags; // PARAMFLAG_FIN and friends
};

struct DispatchMember {
    DISPID id;
    const wchar_t* name;
    DispatchKind kind;
    VARTYPE type; // the property's type, or the method's result (VT_EMPTY: no result)
    const DispatchParam* params;
    unsigned paramCount;
    const wchar_t* helpString;
};

struct DispatchInterface {
    const IID* iid;
    const wchar_t* name;
    const wchar_t* helpString;
    const DispatchMember* members;
    unsigned memberCount;

    const DispatchMember* Find(DISPID id) const {
        for (unsigned i = 0; i < memberCount; ++i) {
            if (members[i].id == id) {
                return &members[i];
            }
        }
        return nullptr;
    }
};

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
