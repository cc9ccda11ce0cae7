// Self-registration under Wine: regsvr32 in the test prefix, then every registry entry read back,
// the component categories through the categories manager, the type library through
// LoadRegTypeLib, and unregistration.
#include <gtest/gtest.h>

#include <windows.h>
#include <comcat.h>
#include <olectl.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "framework/DispatchMember.h"
#include "tests/control/OcxTestSupport.h"

namespace tolvane::test {
namespace {

// The identifiers as the registry and the pages know them.
const wchar_t kControlClsid[] = L"{AE2FE9FD-5B8A-4BDC-9DD7-12AC1E98AE31}";
// These are in the braced form that registry keys use, so a key path can be built by appending
// them as they are, and ParseGuid turns the same text into the binary form the COM calls take.
const wchar_t kPageClsid[] = L"{09D66D2B-E941-4B07-BBD3-2D26E0D038F3}";
const wchar_t kLibId[] = L"{F8BE6A9B-CFDA-407F-AC08-3103FD720587}";
const wchar_t kDispatchIid[] = L"{52DD2CD1-F364-44B5-BC4D-FAB90FF8CFC7}";
const wchar_t kEventsIid[] = L"{422BCD9A-8F05-4B85-AAEE-B83C6A033317}";
// Binary rather than text, because the categories manager takes CATIDs by value and they are not
// used here to build a key path.
const CATID kSafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
const CATID kSafeForInitializing = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
// The identity of the standard OLE type library, compared below with the library that the dispatch
// interface's base comes from.
const GUID kStdOle2 = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// This build's platform, and the other one's: its type library subkey and its registry view.
#ifdef _WIN64
const wchar_t kPlatform[] = L"win64";
const wchar_t kOtherPlatform[] = L"win32";
// Without this flag a 64-bit process opens the 64-bit view of the redirected keys and would not
// see the entries of a 32-bit module.
const REGSAM kOtherView = KEY_WOW64_32KEY;
#else
const wchar_t kPlatform[] = L"win32";
const wchar_t kOtherPlatform[] = L"win64";
// The mirror case: a 32-bit process is redirected to the 32-bit view unless it asks for the 64-bit
// one.
const REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

// For "win64" the result is TypeLib\{F8BE6A9B-CFDA-407F-AC08-3103FD720587}\1.0\0\win64: the
// library, its version, its language (0 is neutral), then the platform. Two builds of the same
// library differ only in the last part, which is how both can be registered at once.
std::wstring TypeLibPathKey(const wchar_t* platform) {
    return std::wstring(L"TypeLib\\") + kLibId + L"\\1.0\\0\\" + platform;
}

// The cast only drops const to fit the parameter type; CLSIDFromString reads the text and does not
// write to it.
GUID ParseGuid(const wchar_t* text) {
    GUID guid = GUID_NULL;
    CLSIDFromString(const_cast<LPOLESTR>(text), &guid);
    return guid;
}

// Takes a copy, so the caller's string stays as it was. Used on both sides of a path comparison,
// since Windows file names ignore case and the registered spelling may differ from the one the
// test built.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) {
        c = static_cast<wchar_t>(towlower(c));
    }
    return s;
}

// Registration is done once for the suite, while gtest makes a new fixture object for each test,
// so COM is started and ended around each test. A test that changes what is registered has to
// leave this build's control registered for the next one.
class Registration : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(Regsvr32(false), 0) << "regsvr32 /s failed"; }
    // Whatever a test did, the control stays registered for the tests that follow.
    static void TearDownTestSuite() { Regsvr32(false); }

    // Destroyed after the test body has returned, so interface pointers a test obtains must be
    // released inside the body, before OLE is uninitialized.
    ComApartment com_;
};

// One value to read back. `what` only labels a failure; a null `name` means the key's default
// value; `isPath` and `shared` choose how the value is compared and from which view it is read.
struct RegistryCase {
    const char* what;
    std::wstring key;
    const wchar_t* name;
    std::wstring expected;
    bool isPath; // compared without regard to case
    // One key for both views (a ProgID), read in the process's own view: under Wine 8 a 64-bit
    // process cannot open such a key with KEY_WOW64_32KEY, though a 32-bit one sees it either way.
    bool shared = false;
};

