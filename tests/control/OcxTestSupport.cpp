/*
 * Supplies what the control's tests need around them: running a program and collecting its output,
 * loading the module and calling its exports, reading the registry, and a property bag held in
 * memory. OcxModule reaches the class factory through the module's own exports, so a control can
 * be created without being registered. The counts, names and sizes that tests compare with are
 * worked out from kTolvaneDispatch at each call, so they follow the member table when a row is
 * added. Failures come back as return values and the asserting is left to the caller.
 */
#include "tests/control/OcxTestSupport.h"

#include <oleauto.h>

#include <algorithm>

#include "control/TolvaneInterface.h"
#include "framework/PropExchange.h"

namespace tolvane::test {

std::wstring OcxPath() {
    return WindowsPathFromUnix(TOLVANE_OCX_UNIX_PATH);
}

std::wstring SourcePath(const char* relative) {
    return WindowsPathFromUnix(std::string(TOLVANE_SOURCE_UNIX_DIR) + "/" + relative);
}

// Returns the program's exit code, or -1 if it couldn't be started or ran past the timeout.
// Standard output and error share one pipe, so output receives both, mixed in the order they were
// written; it may be null.
int RunProgram(const std::wstring& commandLine, std::string* output, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        return -1;
    }
    // The security attributes made both ends inheritable. The child needs only the write end, so
    // the read end is taken out of what it inherits.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a copy of its own.
    std::wstring line = commandLine;
    const BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &si, &pi);
    // The child has its own handle by now. While this one stayed open, the pipe would not count as
    // closed after the last writer had gone.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return -1;
    }
    // Read while the program runs, and stop at its end: a Wine service that the program started
    // may hold an inherited copy of the pipe open long after it.
    std::string text;
    // Peeks before each read, so ReadFile is called only when bytes are waiting and doesn't block.
    // With 10000 bytes waiting it reads 4096, 4096 and then 1808.
    auto drain = [&]() {
        DWORD available = 0;
        char buffer[4096];
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            DWORD got = 0;
            if (!ReadFile(readEnd, buffer, available < sizeof(buffer) ? available : sizeof(buffer),
                          &got, nullptr) ||
                got == 0) {
                break;
            }
            text.append(buffer, got);
        }
    };
    const DWORD start = GetTickCount();
    DWORD code = static_cast<DWORD>(-1);
    for (;;) {
        // The short wait alternates with a drain, so a program that writes more than the pipe
        // holds isn't stuck until the timeout.
        const DWORD wait = WaitForSingleObject(pi.hProcess, 20);
        drain();
        if (wait == WAIT_OBJECT_0) {
            GetExitCodeProcess(pi.hProcess, &code);
            break;
        }
        // An unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 0x20, or 32 ms.
        if (GetTickCount() - start > timeoutMs) {
            // The 1 is the exit code given to the ended process; code keeps its -1, which is what
            // the caller sees.
            TerminateProcess(pi.hProcess, 1);
            break;
        }
    }
    // Picks up what was written between the last look and the end of the process.
    drain();
    CloseHandle(readEnd);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (output) {
        *output = text;
    }
    return static_cast<int>(code);
}

namespace {

// Both paths are quoted because they may contain spaces. The /s keeps regsvr32 from showing a
// message box, which would hold the call until its timeout.
int RunRegsvr32(const std::wstring& program, bool unregister, const std::wstring& module) {
    std::wstring line = L"\"" + program + L"\" /s ";
    if (unregister) {
        line += L"/u ";
    }
    line += L"\"" + module + L"\"";
    return RunProgram(line);
}

// On a buffer that is too small the function returns the length it needs, and on failure 0. Both
// give an empty string here.
std::wstring WindowsFolder() {
    wchar_t dir[MAX_PATH] = {};
    const UINT n = GetSystemWindowsDirectoryW(dir, MAX_PATH);
    return std::wstring(dir, n < MAX_PATH ? n : 0);
}

} // namespace

int Regsvr32(bool unregister, const std::wstring& ocx) {
    return RunRegsvr32(L"regsvr32.exe", unregister, ocx);
}

