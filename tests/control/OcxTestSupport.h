// What the control's Windows tests share: where Tolvane.ocx is, running Windows programs (regsvr32,
// cscript), COM for the test's thread, the OCX loaded as a container loads it, registry reads and
// an in-memory property bag.
#pragma once

#include "tests/support/WinePath.h"

#include <windows.h>
#include <ocidl.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::test {

// The OCX under test, as a Windows path.
std::wstring OcxPath();
// A file of the source tree (relative to the project's root), as a Windows path.
std::wstring SourcePath(const char* relative);

// Runs a command line; returns its exit code (or -1), with its standard output and error.
int RunProgram(const std::wstring& commandLine, std::string* output = nullptr,
               DWORD timeoutMs = 120000);
// "regsvr32 /s [/u] OCX" (the OCX under test, or another copy) with the system's regsvr32 of this
// process's platform; returns regsvr32's exit code.
int Regsvr32(bool unregister, const std::wstring& ocx = OcxPath());
// The same with the regsvr32 of the other platform (a 32-bit one for a 64-bit test, and the other
// way round), for a module of that platform.
int Regsvr32OtherPlatform(bool unregister, const std::wstring& module);

// COM (an apartment of its own) for as long as the object lives.
class ComApartment {
public:
    ComApartment() : hr_(OleInitialize(nullptr)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) {
            OleUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT Result() const { return hr_; }

private:
    HRESULT hr_;
};

// The OCX loaded by path and asked for its class objects, without the registry.
class OcxModule {
public:
    OcxModule();
    ~OcxModule();
    OcxModule(const OcxModule&) = delete;
    OcxModule& operator=(const OcxModule&) = delete;

    HMODULE Handle() const { return module_; }
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** result) const;
    HRESULT CanUnloadNow() const;
    // A new object of the class, asked for iid.
    HRESULT Create(REFCLSID clsid, REFIID iid, void** result) const;

private:
    HMODULE module_ = nullptr;
};

// HKEY_CLASSES_ROOT\key's value `name` (default value when null) as text; false when missing.
// `view` picks a registry view (KEY_WOW64_32KEY, KEY_WOW64_64KEY); 0 is the process's own.
bool ReadRegistryText(const std::wstring& key, const wchar_t* name, std::wstring* value,
                      REGSAM view = 0);
bool RegistryKeyExists(const std::wstring& key, REGSAM view = 0);

std::wstring GuidText(REFGUID guid);
std::string Narrow(const std::wstring& text);

// What the control's member table says, for tests that would otherwise hard-code its present
// shape: a new row changes these, not the tests.
// A DISPID no member of the control has (one past the largest).
DISPID UnusedDispId();
// How many script properties and how many methods the dispatch interface has.
unsigned ScriptPropertyCount();
unsigned MethodCount();
// The object parameters the control saves, in the order it saves them.
std::vector<std::wstring> SavedParameterNames();
// The newest revision of the saved stream, and how many bytes a saved stream holds after the
// values of an older revision (the values that revision's streams do not have). Every value added
// after the first revision has a fixed size.
unsigned NewestStreamRevision();
ULONG StreamBytesAfterRevision(unsigned revision);

// A property bag held in memory. Reads answer from the values given (as the page's <param>s give
// them: text); writes are recorded in their order.
class MemoryPropertyBag : public IPropertyBag {
public:
    MemoryPropertyBag() = default;
    explicit MemoryPropertyBag(std::vector<std::pair<std::wstring, std::wstring>> values);
    ~MemoryPropertyBag();
    MemoryPropertyBag(const MemoryPropertyBag&) = delete;
    MemoryPropertyBag& operator=(const MemoryPropertyBag&) = delete;

    // Names written, in order, and each written value as text.
    const std::vector<std::wstring>& WrittenNames() const { return writtenNames_; }
    bool Written(const std::wstring& name, std::wstring* text, VARTYPE* type = nullptr) const;
    // Names the control asked for.
    const std::vector<std::wstring>& ReadNames() const { return readNames_; }

    STDMETHODIMP QueryInterface(REFIID iid, void** result) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

private:
    std::vector<std::pair<std::wstring, std::wstring>> values_;
    std::vector<std::wstring> readNames_;
    std::vector<std::wstring> writtenNames_;
    std::map<std::wstring, VARIANT> written_;
};

} // namespace tolvane::test