// Every entry of the control and its page as the module at `ocx` registers them, read from the
// registry view `view` (0: this process's own); `platform` names its type library's subkey.
void ExpectEveryEntry(const std::wstring& ocx, REGSAM view, const wchar_t* platform) {
    const std::wstring control = std::wstring(L"CLSID\\") + kControlClsid;
    const std::wstring page = std::wstring(L"CLSID\\") + kPageClsid;
    const std::wstring dispatch = std::wstring(L"Interface\\") + kDispatchIid;
    // Built on each call because the expected paths depend on `ocx` and the library subkey on
    // `platform`; the other rows are the same for both builds. The empty text expected of the
    // Control key still requires the key's default value to be readable.
    const RegistryCase cases[] = {
        {"ProgID type name", L"TOLVANE.TolvaneCtrl.1", nullptr, L"Tolvane Control", false, true},
        {"ProgID's class", L"TOLVANE.TolvaneCtrl.1\\CLSID", nullptr, kControlClsid, false, true},
        {"class type name", control, nullptr, L"Tolvane Control", false},
        {"class ProgID", control + L"\\ProgID", nullptr, L"TOLVANE.TolvaneCtrl.1", false},
        {"server path", control + L"\\InprocServer32", nullptr, ocx, true},
        {"apartment threading", control + L"\\InprocServer32", L"ThreadingModel", L"Apartment",
         false},
        {"toolbox bitmap", control + L"\\ToolboxBitmap32", nullptr, ocx + L", 1", true},
        {"misc status", control + L"\\MiscStatus", nullptr, L"0", false},
        {"misc status of content", control + L"\\MiscStatus\\1", nullptr, L"131473", false},
        {"control marker", control + L"\\Control", nullptr, L"", false},
        {"type library", control + L"\\TypeLib", nullptr, kLibId, false},
        {"type library version", control + L"\\Version", nullptr, L"1.0", false},
        {"page type name", page, nullptr, L"Tolvane Property Page", false},
        {"page server path", page + L"\\InprocServer32", nullptr, ocx, true},
        {"type library path", TypeLibPathKey(platform), nullptr, ocx, true},
        {"dispatch interface's library", dispatch + L"\\TypeLib", nullptr, kLibId, false},
    };
    for (const RegistryCase& c : cases) {
        std::wstring value;
        // A shared row ignores `view` and is read with 0. A missing entry ends this function, but
        // ASSERT returns only from the function it stands in, so the calling test records the
        // failure and goes on with its next line. A wrong value is recorded and the remaining rows
        // are still checked.
        ASSERT_TRUE(ReadRegistryText(c.key, c.name, &value, c.shared ? 0 : view))
            << c.what << ": " << Narrow(c.key) << " is missing";
        if (c.isPath) {
            EXPECT_EQ(Lower(value), Lower(c.expected)) << c.what;
        } else {
            EXPECT_EQ(Narrow(value), Narrow(c.expected)) << c.what;
        }
    }
    // The page's ProgID stays with its factory; it is not written.
    EXPECT_FALSE(RegistryKeyExists(L"TOLVANE.TolvanePropPage.1"));
    // The page's class is written in the view under test, so the absence of its ProgID subkey is
    // checked in that same view.
    EXPECT_FALSE(RegistryKeyExists(page + L"\\ProgID", view));
}

TEST_F(Registration, WritesEveryEntryOfTheControlAndItsPage) {
    ExpectEveryEntry(OcxPath(), 0, kPlatform);
}

// Asks the question in both directions: whether the control's class has the category, and whether
// the category's list of classes contains the control.
TEST_F(Registration, PutsTheControlIntoBothSafetyCategories) {
    ICatInformation* info = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICatInformation, reinterpret_cast<void**>(&info)),
              S_OK);
    const GUID control = ParseGuid(kControlClsid);
    struct {
        const CATID* category;
        const char* description;
    } const categories[] = {
        {&kSafeForScripting, "Controls safely scriptable!"},
        {&kSafeForInitializing, "Controls safely initializable from persistent data!"},
    };
    for (const auto& c : categories) {
        // An array because the manager takes lists of categories. In the call below the count of
        // implemented categories is 1 and that of required ones is 0, so the second `wanted` only
        // fills the parameter and no element of it counts.
        CATID wanted[1] = {*c.category};
        EXPECT_EQ(info->IsClassOfCategories(control, 1, wanted, 0, wanted), S_OK) << c.description;
        LPWSTR description = nullptr;
        // The description is stored per locale, and the manager allocates the returned text, which
        // the caller frees with CoTaskMemFree.
        ASSERT_EQ(info->GetCategoryDesc(*c.category, 0x409, &description), S_OK) << c.description;
        EXPECT_EQ(Narrow(description), c.description);
        CoTaskMemFree(description);

        // The control is among the classes the manager lists for the category.
        IEnumCLSID* classes = nullptr;
        // A required count of -1 tells the manager to list classes whatever categories they
        // require of their container; only the one implemented category filters the list.
        ASSERT_EQ(
            info->EnumClassesOfCategories(1, wanted, static_cast<ULONG>(-1), nullptr, &classes),
            S_OK);
        bool found = false;
        CLSID clsid;
        ULONG fetched = 0;
        // Reads one class at a time to the end of the list, where Next stops returning S_OK. Other
        // controls registered in the prefix may be listed too, so the test looks for this one and
        // does not count.
        while (classes->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
            found = found || IsEqualCLSID(clsid, control);
        }
        classes->Release();
        EXPECT_TRUE(found) << c.description;
    }
    info->Release();
}