// The pointer size tells which kind of process this is: with 8 bytes the other regsvr32 is the
// 32-bit one in SysWOW64, otherwise the 64-bit one.
int Regsvr32OtherPlatform(bool unregister, const std::wstring& module) {
    // A 32-bit process sees the 64-bit system folder as Sysnative.
    const wchar_t* folder = sizeof(void*) == 8 ? L"\\SysWOW64" : L"\\Sysnative";
    return RunRegsvr32(WindowsFolder() + folder + L"\\regsvr32.exe", unregister, module);
}

// A failed load leaves module_ null; the calls below then answer E_FAIL.
OcxModule::OcxModule() : module_(LoadLibraryW(OcxPath().c_str())) {}

// Objects made from the module must be released before this, as their code may go with it.
OcxModule::~OcxModule() {
    if (module_) {
        FreeLibrary(module_);
    }
}

HRESULT OcxModule::GetClassObject(REFCLSID clsid, REFIID iid, void** result) const {
    using Proc = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto proc = module_ ? reinterpret_cast<Proc>(
                              reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")))
                        : nullptr;
    return proc ? proc(clsid, iid, result) : E_FAIL;
}

// S_OK and S_FALSE are the module's own answers. E_FAIL means that it isn't loaded or lacks the
// export, so the three can be told apart.
HRESULT OcxModule::CanUnloadNow() const {
    using Proc = HRESULT(WINAPI*)();
    auto proc = module_ ? reinterpret_cast<Proc>(
                              reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")))
                        : nullptr;
    return proc ? proc() : E_FAIL;
}

// The factory is released whether or not it made the object. On success the caller owns the one
// reference in result.
HRESULT OcxModule::Create(REFCLSID clsid, REFIID iid, void** result) const {
    IClassFactory* factory = nullptr;
    HRESULT hr = GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    hr = factory->CreateInstance(nullptr, iid, result);
    factory->Release();
    return hr;
}

// Reads a string below HKEY_CLASSES_ROOT; view is added to the access rights and can select the
// 32-bit or 64-bit registry. A missing key, a missing value or a type other than REG_SZ gives
// false and leaves *value alone.
bool ReadRegistryText(const std::wstring& key, const wchar_t* name, std::wstring* value,
                      REGSAM view) {
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | view, &hkey) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD bytes = 0;
    LONG rc = RegQueryValueExW(hkey, name, nullptr, &type, nullptr, &bytes);
    std::wstring text;
    if (rc == ERROR_SUCCESS && type == REG_SZ) {
        // The first query gave the size in bytes. For "abc" stored with its terminator that is 8,
        // so the buffer gets 8 / 2 + 1 = 5 characters, is cut to the 4 read, and loses the
        // terminator below. A value stored without one comes out the same.
        text.resize(bytes / sizeof(wchar_t) + 1);
        rc =
            RegQueryValueExW(hkey, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes);
        text.resize(bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
    }
    RegCloseKey(hkey);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        return false;
    }
    *value = text;
    return true;
}

bool RegistryKeyExists(const std::wstring& key, REGSAM view) {
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | view, &hkey) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(hkey);
    return true;
}