// The members of the dispatch interface as the page scripts them.
struct ExpectedMember {
    // DISPIDs are part of the contract with callers that bind early and keep the number instead of
    // the name, so a member's id must stay as it is.
    DISPID id;
    const wchar_t* name;
    bool property;
    VARTYPE type;         // property type, or the method's result
    const wchar_t* param; // the one parameter's name, or null
    VARTYPE paramType;
    bool readOnly = false; // a property scripts may only read
};

// Properties and methods share one numbering: EventTimeStamp is 6, PlayEvent 7, StopEvent 9 and
// Cookie 12. A row here must be matched by the type library, while the totals come from
// ScriptPropertyCount and MethodCount, so a member added to the control does not break the test
// before it has a row. StopEvent shows a full method row: no result and one VT_I4 parameter named
// SeekToFirstFrame.
const ExpectedMember kMembers[] = {
    {1, L"StartFrame", true, VT_UI4, nullptr, VT_EMPTY},
    {2, L"EventID", true, VT_UI4, nullptr, VT_EMPTY},
    {3, L"EventStartTime", true, VT_UI8, nullptr, VT_EMPTY},
    {4, L"EventEndTime", true, VT_UI8, nullptr, VT_EMPTY},
    {5, L"FrameCount", true, VT_UI4, nullptr, VT_EMPTY},
    {6, L"EventTimeStamp", true, VT_UI8, nullptr, VT_EMPTY},
    {7, L"PlayEvent", false, VT_VOID, nullptr, VT_EMPTY},
    {8, L"PauseEvent", false, VT_VOID, nullptr, VT_EMPTY},
    {9, L"StopEvent", false, VT_VOID, L"SeekToFirstFrame", VT_I4},
    {10, L"ResumeEvent", false, VT_VOID, nullptr, VT_EMPTY},
    {11, L"GetEventProgress", false, VT_I4, nullptr, VT_EMPTY},
    {12, L"Cookie", true, VT_BSTR, nullptr, VT_EMPTY},
    {13, L"CurrentTime", true, VT_R8, nullptr, VT_EMPTY, true},
    {14, L"TimeDisplay", true, VT_I4, nullptr, VT_EMPTY},
    {15, L"TimeOverlay", true, VT_I4, nullptr, VT_EMPTY},
    {16, L"SeekToTime", false, VT_VOID, L"ms", VT_R8},
    {17, L"GetSnapshot", false, VT_BSTR, nullptr, VT_EMPTY},
    {18, L"Zoom", true, VT_R8, nullptr, VT_EMPTY},
    {19, L"ZoomCenterX", true, VT_R8, nullptr, VT_EMPTY},
    {20, L"ZoomCenterY", true, VT_R8, nullptr, VT_EMPTY},
    {21, L"FullScreen", true, VT_BOOL, nullptr, VT_EMPTY, true},
};

std::wstring Documentation(ITypeInfo* info, MEMBERID id, std::wstring* help = nullptr) {
    BSTR name = nullptr;
    BSTR doc = nullptr;
    if (FAILED(info->GetDocumentation(id, &name, &doc, nullptr, nullptr))) {
        return L"<none>";
    }
    // A null BSTR stands for an empty string, and std::wstring must not be built from a null
    // pointer. SysFreeString below accepts null, so neither release needs a test.
    std::wstring result = name ? name : L"";
    if (help) {
        *help = doc ? doc : L"";
    }
    SysFreeString(name);
    SysFreeString(doc);
    return result;
}

// Works from the outside in: the library's attributes, the dispatch interface with its base and
// members, the event interface, and last the coclass that ties the two interfaces together. The
// ASSERTs guard pointers and counts that the following lines use; the EXPECTs let the walk go on.
TEST_F(Registration, TypeLibraryDescribesExactlyTheScriptingInterface) {
    ITypeLib* lib = nullptr;
    // Goes through the registry, not a file path, so it succeeds only if the registered library
    // subkey leads to a library that can be loaded with version 1.0 and the neutral language.
    ASSERT_EQ(LoadRegTypeLib(ParseGuid(kLibId), 1, 0, 0, &lib), S_OK);

    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, ParseGuid(kLibId)));
    EXPECT_EQ(attr->lcid, 0u);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->syskind, framework::kTypeLibSysKind);
    EXPECT_TRUE(attr->wLibFlags & LIBFLAG_FCONTROL);
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr, helpFile = nullptr;
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, &helpFile), S_OK);
    EXPECT_EQ(Narrow(name), "TolvaneLib");
    EXPECT_EQ(Narrow(doc), "Tolvane ActiveX Control module");
    const std::string help = Narrow(helpFile ? helpFile : L"");
    EXPECT_GE(help.size(), 11u);
    // Only the file name is compared, since the directory in front depends on where the library
    // was loaded from. "Tolvane.hlp" has 11 characters. The EXPECT above does not stop the test,
    // so the condition is needed: with a text of 5 characters, 5 - 11 would wrap to a huge
    // position and substr would throw.
    EXPECT_EQ(help.substr(help.size() >= 11 ? help.size() - 11 : 0), "Tolvane.hlp");
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(helpFile);
    // The dispatch interface, the event interface and the coclass.
    EXPECT_EQ(lib->GetTypeInfoCount(), 3u);

    // _DTolvane
    ITypeInfo* dispatch = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(ParseGuid(kDispatchIid), &dispatch), S_OK);
    std::wstring itfHelp;
    EXPECT_EQ(Narrow(Documentation(dispatch, MEMBERID_NIL, &itfHelp)), "_DTolvane");
    EXPECT_EQ(Narrow(itfHelp), "Dispatch interface for Tolvane Control");
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
    // A pure dispatch interface, not a dual one: members are reached through IDispatch::Invoke and
    // have no vtable entries of their own.
    EXPECT_FALSE(ta->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(ta->cVars, ScriptPropertyCount()); // the seven below and any added since
    // Copied out because `ta` must not be read after ReleaseTypeAttr, and the loops below need
    // both counts.
    const WORD funcs = ta->cFuncs;
    const WORD vars = ta->cVars;
    dispatch->ReleaseTypeAttr(ta);

    // Its base is IDispatch of the imported standard OLE library.
    HREFTYPE base = 0;
    ITypeInfo* baseInfo = nullptr;
    ITypeLib* baseLib = nullptr;
    UINT index = 0;
    // Implemented type 0 of an interface is its base. The call gives only a handle, which
    // GetRefTypeInfo resolves to a type description, here one that lives in another library.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(0, &base), S_OK);
    ASSERT_EQ(dispatch->GetRefTypeInfo(base, &baseInfo), S_OK);
    EXPECT_EQ(Narrow(Documentation(baseInfo, MEMBERID_NIL)), "IDispatch");
    ASSERT_EQ(baseInfo->GetContainingTypeLib(&baseLib, &index), S_OK);
    TLIBATTR* baseAttr = nullptr;
    ASSERT_EQ(baseLib->GetLibAttr(&baseAttr), S_OK);
    EXPECT_TRUE(IsEqualGUID(baseAttr->guid, kStdOle2));
    baseLib->ReleaseTLibAttr(baseAttr);
    baseLib->Release();
    baseInfo->Release();

    // Every property a dispatch property, every method a dispatch method, nothing else. (The
    // members inherited from IDispatch have DISPIDs from 0x60000000 on.)
    unsigned ownMethods = 0;
    // Counts the interface's own methods by DISPID. With the seven method rows of kMembers, ids
    // such as 7 and 17 count, while an inherited one at 0x60000000 or above does not.
    for (WORD i = 0; i < funcs; ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(dispatch->GetFuncDesc(i, &fd), S_OK);
        if (fd->memid > 0 && fd->memid < 0x60000000) {
            ++ownMethods;
        }
        dispatch->ReleaseFuncDesc(fd);
    }
    EXPECT_EQ(ownMethods, MethodCount()); // the five below and any added since

    for (const ExpectedMember& m : kMembers) {
        SCOPED_TRACE(Narrow(m.name));
        LPOLESTR names[1] = {const_cast<LPOLESTR>(m.name)};
        MEMBERID id = MEMBERID_NIL;
        // Looks the member up from name to id, and the next check goes from id to name. The second
        // also pins the spelling, because GetIDsOfNames ignores case and would accept "zoom" for
        // "Zoom".
        ASSERT_EQ(dispatch->GetIDsOfNames(names, 1, &id), S_OK);
        EXPECT_EQ(id, m.id);
        std::wstring memberHelp;
        EXPECT_EQ(Narrow(Documentation(dispatch, m.id, &memberHelp)), Narrow(m.name));
        // The help text is the kind and the name, for example "property Zoom" or "method
        // PlayEvent".
        EXPECT_EQ(Narrow(memberHelp),
                  std::string(m.property ? "property " : "method ") + Narrow(m.name));
        // The interface declares its properties as dispatch variables, not as pairs of get and put
        // functions, so they are searched for among the VARDESCs and the methods among the
        // FUNCDESCs.
        if (m.property) {
            bool found = false;
            for (WORD i = 0; i < vars; ++i) {
                VARDESC* vd = nullptr;
                ASSERT_EQ(dispatch->GetVarDesc(i, &vd), S_OK);
                if (vd->memid == m.id) {
                    found = true;
                    EXPECT_EQ(vd->varkind, VAR_DISPATCH);
                    EXPECT_EQ(vd->elemdescVar.tdesc.vt, m.type);
                    // Comparing as bool checks both ways: CurrentTime and FullScreen must carry
                    // the read-only flag, and the other properties must not.
                    EXPECT_EQ((vd->wVarFlags & VARFLAG_FREADONLY) != 0, m.readOnly);
                }
                dispatch->ReleaseVarDesc(vd);
            }
            EXPECT_TRUE(found) << "no dispatch property";
            continue;
        }
        bool found = false;
        for (WORD i = 0; i < funcs; ++i) {
            FUNCDESC* fd = nullptr;
            ASSERT_EQ(dispatch->GetFuncDesc(i, &fd), S_OK);
            if (fd->memid == m.id) {
                found = true;
                EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
                EXPECT_EQ(fd->invkind, INVOKE_FUNC);
                EXPECT_EQ(fd->elemdescFunc.tdesc.vt, m.type);
                // Has to be an ASSERT, since the lines below index parameter 0.
                ASSERT_EQ(fd->cParams, m.param ? 1 : 0);
                if (m.param) {
                    EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.vt, m.paramType);
                    EXPECT_TRUE(fd->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FIN);
                    BSTR paramNames[2] = {nullptr, nullptr};
                    UINT count = 0;
                    // GetNames puts the member's own name first and the parameters after it, so a
                    // method with one parameter gives 2 names and the parameter's is at index 1.
                    // The caller owns both strings.
                    ASSERT_EQ(dispatch->GetNames(m.id, paramNames, 2, &count), S_OK);
                    ASSERT_EQ(count, 2u);
                    EXPECT_EQ(Narrow(paramNames[1]), Narrow(m.param));
                    SysFreeString(paramNames[0]);
                    SysFreeString(paramNames[1]);
                }
            }
            dispatch->ReleaseFuncDesc(fd);
        }
        EXPECT_TRUE(found) << "no dispatch method";
    }
    dispatch->Release();

    // _DTolvaneEvents: dispatchable, the four events as dispatch methods with their parameters.
    ITypeInfo* events = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(ParseGuid(kEventsIid), &events), S_OK);
    std::wstring eventsHelp;
    EXPECT_EQ(Narrow(Documentation(events, MEMBERID_NIL, &eventsHelp)), "_DTolvaneEvents");
    EXPECT_EQ(Narrow(eventsHelp), "Event interface for Tolvane Control");
    ASSERT_EQ(events->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
    // Events are declared as methods only, so there is no variable to describe.
    EXPECT_EQ(ta->cVars, 0);
    const WORD eventFuncs = ta->cFuncs;
    events->ReleaseTypeAttr(ta);
    struct ExpectedEvent {
        MEMBERID id;
        const char* name;
        const char* param; // null: none
    };
    // Event ids are numbered on their own, apart from the members' DISPIDs: 1 is FrameShown here
    // and StartFrame in kMembers. A null `param` means that the event passes nothing.
    const ExpectedEvent kEvents[] = {
        {1, "FrameShown", "frame"},
        {2, "PlaybackEnded", nullptr},
        {3, "ConnectionFailed", "status"},
        {4, "PlaybackPaused", nullptr},
        {5, "FullScreenChanged", "fullScreen"},
    };
    unsigned ownEvents = 0;
    for (WORD i = 0; i < eventFuncs; ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(events->GetFuncDesc(i, &fd), S_OK);
        // A function whose id matches no row is passed over, as those inherited from IDispatch
        // are. A match raises ownEvents, so an event that is not in the library leaves the final
        // count below 5.
        for (const ExpectedEvent& e : kEvents) {
            if (fd->memid != e.id) {
                continue;
            }
            SCOPED_TRACE(e.name);
            ++ownEvents;
            EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
            EXPECT_EQ(fd->invkind, INVOKE_FUNC);
            EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_VOID); // no result
            std::wstring help;
            EXPECT_EQ(Narrow(Documentation(events, e.id, &help)), e.name);
            EXPECT_EQ(Narrow(help), std::string("event ") + e.name);
            ASSERT_EQ(fd->cParams, e.param ? 1 : 0);
            if (e.param) {
                // FullScreenChanged (5) passes a VT_BOOL; the other two events with a parameter,
                // FrameShown and ConnectionFailed, pass a VT_I4.
                EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.vt, e.id == 5 ? VT_BOOL : VT_I4);
                BSTR names[2] = {nullptr, nullptr};
                UINT count = 0;
                ASSERT_EQ(events->GetNames(e.id, names, 2, &count), S_OK);
                ASSERT_EQ(count, 2u);
                EXPECT_EQ(Narrow(names[1]), e.param);
                SysFreeString(names[0]);
                SysFreeString(names[1]);
            }
        }
        events->ReleaseFuncDesc(fd);
    }
    EXPECT_EQ(ownEvents, 5u);

    // coclass Tolvane: creatable, a control, _DTolvane by default, _DTolvaneEvents as its source.
    ITypeInfo* coclass = nullptr;
    // The coclass carries the control's CLSID as its GUID, which links the type library to the
    // registered class.
    ASSERT_EQ(lib->GetTypeInfoOfGuid(ParseGuid(kControlClsid), &coclass), S_OK);
    std::wstring classHelp;
    EXPECT_EQ(Narrow(Documentation(coclass, MEMBERID_NIL, &classHelp)), "Tolvane");
    EXPECT_EQ(Narrow(classHelp), "Tolvane Control");
    ASSERT_EQ(coclass->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_COCLASS);
    EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FCONTROL);
    // The loop below reads exactly two implemented interfaces, so the count must be right before
    // it starts.
    ASSERT_EQ(ta->cImplTypes, 2);
    coclass->ReleaseTypeAttr(ta);
    const struct {
        const wchar_t* iid;
        INT flags;
    } impl[] = {{kDispatchIid, IMPLTYPEFLAG_FDEFAULT},
                {kEventsIid, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    // The order counts: index 0 must be the interface scripts call and index 1 the one the control
    // fires events through. Both are marked default, one among the incoming interfaces and one
    // among the sources. The flags are compared whole, so an additional flag fails as well.
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, impl[i].flags);
        HREFTYPE ref = 0;
        ITypeInfo* implInfo = nullptr;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, &implInfo), S_OK);
        TYPEATTR* implAttr = nullptr;
        ASSERT_EQ(implInfo->GetTypeAttr(&implAttr), S_OK);
        EXPECT_EQ(GuidText(implAttr->guid), impl[i].iid);
        implInfo->ReleaseTypeAttr(implAttr);
        implInfo->Release();
    }
    coclass->Release();
    events->Release();
    lib->Release();
}