std::wstring GuidText(REFGUID guid) {
    // The text form of a GUID takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// One above the largest id in the table: if that is 11, the answer is 12. An id is therefore free
// however the table grows.
DISPID UnusedDispId() {
    const framework::DispatchInterface& itf = kTolvaneDispatch;
    DISPID largest = 0;
    for (unsigned i = 0; i < itf.methodCount; ++i) {
        largest = std::max(largest, itf.methods[i].id);
    }
    for (unsigned i = 0; i < itf.valueCount; ++i) {
        largest = std::max(largest, itf.values[i].id);
    }
    return largest + 1;
}

unsigned ScriptPropertyCount() {
    unsigned count = 0;
    for (unsigned i = 0; i < kTolvaneDispatch.valueCount; ++i) {
        count += kTolvaneDispatch.values[i].IsScripted() ? 1 : 0;
    }
    return count;
}

unsigned MethodCount() {
    return kTolvaneDispatch.methodCount;
}

std::vector<std::wstring> SavedParameterNames() {
    std::vector<std::wstring> names;
    for (unsigned i = 0; i < kTolvaneDispatch.valueCount; ++i) {
        const framework::ValueMember& v = kTolvaneDispatch.values[i];
        if (v.persist == framework::Persist::Saved) {
            names.push_back(v.name);
        }
    }
    return names;
}

// Starts at 1, so a table with nothing added later still reports the first revision.
unsigned NewestStreamRevision() {
    unsigned newest = 1;
    for (unsigned i = 0; i < kTolvaneDispatch.valueCount; ++i) {
        const framework::ValueMember& v = kTolvaneDispatch.values[i];
        if (v.persist == framework::Persist::Saved) {
            newest = std::max(newest, v.since);
        }
    }
    return newest;
}

// How much shorter a stream of the given revision is than today's. If revision 2 added 4 bytes and
// revision 3 added 2, the answer is 6 for revision 1 and 2 for revision 2. This works because
// values from later revisions have a fixed size.
ULONG StreamBytesAfterRevision(unsigned revision) {
    ULONG bytes = 0;
    for (unsigned i = 0; i < kTolvaneDispatch.valueCount; ++i) {
        const framework::ValueMember& v = kTolvaneDispatch.values[i];
        if (v.persist == framework::Persist::Saved && v.since > revision) {
            bytes += framework::CStreamExchange::FixedSize(v.Type());
        }
    }
    return bytes;
}

// Meant for messages, not for conversion: a character outside ASCII becomes a question mark and
// can't be recovered.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

MemoryPropertyBag::MemoryPropertyBag(std::vector<std::pair<std::wstring, std::wstring>> values)
    : values_(std::move(values)) {}

// The bag owns the deep copies made in Write, so their strings and objects are released here.
MemoryPropertyBag::~MemoryPropertyBag() {
    for (auto& entry : written_) {
        VariantClear(&entry.second);
    }
}

bool MemoryPropertyBag::Written(const std::wstring& name, std::wstring* text, VARTYPE* type) const {
    auto it = written_.find(name);
    if (it == written_.end()) {
        return false;
    }
    if (type) {
        *type = V_VT(&it->second);
    }
    VARIANT copy;
    VariantInit(&copy);
    // A plain copy that owns nothing, because VariantChangeType wants a source it may write to. It
    // must not be cleared; the map's entry still owns the contents.
    VARIANT source = it->second;
    if (FAILED(VariantChangeType(&copy, &source, 0, VT_BSTR))) {
        return false;
    }
    *text =
        V_BSTR(&copy) ? std::wstring(V_BSTR(&copy), SysStringLen(V_BSTR(&copy))) : std::wstring();
    VariantClear(&copy);
    return true;
}

STDMETHODIMP MemoryPropertyBag::QueryInterface(REFIID iid, void** result) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
        *result = static_cast<IPropertyBag*>(this);
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP MemoryPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    // Noted before the search, so names that were asked for but aren't in the bag are recorded as
    // well.
    readNames_.push_back(name);
    for (const auto& entry : values_) {
        if (_wcsicmp(entry.first.c_str(), name) == 0) {
            // As a browser does: the parameter's text, whatever type was asked for.
            VariantClear(value);
            V_VT(value) = VT_BSTR;
            V_BSTR(value) = SysAllocString(entry.second.c_str());
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

STDMETHODIMP MemoryPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
    VARIANT copy;
    VariantInit(&copy);
    // Copied before the map is touched, so a failed copy leaves an earlier value as it was. The
    // caller keeps ownership of its own VARIANT.
    HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr)) {
        return hr;
    }
    auto it = written_.find(name);
    if (it != written_.end()) {
        // Frees the earlier value before the new one takes its place; a plain assignment would
        // lose its string or object.
        VariantClear(&it->second);
        it->second = copy;
    } else {
        written_[name] = copy;
    }
    writtenNames_.push_back(name);
    return S_OK;
}

} // namespace tolvane::test