// A copy of the OCX with one resource replaced by other bytes, loaded; for the failure codes of
// registration. (Replaced, not deleted: under Wine, UpdateResourceW with no data reports success
// and leaves the resource where it is.)
class CrippledCopy {
public:
    // Copies the OCX, collects the resource's languages, overwrites the resource in each of them,
    // then loads the result. If a step fails, module_ stays null and Loaded() is false, which the
    // tests assert before they go on. `bytes` is taken by value because UpdateResourceW wants a
    // pointer to non-const data.
    CrippledCopy(const wchar_t* type, WORD id, std::string bytes, const wchar_t* name) {
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        // GetTempPathW returns a path that ends in a backslash, so the name can follow directly.
        path_ = std::wstring(dir) + name;
        if (!CopyFileW(OcxPath().c_str(), path_.c_str(), FALSE)) {
            return;
        }
        // Every language the resource was written in.
        HMODULE image = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        std::vector<WORD> languages;
        EnumResourceLanguagesW(image, type, MAKEINTRESOURCEW(id), CollectLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        // The file must no longer be mapped when the update is written, since Windows does not
        // replace a file that is in use as an image.
        FreeLibrary(image);
        // FALSE keeps the resources already in the file; TRUE would drop them, and more than the
        // one resource would then be broken.
        HANDLE update = BeginUpdateResourceW(path_.c_str(), FALSE);
        // Finding no language counts as a failure: nothing would be replaced, and the copy would
        // register like the real control.
        bool ok = update != nullptr && !languages.empty();
        for (WORD language : languages) {
            ok = ok && UpdateResourceW(update, type, MAKEINTRESOURCEW(id), language, &bytes[0],
                                       static_cast<DWORD>(bytes.size()));
        }
        if (update) {
            // EndUpdateResourceW stands before the && so that it runs even when `ok` is already
            // false: it then discards the changes and still closes the handle. The update reaches
            // the file only here, so its own result counts too.
            ok = EndUpdateResourceW(update, !ok) && ok;
        }
        module_ = ok ? LoadLibraryW(path_.c_str()) : nullptr;
    }
    // The library is unloaded first because Windows does not delete the file of a loaded module.
    ~CrippledCopy() {
        if (module_) {
            FreeLibrary(module_);
        }
        DeleteFileW(path_.c_str());
    }
    CrippledCopy(const CrippledCopy&) = delete;
    CrippledCopy& operator=(const CrippledCopy&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    const std::wstring& Path() const { return path_; }
    // Calls the export in this process to get the exact HRESULT, which regsvr32 would reduce to
    // its own exit code. Requires Loaded(); a module without the export gives E_FAIL.
    HRESULT Register() const {
        using Proc = HRESULT(WINAPI*)();
        auto proc = reinterpret_cast<Proc>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllRegisterServer")));
        return proc ? proc() : E_FAIL;
    }

private:
    // `list` is the address of the constructor's vector, passed through the enumeration as an
    // integer. Returning TRUE asks for the next language; FALSE would stop after the first.
    static BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
        reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
        return TRUE;
    }
    std::wstring path_;
    HMODULE module_ = nullptr;
};

// The suite has already registered the real control, so the proof is in the paths: had the broken
// copy written its classes or its library, the entries would name the copy instead of OcxPath().
TEST_F(Registration, WithoutItsTypeLibraryNothingIsRegistered) {
    CrippledCopy copy(L"TYPELIB", 1, "not a type library", L"tolvane-no-typelib.ocx");
    ASSERT_TRUE(copy.Loaded());
    EXPECT_EQ(copy.Register(), SELFREG_E_TYPELIB);
    std::wstring server;
    ASSERT_TRUE(ReadRegistryText(std::wstring(L"CLSID\\") + kControlClsid + L"\\InprocServer32",
                                 nullptr, &server));
    EXPECT_EQ(Lower(server), Lower(OcxPath())) << "the copy registered its classes";
    ASSERT_TRUE(ReadRegistryText(TypeLibPathKey(kPlatform), nullptr, &server));
    EXPECT_EQ(Lower(server), Lower(OcxPath()));
}

// A string block holds 16 strings, block 1 those numbered 0 to 15, each stored as a 16-bit length
// followed by its text. Sixteen lengths of 0 are therefore 16 * 2 = 32 zero bytes, which leaves
// the classes without their type names.
TEST_F(Registration, ClassFailureKeepsTheTypeLibraryRegistered) {
    // String block 1 holds the type names (strings 1 and 2): sixteen empty strings instead.
    CrippledCopy copy(MAKEINTRESOURCEW(6) /* RT_STRING */, 1, std::string(32, '\0'),
                      L"tolvane-no-names.ocx");
    ASSERT_TRUE(copy.Loaded());
    // The type library is registered before the classes, so by the time this code is returned the
    // library's path already names the copy, as the next lines check.
    EXPECT_EQ(copy.Register(), SELFREG_E_CLASS);
    std::wstring path;
    ASSERT_TRUE(ReadRegistryText(TypeLibPathKey(kPlatform), nullptr, &path));
    EXPECT_EQ(Lower(path), Lower(copy.Path()));
    // Needed before the copy goes out of scope: its destructor deletes the file that the type
    // library's entry now names.
    ASSERT_EQ(Regsvr32(false), 0); // the real module again
}

// A copy registered, then moved: unregistering it at its new place removes every entry, though
// the type library's registered path names a file that is gone, and a second time finds nothing
// left and succeeds too. The suite's teardown registers the control again.
TEST_F(Registration, UnregisteringAMovedFileRemovesEverythingAndTwiceSucceeds) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring before = std::wstring(dir) + L"tolvane-before-move.ocx";
    const std::wstring after = std::wstring(dir) + L"tolvane-after-move.ocx";
    // An interrupted run may have left this file, and MoveFileW fails when the target exists. The
    // first name needs no such step, since CopyFileW with FALSE overwrites.
    DeleteFileW(after.c_str());
    ASSERT_TRUE(CopyFileW(OcxPath().c_str(), before.c_str(), FALSE));
    // Writes the copy's path over the entries of the control that the suite registered.
    ASSERT_EQ(Regsvr32(false, before), 0);
    const std::wstring control = std::wstring(L"CLSID\\") + kControlClsid;
    const std::wstring entries[] = {
        L"TOLVANE.TolvaneCtrl.1",
        control,
        std::wstring(L"CLSID\\") + kPageClsid,
        std::wstring(L"TypeLib\\") + kLibId,
        std::wstring(L"Interface\\") + kDispatchIid,
        std::wstring(L"Interface\\") + kEventsIid,
        control + L"\\Implemented Categories",
    };
    // Checked first, because finding a key gone after unregistration proves something only if it
    // was there before.
    for (const std::wstring& key : entries) {
        ASSERT_TRUE(RegistryKeyExists(key)) << Narrow(key) << " was not written";
    }
    ASSERT_TRUE(MoveFileW(before.c_str(), after.c_str()));

    EXPECT_EQ(Regsvr32(true, after), 0) << "unregistering at the new path";
    for (const std::wstring& key : entries) {
        EXPECT_FALSE(RegistryKeyExists(key)) << Narrow(key) << " is still there";
    }
    EXPECT_EQ(Regsvr32(true, after), 0) << "a second unregistration";
    DeleteFileW(after.c_str());
    ASSERT_EQ(Regsvr32(false), 0);
}

// The same control built for the other platform (32-bit beside 64-bit), registered on the same
// machine: each in its own registry view and type library subkey, and either one unregistered
// leaves the other whole. Ends with this build's control registered and the other's not.
TEST_F(Registration, BesideTheOtherPlatformsControlEachUnregistersAlone) {
    const std::wstring other = WindowsPathFromUnix(TOLVANE_OTHER_PLATFORM_OCX_UNIX_PATH);
    // Skips before anything has been registered or removed, so there is nothing to put back.
    if (GetFileAttributesW(other.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "the other platform's build is not there: "
                     << TOLVANE_OTHER_PLATFORM_OCX_UNIX_PATH;
    }
    const std::wstring control = std::wstring(L"CLSID\\") + kControlClsid;
    const std::wstring dispatch = std::wstring(L"Interface\\") + kDispatchIid;
    const GUID libId = ParseGuid(kLibId);
    // Follows the way from a ProgID to a usable control: the name gives the class, and the type
    // library loads through the registry. The && stops at the first failure, so `lib` is set only
    // if the last step was reached.
    auto scriptable = [&]() {
        CLSID clsid = GUID_NULL;
        ITypeLib* lib = nullptr;
        const bool ok = CLSIDFromProgID(L"TOLVANE.TolvaneCtrl.1", &clsid) == S_OK &&
                        IsEqualCLSID(clsid, ParseGuid(kControlClsid)) &&
                        LoadRegTypeLib(libId, 1, 0, 0, &lib) == S_OK;
        if (lib) {
            lib->Release();
        }
        return ok;
    };

    // The suite's setup has registered this build's control, so from here on both are present.
    ASSERT_EQ(Regsvr32OtherPlatform(false, other), 0);
    {
        SCOPED_TRACE("both registered");
        ExpectEveryEntry(OcxPath(), 0, kPlatform);
        ExpectEveryEntry(other, kOtherView, kOtherPlatform);
    }

    ASSERT_EQ(Regsvr32OtherPlatform(true, other), 0);
    {
        SCOPED_TRACE("the other unregistered");
        ExpectEveryEntry(OcxPath(), 0, kPlatform);
        // The ProgID has one key for both views, so removing the other control could have taken it
        // away from this one; the check makes sure that it still leads to a class and a library.
        EXPECT_TRUE(scriptable());
        EXPECT_FALSE(RegistryKeyExists(control, kOtherView));
        EXPECT_FALSE(RegistryKeyExists(TypeLibPathKey(kOtherPlatform)));
    }

    // The same check with the roles changed. The other control has to come back first, since the
    // step before removed it, and this build's is then the one to go.
    ASSERT_EQ(Regsvr32OtherPlatform(false, other), 0);
    ASSERT_EQ(Regsvr32(true), 0);
    {
        SCOPED_TRACE("this one unregistered");
        ExpectEveryEntry(other, kOtherView, kOtherPlatform);
        EXPECT_FALSE(RegistryKeyExists(control));
        EXPECT_FALSE(RegistryKeyExists(TypeLibPathKey(kPlatform)));
        IUnknown* object = nullptr;
        // An in-process server has to match the platform of the process that loads it, so the
        // class still registered for the other platform does not help here, and creation must
        // report the class as not registered.
        EXPECT_EQ(CoCreateInstance(ParseGuid(kControlClsid), nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IUnknown, reinterpret_cast<void**>(&object)),
                  REGDB_E_CLASSNOTREG);
        if (object) {
            object->Release();
        }
    }

    ASSERT_EQ(Regsvr32OtherPlatform(true, other), 0);
    {
        SCOPED_TRACE("both unregistered");
        const std::wstring gone[] = {L"TOLVANE.TolvaneCtrl.1", control, dispatch,
                                     std::wstring(L"TypeLib\\") + kLibId};
        // Both views are searched, because with neither control left the shared keys and those
        // kept per view must all be gone.
        for (const std::wstring& key : gone) {
            EXPECT_FALSE(RegistryKeyExists(key)) << Narrow(key);
            EXPECT_FALSE(RegistryKeyExists(key, kOtherView)) << Narrow(key);
        }
    }
    // Both controls are unregistered at this point, and later tests of the suite expect this
    // build's to be there.
    ASSERT_EQ(Regsvr32(false), 0);
}

// Runs last in the suite (gtest keeps the order of the file); the suite's teardown registers
// the control again.
TEST_F(Registration, UnregisteringRemovesTheControlAndKeepsTheCategories) {
    ASSERT_EQ(Regsvr32(true), 0) << "regsvr32 /s /u failed";
    const std::wstring gone[] = {
        L"TOLVANE.TolvaneCtrl.1",
        std::wstring(L"CLSID\\") + kControlClsid,
        std::wstring(L"CLSID\\") + kPageClsid,
        std::wstring(L"TypeLib\\") + kLibId + L"\\1.0",
    };
    // For the type library only the version key is checked here; the load below confirms that
    // version 1.0 can no longer be found through the registry.
    for (const std::wstring& key : gone) {
        EXPECT_FALSE(RegistryKeyExists(key)) << Narrow(key) << " is still there";
    }
    ITypeLib* lib = nullptr;
    EXPECT_NE(LoadRegTypeLib(ParseGuid(kLibId), 1, 0, 0, &lib), S_OK);

    ICatInformation* info = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICatInformation, reinterpret_cast<void**>(&info)),
              S_OK);
    for (const CATID* category : {&kSafeForScripting, &kSafeForInitializing}) {
        LPWSTR description = nullptr;
        // The categories belong to the machine and other controls may be listed in them, so their
        // descriptions must outlast this control.
        EXPECT_EQ(info->GetCategoryDesc(*category, 0x409, &description), S_OK)
            << "the category went too";
        CoTaskMemFree(description);
        CATID wanted[1] = {*category};
        // Accepts whatever is not S_OK: with the class key gone, the manager may answer no or
        // report an error, and both mean that the control is out of the category.
        EXPECT_NE(info->IsClassOfCategories(ParseGuid(kControlClsid), 1, wanted, 0, wanted), S_OK);
    }
    info->Release();

    // Registering again restores everything.
    ASSERT_EQ(Regsvr32(false), 0);
    std::wstring value;
    EXPECT_TRUE(ReadRegistryText(std::wstring(L"CLSID\\") + kControlClsid + L"\\InprocServer32",
                                 nullptr, &value));
}

} // namespace
} // namespace tolvane::test
