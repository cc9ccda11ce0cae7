// The control object as a container and a script engine see it, created from the OCX's own class
// factory: persistence through property bags and streams, the dispatch interface with its value
// coercion, the safety, class-info, connection-point and property-page interfaces, two controls
// side by side, and the module's unload answer.
#include <gtest/gtest.h>

#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/control/OcxTestSupport.h"

namespace tolvane::test {
namespace {

const CLSID kControl = {
    0xAE2FE9FD, 0x5B8A, 0x4BDC, {0x9D, 0xD7, 0x12, 0xAC, 0x1E, 0x98, 0xAE, 0x31}};
const CLSID kPage = {0x09D66D2B, 0xE941, 0x4B07, {0xBB, 0xD3, 0x2D, 0x26, 0xE0, 0xD0, 0x38, 0xF3}};
// Besides naming the script interface, this identifier serves as a wrong argument: as the reserved
// interface parameter of Invoke, and as a class that the module does not have.
const IID kDispatchIid = {
    0x52DD2CD1, 0xF364, 0x44B5, {0xBC, 0x4D, 0xFA, 0xB9, 0x0F, 0xF8, 0xCF, 0xC7}};
const IID kEventsIid = {
    0x422BCD9A, 0x8F05, 0x4B85, {0xAA, 0xEE, 0xB8, 0x3C, 0x6A, 0x03, 0x33, 0x17}};

using Params = std::vector<std::pair<std::wstring, std::wstring>>;

// Every test gets its own apartment and module object and makes its controls through NewControl.
// The persistence helpers take any IUnknown, query for the interface they need and release it
// again, so a test holds only the references it asked for. They return an HRESULT instead of
// asserting, because several tests expect the failure.
class ControlObject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com_.Result()));
        ASSERT_NE(ocx_.Handle(), nullptr) << "Tolvane.ocx did not load";
    }

    // A new control, initialised as a container does before it loads the page's parameters.
    IDispatch* NewControl() {
        // ASSERT macros work only in functions that return void, so a failure is recorded here and
        // the null pointer is left for the caller to check. The caller owns the reference. InitNew
        // is not called here but in LoadBag and LoadFirstBytes.
        IDispatch* control = nullptr;
        EXPECT_EQ(ocx_.Create(kControl, IID_IDispatch, reinterpret_cast<void**>(&control)), S_OK);
        return control;
    }

    static HRESULT LoadBag(IUnknown* control, MemoryPropertyBag& bag) {
        IPersistPropertyBag* persist = nullptr;
        HRESULT hr =
            control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
        if (FAILED(hr)) {
            return hr;
        }
        // InitNew runs before every Load, also when the same control is loaded a second time. The
        // test with two loads depends on this: values from the first load have to survive the
        // second InitNew.
        hr = persist->InitNew();
        if (SUCCEEDED(hr)) {
            hr = persist->Load(&bag, nullptr);
        }
        persist->Release();
        return hr;
    }

    static HRESULT SaveBag(IUnknown* control, MemoryPropertyBag& bag, BOOL clearDirty = TRUE) {
        IPersistPropertyBag* persist = nullptr;
        HRESULT hr =
            control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
        if (FAILED(hr)) {
            return hr;
        }
        // The last argument asks for all properties, including those that still have their initial
        // value. Without it a control could leave those out, and the tests that look for a default
        // such as "80" would have nothing to read.
        hr = persist->Save(&bag, clearDirty, TRUE);
        persist->Release();
        return hr;
    }

    // The text a bag got for `name` from a save of the control.
    static std::string Saved(IUnknown* control, const wchar_t* name) {
        // Each call makes a complete save with the default clearDirty, so it also clears the
        // control's dirty flag. A failed save or a missing name comes back as marker text in angle
        // brackets, which then shows up in the failed comparison of the test.
        MemoryPropertyBag bag;
        if (FAILED(SaveBag(control, bag))) {
            return "<save failed>";
        }
        std::wstring text;
        return bag.Written(name, &text) ? Narrow(text) : "<not saved>";
    }

    // The control's values saved into a new stream (nullptr where the save failed), its size in
    // *size.
    static IStream* SaveStream(IUnknown* control, ULONGLONG* size) {
        IPersistStreamInit* persist = nullptr;
        IStream* stream = nullptr;
        STATSTG stat = {};
        if (FAILED(control->QueryInterface(IID_IPersistStreamInit,
                                           reinterpret_cast<void**>(&persist)))) {
            return nullptr;
        }
        // The chain stops at the first failure, so the stream may already exist when saved is
        // false, and it is released below. TRUE ties the memory block to the stream: the last
        // Release frees both. The size is written only on success, and the stream is returned with
        // its position at the end.
        const bool saved = SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
                           SUCCEEDED(persist->Save(stream, TRUE)) &&
                           SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME));
        persist->Release();
        if (!saved) {
            if (stream != nullptr) {
                stream->Release();
            }
            return nullptr;
        }
        *size = stat.cbSize.QuadPart;
        return stream;
    }

    // The control, after InitNew, loaded from the first `length` bytes of `saved` in a stream of
    // their own: what Load said (or the failure that came before it).
    static HRESULT LoadFirstBytes(IUnknown* control, IStream* saved, ULONGLONG length) {
        IPersistStreamInit* persist = nullptr;
        HRESULT hr =
            control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
        if (FAILED(hr)) {
            return hr;
        }
        // The bytes go into a separate stream so that the control meets a real end of stream after
        // `length` bytes. Limiting the read on the full stream would not be possible, since Load
        // takes only the stream.
        IStream* part = nullptr;
        const LARGE_INTEGER zero = {};
        ULARGE_INTEGER count;
        count.QuadPart = length;
        hr = CreateStreamOnHGlobal(nullptr, TRUE, &part);
        if (SUCCEEDED(hr)) {
            // The position is at the end after the save, or wherever the previous copy stopped.
            // Tests call this repeatedly with one saved stream, so each copy has to begin with a
            // rewind.
            hr = saved->Seek(zero, STREAM_SEEK_SET, nullptr);
        }
        if (SUCCEEDED(hr)) {
            hr = saved->CopyTo(part, count, nullptr, nullptr);
        }
        if (SUCCEEDED(hr)) {
            // CopyTo leaves the position behind the last byte written. Without this rewind Load
            // would find no data, whatever the length.
            hr = part->Seek(zero, STREAM_SEEK_SET, nullptr);
        }
        if (SUCCEEDED(hr)) {
            hr = persist->InitNew();
        }
        if (SUCCEEDED(hr)) {
            hr = persist->Load(part);
        }
        // The pointer is still null when creating the stream was what failed. Each later step is
        // skipped after a failure, so this is the single place where both interfaces are released.
        if (part != nullptr) {
            part->Release();
        }
        persist->Release();
        return hr;
    }

    // A property put passes the new value as one named argument whose name is DISPID_PROPERTYPUT,
    // hence the two counts of 1. The VARIANT is copied bit by bit into the parameter, so a BSTR
    // inside it still belongs to the caller, who clears it after the call.
    static HRESULT Put(IDispatch* control, DISPID id, VARIANT value, UINT* argError = nullptr) {
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params = {&value, &named, 1, 1};
        return control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                               argError);
    }

    // The caller owns the result and has to clear it when it holds a BSTR. After a failed Invoke
    // the test goes on with whatever is in the result, which is VT_EMPTY unless the control wrote
    // to it.
    static VARIANT Get(IDispatch* control, DISPID id) {
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        EXPECT_EQ(control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                  nullptr),
                  S_OK);
        return result;
    }

    static HRESULT Call(IDispatch* control, DISPID id, std::vector<VARIANT> args,
                        VARIANT* result = nullptr) {
        // Invoke expects positional arguments last one first. The calls in these tests pass one
        // argument at most, so the vector is handed over as it is; a call with two would have to
        // list them in reverse. The caller keeps ownership of the arguments.
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr,
                             static_cast<UINT>(args.size()), 0};
        return control->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    }

    static VARIANT Number(double v) {
        VARIANT x;
        VariantInit(&x);
        V_VT(&x) = VT_R8;
        V_R8(&x) = v;
        return x;
    }
    // A text value; the caller clears it.
    static VARIANT Text(const wchar_t* text) {
        VARIANT x;
        VariantInit(&x);
        V_VT(&x) = VT_BSTR;
        V_BSTR(&x) = SysAllocString(text);
        return x;
    }
    static VARIANT Int(LONG v) {
        VARIANT x;
        VariantInit(&x);
        V_VT(&x) = VT_I4;
        V_I4(&x) = v;
        return x;
    }

    // Members are destroyed in reverse order, so the module object goes first and the apartment
    // last. Swapping the two would end the apartment while the module object still exists.
    ComApartment com_;
    OcxModule ocx_;
};

// A page's parameters as text, each saved again in the control's order.
TEST_F(ControlObject, SavesVersionExtentAndTheFiveParametersInOrder) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    MemoryPropertyBag page({{L"ViewWidth", L"640"},
                            {L"ViewHeight", L"480"},
                            {L"IPAddress", L"127.0.0.1"},
                            {L"Port", L"8080"}});
    // Secure is left out of the page on purpose: the save below must write it all the same, with
    // its initial 0.
    ASSERT_EQ(LoadBag(control, page), S_OK);
    MemoryPropertyBag saved;
    ASSERT_EQ(SaveBag(control, saved), S_OK);
    // The five come first, in this order, whatever the member table has added after them.
    const std::vector<std::wstring> five = {L"ViewWidth", L"ViewHeight", L"IPAddress", L"Port",
                                            L"Secure"};
    const std::vector<std::wstring> parameters = SavedParameterNames();
    // The three-iterator form of std::equal does not know where the second range ends, so a
    // shorter list has to stop the test here.
    ASSERT_GE(parameters.size(), five.size());
    EXPECT_TRUE(std::equal(five.begin(), five.end(), parameters.begin()));
    std::vector<std::wstring> order = {L"_Version", L"_ExtentX", L"_ExtentY", L"_StockProps"};
    order.insert(order.end(), parameters.begin(), parameters.end());
    // The whole list is compared, so an additional name, a missing one or a changed position
    // fails. The member table supplies the names after the stock ones, which lets the table grow
    // without a change here.
    ASSERT_EQ(saved.WrittenNames(), order);
    const std::pair<const wchar_t*, const char*> values[] = {
        {L"_Version", "65536"}, {L"ViewWidth", "640"},
        {L"ViewHeight", "480"}, {L"IPAddress", "127.0.0.1"},
        {L"Port", "8080"},      {L"_StockProps", "0"},
        {L"Secure", "0"},
    };
    for (const auto& v : values) {
        std::wstring text;
        ASSERT_TRUE(saved.Written(v.first, &text));
        EXPECT_EQ(Narrow(text), v.second) << Narrow(v.first);
    }
    // The page gave both values as text. The types show that the control converted the port to a
    // number when loading and saves it as one, while the address stays a string.
    VARTYPE type = VT_EMPTY;
    std::wstring text;
    ASSERT_TRUE(saved.Written(L"Port", &text, &type));
    EXPECT_EQ(type, VT_I4);
    ASSERT_TRUE(saved.Written(L"IPAddress", &text, &type));
    EXPECT_EQ(type, VT_BSTR);
    control->Release();
}

TEST_F(ControlObject, ParametersNotSuppliedKeepTheirValues) {
    struct Case {
        const char* what;
        // The first case holds one empty parameter list, not an empty list of loads: the control
        // goes through one InitNew and one Load from a bag with nothing in it.
        std::vector<Params> loads; // one InitNew and Load each
        const char* width;
        const char* height;
        const char* address;
        const char* port;
    };
    const Case cases[] = {
        {"no parameters", {{}}, "320", "240", "", "80"},
        {"only Port", {{{L"Port", L"8080"}}}, "320", "240", "", "8080"},
        {"Port that is no number", {{{L"Port", L"eighty"}}}, "320", "240", "", "80"},
        {"a later load keeps the earlier values",
         {{{L"Port", L"81"}, {L"IPAddress", L"cam"}}, {{L"ViewWidth", L"400"}}},
         "400",
         "240",
         "cam",
         "81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDispatch* control = NewControl();
        ASSERT_NE(control, nullptr);
        // In the last case the first load sets Port 81 and the address cam, and the second
        // supplies only ViewWidth 400. The result is 400 from the second load, 240 from the
        // initial values, and cam and 81 from the first load.
        for (const Params& p : c.loads) {
            MemoryPropertyBag bag(p);
            ASSERT_EQ(LoadBag(control, bag), S_OK);
        }
        EXPECT_EQ(Saved(control, L"ViewWidth"), c.width);
        EXPECT_EQ(Saved(control, L"ViewHeight"), c.height);
        EXPECT_EQ(Saved(control, L"IPAddress"), c.address);
        EXPECT_EQ(Saved(control, L"Port"), c.port);
        control->Release();
    }
}

TEST_F(ControlObject, CredentialsAreLoadedButNeverSaved) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    MemoryPropertyBag page(
        Params{{L"UserName", L"operator"}, {L"Password", L"Zq9-secret"}, {L"Port", L"8080"}});
    ASSERT_EQ(LoadBag(control, page), S_OK);
    // The bag records which names were asked for. Without this check a control that ignored the
    // credentials altogether would pass the rest of the test.
    const std::vector<std::wstring>& asked = page.ReadNames();
    EXPECT_NE(std::find(asked.begin(), asked.end(), L"UserName"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), L"Password"), asked.end());

    MemoryPropertyBag saved;
    ASSERT_EQ(SaveBag(control, saved), S_OK);
    // Checking the two names alone would miss a password written under another name, so every
    // saved value is searched for it as well.
    for (const std::wstring& name : saved.WrittenNames()) {
        EXPECT_NE(name, L"UserName");
        EXPECT_NE(name, L"Password");
        std::wstring text;
        ASSERT_TRUE(saved.Written(name, &text));
        EXPECT_EQ(text.find(L"Zq9-secret"), std::wstring::npos)
            << "the password went out as " << Narrow(name);
    }

    // Nor into a stream.
    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)),
              S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    HGLOBAL memory = nullptr;
    // The handle still belongs to the stream. It is only locked and unlocked here, and the Release
    // of the stream frees it.
    ASSERT_EQ(GetHGlobalFromStream(stream, &memory), S_OK);
    STATSTG stat = {};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    const auto* bytes = static_cast<const char*>(GlobalLock(memory));
    // The length comes from Stat because the memory block can be larger than the stream that it
    // holds.
    const std::string content(bytes, static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    const std::wstring secret = L"Zq9-secret";
    // The search compares raw bytes of the wide text, so it finds the password at any offset, also
    // at an odd one where the stream could not be read as an array of wide characters.
    const std::string wide(reinterpret_cast<const char*>(secret.data()),
                           secret.size() * sizeof(wchar_t));
    EXPECT_EQ(content.find(wide), std::string::npos);
    stream->Release();
    persist->Release();
    control->Release();
}

TEST_F(ControlObject, StreamRoundTripAndShortStreams) {
    IDispatch* first = NewControl();
    ASSERT_NE(first, nullptr);
    MemoryPropertyBag page({{L"ViewWidth", L"352"},
                            {L"ViewHeight", L"288"},
                            {L"IPAddress", L"recorder.local"},
                            {L"Port", L"8081"}});
    ASSERT_EQ(LoadBag(first, page), S_OK);
    ULONGLONG size = 0;
    IStream* stream = SaveStream(first, &size);
    ASSERT_NE(stream, nullptr);
    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)),
              S_OK);
    ULARGE_INTEGER max = {};
    ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
    // For these values the announced maximum is exactly what was written. A value added to the
    // save but not to GetSizeMax, or the other way round, fails here.
    EXPECT_EQ(max.QuadPart, size);
    persist->Release();

    // A fresh control takes every value from the stream.
    IDispatch* second = NewControl();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(LoadFirstBytes(second, stream, size), S_OK);
    EXPECT_EQ(Saved(second, L"ViewWidth"), "352");
    EXPECT_EQ(Saved(second, L"ViewHeight"), "288");
    EXPECT_EQ(Saved(second, L"IPAddress"), "recorder.local");
    EXPECT_EQ(Saved(second, L"Port"), "8081");

    // Every cut of the stream is refused without harm; nothing beyond the cut is invented. (A
    // cut where a newer revision's values start is a stream saved before they existed: see the
    // Secure test.)
    std::vector<ULONGLONG> olderSaves;
    // Collects the lengths at which a stream of each earlier revision ended. For revision 2, for
    // example, 8 bytes follow, so size - 8 is a complete older stream that loads successfully and
    // must not count as a cut.
    for (unsigned r = 1; r < NewestStreamRevision(); ++r) {
        olderSaves.push_back(size - StreamBytesAfterRevision(r));
    }
    const ULONGLONG firstLayout = size - StreamBytesAfterRevision(1);
    // Steps of 3 start with the empty stream and mostly stop inside a value instead of between two
    // values. The condition keeps the complete stream out of the loop.
    for (ULONGLONG cut = 0; cut < size; cut += 3) {
        if (std::find(olderSaves.begin(), olderSaves.end(), cut) != olderSaves.end()) {
            continue;
        }
        IDispatch* third = NewControl();
        ASSERT_NE(third, nullptr);
        EXPECT_TRUE(FAILED(LoadFirstBytes(third, stream, cut)))
            << "a stream cut at " << cut << " was taken whole";
        // Below this length the values of the first revision are themselves incomplete, so Port
        // must still have its initial 80 and not the saved 8081. Longer cuts contain the whole
        // port, so nothing is expected of it there.
        if (cut < firstLayout) {
            EXPECT_EQ(Saved(third, L"Port"), "80") << "cut at " << cut;
        }
        EXPECT_EQ(Saved(third, L"Secure"), "0") << "cut at " << cut;
        third->Release();
    }
    stream->Release();
    first->Release();
    second->Release();
}

// Secure comes after the four older parameters; a page or a stream saved without it loads as 0.
TEST_F(ControlObject, SecureIsSavedAfterPortAndAbsentMeansZero) {
    struct Case {
        const char* what;
        Params page;
        const char* secure;
    };
    const Case cases[] = {
        {"absent", {{L"Port", L"443"}}, "0"},
        {"1", {{L"Port", L"443"}, {L"Secure", L"1"}}, "1"},
        {"0", {{L"Secure", L"0"}}, "0"},
        {"not a number", {{L"Secure", L"yes"}}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDispatch* control = NewControl();
        ASSERT_NE(control, nullptr);
        MemoryPropertyBag page(c.page);
        ASSERT_EQ(LoadBag(control, page), S_OK);
        EXPECT_EQ(Saved(control, L"Secure"), c.secure);
        control->Release();
    }

    // Through a stream: saved with 1, loaded whole; the same stream without Secure and what came
    // after it (a stream saved before Secure, which came with revision 2) loads with 0 and every
    // older value; one that ends inside Secure is refused.
    const ULONG beforeSecure = StreamBytesAfterRevision(1);
    // The third row below subtracts 2 from this unsigned number, so it must not be smaller than
    // that. The bound of 4 also makes sure that the cut falls inside the first value after
    // revision 1.
    ASSERT_GE(beforeSecure, 4u);
    IDispatch* first = NewControl();
    ASSERT_NE(first, nullptr);
    MemoryPropertyBag page(Params{{L"Port", L"8443"}, {L"Secure", L"1"}});
    ASSERT_EQ(LoadBag(first, page), S_OK);
    ULONGLONG size = 0;
    IStream* stream = SaveStream(first, &size);
    ASSERT_NE(stream, nullptr);
    // The cut is the number of bytes taken off the end, not the length that is kept. If 12 bytes
    // followed revision 1, the third row would take off 10 and leave the first 2 bytes of Secure.
    const struct {
        ULONGLONG cut;
        HRESULT load;
        const char* secure;
    } streams[] = {{0, S_OK, "1"}, {beforeSecure, S_OK, "0"}, {beforeSecure - 2, E_FAIL, "0"}};
    for (const auto& t : streams) {
        SCOPED_TRACE(t.cut);
        IDispatch* second = NewControl();
        ASSERT_NE(second, nullptr);
        const HRESULT hr = LoadFirstBytes(second, stream, size - t.cut);
        // E_FAIL in the table only marks a row as refused. The test accepts any failure code
        // there, and checks Port only after a load that succeeded.
        if (t.load == S_OK) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(Saved(second, L"Port"), "8443");
        } else {
            EXPECT_TRUE(FAILED(hr));
        }
        // The stream was saved with 1, so a 0 after the refused load shows that the two remaining
        // bytes were not taken as a value.
        EXPECT_EQ(Saved(second, L"Secure"), t.secure);
        second->Release();
    }
    stream->Release();
    first->Release();
}

// PlaybackRate, a double, comes after Secure (stream revision 3): a page's value is held to
// 0.25..16 in size, 0 and what is not a number are refused; a stream saved before it loads as 1
// with every older value.
TEST_F(ControlObject, PlaybackRateIsSavedLastAndAnOlderStreamLoadsAsOne) {
    // The limits apply to the size and the sign is kept: 100 becomes 16, and -0.1 becomes -0.25,
    // not 0.25. For the refused values the load itself still succeeds and the rate stays at its
    // initial 1.
    const struct {
        const char* what;
        Params page;
        const char* rate;
    } cases[] = {
        {"absent", {{L"Port", L"443"}}, "1"},
        {"4", {{L"PlaybackRate", L"4"}}, "4"},
        {"backward", {{L"PlaybackRate", L"-2"}}, "-2"},
        {"beyond 16", {{L"PlaybackRate", L"100"}}, "16"},
        {"under a quarter", {{L"PlaybackRate", L"-0.1"}}, "-0.25"},
        {"zero is refused", {{L"PlaybackRate", L"0"}}, "1"},
        {"not a number", {{L"PlaybackRate", L"fast"}}, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IDispatch* control = NewControl();
        ASSERT_NE(control, nullptr);
        MemoryPropertyBag page(c.page);
        ASSERT_EQ(LoadBag(control, page), S_OK);
        EXPECT_EQ(Saved(control, L"PlaybackRate"), c.rate);
        control->Release();
    }

    // The script property: the same clamp; 0 leaves the rate as it was.
    IDispatch* scripted = NewControl();
    ASSERT_NE(scripted, nullptr);
    VARIANT rate;
    VariantInit(&rate);
    V_VT(&rate) = VT_R8;
    V_R8(&rate) = 8;
    ASSERT_EQ(Put(scripted, 22, rate), S_OK);
    // Setting 0 reports success although it changes nothing, so a script gets no error. The 8 set
    // just before differs from the initial 1, which shows that the rate is kept and not reset.
    V_R8(&rate) = 0;
    ASSERT_EQ(Put(scripted, 22, rate), S_OK);
    VARIANT got = Get(scripted, 22);
    ASSERT_EQ(V_VT(&got), VT_R8);
    EXPECT_EQ(V_R8(&got), 8);
    scripted->Release();

    // Through a stream: saved with 4 and Secure 1; without its last 8 bytes (a stream saved
    // before the rate existed) it loads as 1 and keeps Secure.
    const ULONG beforeRate = StreamBytesAfterRevision(2);
    // The size of one double: nothing but the rate follows revision 2. A value appended by a later
    // revision makes this fail, and then the 8 in the loop below has to change as well.
    ASSERT_EQ(beforeRate, 8u);
    IDispatch* first = NewControl();
    ASSERT_NE(first, nullptr);
    MemoryPropertyBag page(Params{{L"Secure", L"1"}, {L"PlaybackRate", L"4"}});
    ASSERT_EQ(LoadBag(first, page), S_OK);
    ULONGLONG size = 0;
    IStream* stream = SaveStream(first, &size);
    ASSERT_NE(stream, nullptr);
    // The first number is what is taken off the end: 0 loads the whole stream, 8 leaves out
    // exactly the rate. Both loads must succeed, because the shorter stream is complete for its
    // revision.
    for (const auto& t : {std::make_pair(0ull, "4"), std::make_pair(8ull, "1")}) {
        SCOPED_TRACE(t.first);
        IDispatch* second = NewControl();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(LoadFirstBytes(second, stream, size - t.first), S_OK);
        EXPECT_EQ(Saved(second, L"PlaybackRate"), t.second);
        EXPECT_EQ(Saved(second, L"Secure"), "1");
        second->Release();
    }
    stream->Release();
    first->Release();
}

TEST_F(ControlObject, ScriptValuesAreCoercedAsAScriptHostPassesThem) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);

    // A JScript number beyond 32 bits keeps all its bits.
    ASSERT_EQ(Put(control, 6, Number(5000000000.0)), S_OK);
    VARIANT v = Get(control, 6);
    ASSERT_EQ(V_VT(&v), VT_UI8);
    EXPECT_EQ(V_UI8(&v), 5000000000ull);

    // Text of digits, and a value passed by reference as VBScript does.
    VARIANT text = Text(L"123456");
    ASSERT_EQ(Put(control, 5, text), S_OK);
    // Put passed the same BSTR, not a copy, so this frees the only one. The control has already
    // turned the text into a number.
    VariantClear(&text);
    v = Get(control, 5);
    ASSERT_EQ(V_VT(&v), VT_UI4);
    EXPECT_EQ(V_UI4(&v), 123456u);
    LONG byRefValue = 77;
    VARIANT byRef;
    VariantInit(&byRef);
    V_VT(&byRef) = VT_I4 | VT_BYREF;
    // The VARIANT holds only the address, so the variable has to stay alive until Put returns.
    V_I4REF(&byRef) = &byRefValue;
    ASSERT_EQ(Put(control, 1, byRef), S_OK);
    v = Get(control, 1);
    EXPECT_EQ(V_UI4(&v), 77u);

    // What cannot be coerced is refused with the usual codes, and nothing changes.
    struct Refused {
        const char* what;
        DISPID id;
        VARIANT value;
        HRESULT code;
    };
    VARIANT word = Text(L"twelve");
    // The first row shares its BSTR with `word`. Clearing `word` once after the loop frees it;
    // clearing the rows as well would free it twice.
    const Refused refused[] = {
        {"text that is no number", 5, word, DISP_E_TYPEMISMATCH},
        {"negative frame count", 5, Int(-1), DISP_E_OVERFLOW},
        {"time stamp below zero", 6, Number(-5.0), DISP_E_OVERFLOW},
    };
    for (const Refused& r : refused) {
        // Starts at a value that is no valid index here, so the 0 expected below must have been
        // written by Invoke. It is the index of the only argument.
        UINT argError = 99;
        EXPECT_EQ(Put(control, r.id, r.value, &argError), r.code) << r.what;
        EXPECT_EQ(argError, 0u) << r.what;
    }
    VariantClear(&word);
    // The refused calls went to these two properties, so they must still hold the values set at
    // the beginning of the test.
    v = Get(control, 5);
    EXPECT_EQ(V_UI4(&v), 123456u);
    v = Get(control, 6);
    EXPECT_EQ(V_UI8(&v), 5000000000ull);

    // Cookie is text; reading gives a copy.
    VARIANT cookie = Text(L"sid=42");
    ASSERT_EQ(Put(control, 12, cookie), S_OK);
    // The text is freed before the property is read, so the value read back can only come from a
    // copy that the control made.
    VariantClear(&cookie);
    v = Get(control, 12);
    ASSERT_EQ(V_VT(&v), VT_BSTR);
    EXPECT_EQ(Narrow(V_BSTR(&v)), "sid=42");
    VariantClear(&v);
    control->Release();
}

// The evidence members on a control that was never shown: no frame yet (CurrentTime 0, an
// empty snapshot), the values held to their ranges, and no script entering full screen.
TEST_F(ControlObject, EvidenceMembersBeforeAnyFrameAndTheirRanges) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    MemoryPropertyBag page(Params{{L"TimeDisplay", L"2"}, {L"TimeOverlay", L"5"}});
    ASSERT_EQ(LoadBag(control, page), S_OK);
    VARIANT v = Get(control, 14);
    EXPECT_EQ(V_VT(&v), VT_I4);
    EXPECT_EQ(V_I4(&v), 2) << "TimeDisplay from the page";
    v = Get(control, 15);
    EXPECT_EQ(V_I4(&v), 1) << "TimeOverlay is 0 or 1";
    EXPECT_EQ(Saved(control, L"TimeDisplay"), "<not saved>") << "a page's parameter only";

    v = Get(control, 13);
    EXPECT_EQ(V_VT(&v), VT_R8);
    EXPECT_EQ(V_R8(&v), 0.0) << "no frame shown yet";
    VARIANT snapshot;
    VariantInit(&snapshot);
    // Even without a frame the result must be a string of length 0 and not VT_EMPTY, so a script
    // can treat it as text in both cases.
    ASSERT_EQ(Call(control, 17, {}, &snapshot), S_OK);
    ASSERT_EQ(V_VT(&snapshot), VT_BSTR);
    EXPECT_EQ(SysStringLen(V_BSTR(&snapshot)), 0u) << "empty before the first frame";
    VariantClear(&snapshot);
    EXPECT_EQ(Call(control, 16, {Number(1767225600000.0)}), S_OK) << "SeekToTime without a window";

    // The rows run in order on one control and build on each other. At zoom 8 the visible part is
    // 1/8 wide, so its centre stays 1/16 from the edge and 0.99 becomes 0.9375. Zoom 0.25 then
    // becomes 1, where the whole frame is visible and 0.5 is the only possible centre. TimeDisplay
    // 7 becomes 0; it neither stays at 2 nor goes to the nearest mode.
    const struct {
        const char* what;
        DISPID id;
        VARIANT value;
        VARTYPE type;
        double expected;
    } ranges[] = {
        {"TimeDisplay beyond its modes", 14, Int(7), VT_I4, 0},
        {"TimeDisplay 1", 14, Int(1), VT_I4, 1},
        {"Zoom above 8", 18, Number(20), VT_R8, 8},
        {"ZoomCenterX inside the frame at zoom 8", 19, Number(0.99), VT_R8, 1 - 1.0 / 16},
        {"Zoom below 1", 18, Number(0.25), VT_R8, 1},
        {"ZoomCenterY at zoom 1", 20, Number(0.2), VT_R8, 0.5},
    };
    for (const auto& r : ranges) {
        ASSERT_EQ(Put(control, r.id, r.value), S_OK) << r.what;
        v = Get(control, r.id);
        ASSERT_EQ(V_VT(&v), r.type) << r.what;
        // The conditional has the common type double, so one comparison serves both the integer
        // and the floating-point rows.
        EXPECT_DOUBLE_EQ(r.type == VT_I4 ? V_I4(&v) : V_R8(&v), r.expected) << r.what;
    }
    // Read-only: CurrentTime and FullScreen are not a script's to write.
    EXPECT_EQ(Put(control, 13, Number(5)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Put(control, 21, Int(1)), DISP_E_MEMBERNOTFOUND);
    v = Get(control, 21);
    EXPECT_EQ(V_VT(&v), VT_BOOL);
    EXPECT_EQ(V_BOOL(&v), VARIANT_FALSE);
    control->Release();
}

TEST_F(ControlObject, MethodsAnswerByNameAndArgumentCount) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    // Some names are written in other cases on purpose, such as eventid and EVENTSTARTTIME,
    // because lookup must ignore case as script languages like VBScript do.
    const std::pair<const wchar_t*, DISPID> names[] = {
        {L"StartFrame", 1}, {L"eventid", 2},        {L"EVENTSTARTTIME", 3},    {L"EventEndTime", 4},
        {L"FrameCount", 5}, {L"EventTimeStamp", 6}, {L"PlayEvent", 7},         {L"PauseEvent", 8},
        {L"StopEvent", 9},  {L"ResumeEvent", 10},   {L"GetEventProgress", 11}, {L"Cookie", 12},
    };
    for (const auto& n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.first);
        DISPID id = 0;
        EXPECT_EQ(control->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK) << Narrow(n.first);
        EXPECT_EQ(id, n.second) << Narrow(n.first);
    }
    // The first name is the method and the names after it are its parameters. The answer is the
    // method's identifier, 9, followed by the position of the parameter, 0.
    LPOLESTR withParam[2] = {const_cast<LPOLESTR>(L"StopEvent"),
                             const_cast<LPOLESTR>(L"SeekToFirstFrame")};
    DISPID ids[2] = {};
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, withParam, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 9);
    EXPECT_EQ(ids[1], 0);
    LPOLESTR unknown = const_cast<LPOLESTR>(L"ViewWidth"); // a parameter, not a script property
    DISPID id = 0;
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // The identifier was 0 before the call, so this shows that the control wrote DISPID_UNKNOWN
    // and did not leave the output untouched.
    EXPECT_EQ(id, DISPID_UNKNOWN);

    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(control, 11, {}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), 0);
    // Both directions are covered: member 9 takes exactly one argument and is called with none,
    // member 7 takes none and is called with one.
    EXPECT_EQ(Call(control, 9, {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(control, 7, {Int(1)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(control, 9, {Int(1)}), S_OK);
    // The argument by name.
    VARIANT arg = Int(-1);
    // 0 is the parameter position that GetIDsOfNames returned above for SeekToFirstFrame.
    DISPID named = 0;
    DISPPARAMS params = {&arg, &named, 1, 1};
    EXPECT_EQ(control->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Call(control, UnusedDispId(), {}), DISP_E_MEMBERNOTFOUND);
    // The interface parameter of Invoke is reserved and must be IID_NULL. The argument in params
    // is also one too many for member 7, so the expected code shows that the interface is checked
    // before the arguments are counted.
    EXPECT_EQ(
        control->Invoke(7, kDispatchIid, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);

    // The dispatch interface's own identifier reaches the same interface.
    IUnknown* same = nullptr;
    EXPECT_EQ(control->QueryInterface(kDispatchIid, reinterpret_cast<void**>(&same)), S_OK);
    if (same) {
        same->Release();
    }
    control->Release();
}

TEST_F(ControlObject, SafeForScriptingAndInitialisation) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    IObjectSafety* safety = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
    const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    // Each interface is asked for its options, switched to both and asked again, since a container
    // sets them for each interface that it is going to use. What is enabled before the first
    // setting is left open.
    for (const IID* iid : {&IID_IDispatch, &IID_IPersistPropertyBag, &IID_IPersistStreamInit}) {
        DWORD supported = 0, enabled = 0;
        ASSERT_EQ(safety->GetInterfaceSafetyOptions(*iid, &supported, &enabled), S_OK);
        EXPECT_EQ(supported, both);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*iid, both, both), S_OK);
        ASSERT_EQ(safety->GetInterfaceSafetyOptions(*iid, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled & both, both);
    }
    // Only what the control has and only the two kinds of safety.
    DWORD supported = 0, enabled = 0;
    // The control does not offer this interface, so there are no options to report for it.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleCache, &supported, &enabled),
              E_NOINTERFACE);
    // 0x100 is neither of the two flags in `both`. A request that names an unsupported flag must
    // fail and not be quietly reduced to the supported ones.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x100, 0x100), E_FAIL);
    safety->Release();
    control->Release();
}

TEST_F(ControlObject, ClassInfoEventsPagesAndMiscStatus) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);

    IProvideClassInfo2* classInfo = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo)),
              S_OK);
    GUID guid = GUID_NULL;
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, kEventsIid));
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_TRUE(IsEqualGUID(attr->guid, kControl));
    // The attributes belong to the type information object that returned them and have to be given
    // back to it before it is released.
    coclass->ReleaseTypeAttr(attr);
    coclass->Release();
    classInfo->Release();
    ITypeInfo* dispatchInfo = nullptr;
    ASSERT_EQ(control->GetTypeInfo(0, 0, &dispatchInfo), S_OK);
    ASSERT_EQ(dispatchInfo->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, kDispatchIid));
    dispatchInfo->ReleaseTypeAttr(attr);
    dispatchInfo->Release();

    // The empty event interface takes sinks (and nothing else).
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void**>(&container)),
              S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(kEventsIid, &point), S_OK);
    IID iid = IID_NULL;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, kEventsIid));
    IDispatch* sink = NewControl(); // any IDispatch serves as a sink
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    // The second call with the same cookie must fail, which shows that the first one really
    // removed the connection.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    IConnectionPoint* other = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &other),
              CONNECT_E_NOCONNECTION);
    IEnumConnectionPoints* points = nullptr;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    // Two are requested and one exists, so Next returns S_FALSE with a count of 1. The enumerator
    // must hand out the same object as FindConnectionPoint, with a reference of its own, which is
    // why it is released separately from `point`.
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], point);
    listed[0]->Release();
    points->Release();
    point->Release();
    container->Release();
    sink->Release();

    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)),
              S_OK);
    CAUUID ids = {};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(ids.pElems[0], kPage));
    // The array was allocated by the control, and the caller has to free it, as with the user type
    // text further down.
    CoTaskMemFree(ids.pElems);
    pages->Release();

    IOleObject* ole = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
    DWORD status = 0;
    ASSERT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    // The complete value is compared, so a status bit that is added or removed fails here.
    EXPECT_EQ(status, 0x20191u);
    LPOLESTR userType = nullptr;
    ASSERT_EQ(ole->GetUserType(USERCLASSTYPE_FULL, &userType), S_OK);
    EXPECT_EQ(Narrow(userType), "Tolvane Control");
    CoTaskMemFree(userType);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(ole->GetUserClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kControl));
    ole->Release();
    control->Release();
}

// A container that asks for the advise list before it has advised anything gets a list (an
// empty one), never success with no enumerator to use.
TEST_F(ControlObject, AdviseListBeforeAnyAdviseIsAnEmptyEnumerator) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    IOleObject* ole = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
    IEnumSTATDATA* list = nullptr;
    const HRESULT hr = ole->EnumAdvise(&list);
    // Both answers are allowed, but each must be consistent: success comes with an enumerator and
    // failure with a null pointer. A container that relies on the result code would otherwise call
    // through a null pointer.
    if (SUCCEEDED(hr)) {
        ASSERT_NE(list, nullptr) << "EnumAdvise succeeded without an enumerator";
        STATDATA data = {};
        // Starts at 5 so that the 0 expected below must have been written by Next.
        ULONG fetched = 5;
        EXPECT_EQ(list->Next(1, &data, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        list->Release();
    } else {
        EXPECT_EQ(list, nullptr);
    }
    ole->Release();
    control->Release();
}

TEST_F(ControlObject, TwoControlsKeepTheirOwnSettings) {
    // Both controls exist at the same time and are loaded before either is read. If the settings
    // were shared within the module, the second load would overwrite port 1001, and the address of
    // the first would appear in the second.
    IDispatch* a = NewControl();
    IDispatch* b = NewControl();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    MemoryPropertyBag pageA({{L"Port", L"1001"}, {L"IPAddress", L"a"}});
    MemoryPropertyBag pageB(Params{{L"Port", L"1002"}});
    ASSERT_EQ(LoadBag(a, pageA), S_OK);
    ASSERT_EQ(LoadBag(b, pageB), S_OK);
    ASSERT_EQ(Put(a, 6, Number(7.0)), S_OK);
    EXPECT_EQ(Saved(a, L"Port"), "1001");
    EXPECT_EQ(Saved(b, L"Port"), "1002");
    EXPECT_EQ(Saved(b, L"IPAddress"), "");

    // Destroying one leaves the other whole and working.
    a->Release();
    EXPECT_EQ(Saved(b, L"Port"), "1002");
    ASSERT_EQ(Put(b, 6, Number(8.0)), S_OK);
    VARIANT v = Get(b, 6);
    EXPECT_EQ(V_UI8(&v), 8ull);

    // A control made after the others starts from the initial values.
    b->Release();
    // Both earlier controls are gone by now. A port of 1001 or 1002 here would mean that a setting
    // outlived its control.
    IDispatch* c = NewControl();
    ASSERT_NE(c, nullptr);
    MemoryPropertyBag none;
    ASSERT_EQ(LoadBag(c, none), S_OK);
    EXPECT_EQ(Saved(c, L"Port"), "80");
    c->Release();
}

TEST_F(ControlObject, DirtyAfterAScriptSetCleanAfterASave) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)),
              S_OK);
    // InitNew has to leave the control clean, otherwise the dirty state after the Put below would
    // prove nothing.
    ASSERT_EQ(persist->InitNew(), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ASSERT_EQ(Put(control, 2, Int(5)), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    MemoryPropertyBag bag;
    // clearDirty is what resets the flag. IsDirty answers S_OK for dirty and S_FALSE for clean, so
    // the codes are compared directly; SUCCEEDED would be true for both.
    ASSERT_EQ(SaveBag(control, bag, TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    persist->Release();
    control->Release();
}

TEST_F(ControlObject, PropertyPageFromItsFactory) {
    IPropertyPage* page = nullptr;
    ASSERT_EQ(ocx_.Create(kPage, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(Narrow(info.pszTitle), "General");
    EXPECT_GT(info.size.cx, 250); // 250 by 62 dialog units, more pixels than units
    EXPECT_GT(info.size.cy, 62);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    page->Release();

    IClassFactory* factory = nullptr;
    ASSERT_EQ(ocx_.GetClassObject(kControl, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // The factory should refuse any outer object without using it, so one that is at hand will do.
    // IID_IUnknown is the interface that aggregation requires, so the refusal cannot be due to the
    // interface asked for.
    IUnknown* outer =
        reinterpret_cast<IUnknown*>(factory); // any outer object: aggregation is refused
    IUnknown* inner = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    factory->Release();
    IUnknown* none = nullptr;
    EXPECT_EQ(ocx_.GetClassObject(kDispatchIid, IID_IClassFactory, reinterpret_cast<void**>(&none)),
              CLASS_E_CLASSNOTAVAILABLE);
}

// An inactive control drawn by its container: the background colour, inside the bounds only.
TEST_F(ControlObject, DrawsIntoTheContainersDeviceWithinItsBounds) {
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    IViewObject2* view = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view)), S_OK);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen's device context. A new memory context holds a monochrome
    // bitmap, and one made compatible with that would lose the colours compared below.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 100);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A colour that differs from the expected background, so every pixel that Draw did not touch
    // can be recognised.
    const COLORREF marker = RGB(255, 0, 255);
    HBRUSH brush = CreateSolidBrush(marker);
    RECT all = {0, 0, 100, 100};
    FillRect(dc, &all, brush);
    DeleteObject(brush);

    // Right and bottom lie outside the rectangle: columns 10 to 59 and rows 20 to 69 are painted.
    // The pixels read below are the two opposite corners inside and one just beyond the left, the
    // right and the bottom edge.
    const RECTL bounds = {10, 20, 60, 70};
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                         nullptr, 0),
              S_OK);
    // Without a container's ambient colour, the window colour.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(GetPixel(dc, 10, 20), window);
    EXPECT_EQ(GetPixel(dc, 59, 69), window);
    EXPECT_EQ(GetPixel(dc, 9, 20), marker);
    EXPECT_EQ(GetPixel(dc, 60, 50), marker);
    EXPECT_EQ(GetPixel(dc, 30, 70), marker);
    EXPECT_EQ(
        view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
        DV_E_DVASPECT);

    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    view->Release();
    control->Release();
}

// The resources a container and the registration read from the module.
TEST_F(ControlObject, ModuleResources) {
    HMODULE module = ocx_.Handle();
    const std::pair<UINT, const char*> strings[] = {
        {1, "Tolvane Control"}, {2, "Tolvane Property Page"}, {200, "General"}};
    for (const auto& s : strings) {
        wchar_t text[128] = {};
        ASSERT_GT(LoadStringW(module, s.first, text, 128), 0) << "string " << s.first;
        EXPECT_EQ(Narrow(text), s.second);
    }

    // Toolbox bitmap 1: 16 by 15, 16 colours.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // LR_CREATEDIBSECTION keeps the colour depth of the resource. Without it the bitmap would be
    // converted to the depth of the display, and the check for 4 bits a pixel would depend on the
    // machine.
    ASSERT_NE(bitmap, nullptr);
    BITMAP info = {};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 15);
    EXPECT_EQ(info.bmBitsPixel, 4);
    DeleteObject(bitmap);

    // The type library is resource 1 of type TYPELIB.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);

    // Dialog 200: a child dialog with its font and exactly one static text.
    HRSRC found =
        FindResourceW(module, MAKEINTRESOURCEW(200), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    ASSERT_NE(found, nullptr);
    // The template is read as 16-bit words because its header is followed by parts of variable
    // length. The memory belongs to the module, so there is nothing to free.
    const auto* words = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
    const size_t count = SizeofResource(module, found) / sizeof(WORD);
    ASSERT_GT(count, 40u);
    DLGTEMPLATE dialog;
    // Copied out instead of read through a cast pointer, so the alignment of the resource data
    // does not matter.
    std::memcpy(&dialog, words, sizeof(dialog));
    EXPECT_EQ(dialog.style, 0x40000040u);
    EXPECT_EQ(dialog.cdit, 1);
    EXPECT_EQ(dialog.cx, 250);
    EXPECT_EQ(dialog.cy, 62);
    // The header has 18 bytes, so the variable part begins at word 9.
    size_t at = sizeof(DLGTEMPLATE) / sizeof(WORD);
    // Reads a text that ends with a zero word and moves the position past that word. The limit
    // keeps it inside the resource when the terminator is missing.
    auto text = [&](size_t& pos) {
        std::wstring t;
        while (pos < count && words[pos] != 0) {
            t.push_back(static_cast<wchar_t>(words[pos++]));
        }
        ++pos;
        return t;
    };
    EXPECT_EQ(words[at++], 0); // no menu
    EXPECT_EQ(words[at++], 0); // the dialog class
    EXPECT_EQ(text(at), L"");  // no caption
    EXPECT_EQ(words[at++], 8); // points
    EXPECT_EQ(Narrow(text(at)), "MS Sans Serif");
    // Menu, class and the empty caption take words 9 to 11, the point size word 12, and the 13
    // letters of the font name with their terminator words 13 to 26. That leaves 27, which is
    // rounded up to 28; an even word index is a multiple of 4 bytes.
    at = (at + 1) & ~static_cast<size_t>(1); // items start on a DWORD boundary
    // The item takes 9 words, and the 3 after them are the two words of the class and the first of
    // the text. Starting at 28, the resource must therefore have more than 40 words.
    ASSERT_LT(at + sizeof(DLGITEMTEMPLATE) / sizeof(WORD) + 3, count);
    DLGITEMTEMPLATE item;
    std::memcpy(&item, &words[at], sizeof(item));
    EXPECT_EQ(item.style, 0x50020000u);
    EXPECT_EQ(item.x, 7);
    EXPECT_EQ(item.y, 25);
    EXPECT_EQ(item.cx, 229);
    EXPECT_EQ(item.cy, 16);
    EXPECT_EQ(item.id, 0xFFFF);
    at += sizeof(DLGITEMTEMPLATE) / sizeof(WORD);
    // 0xFFFF announces that the class follows as a number and not as a text.
    EXPECT_EQ(words[at++], 0xFFFF);
    EXPECT_EQ(words[at++], 0x0082); // STATIC
    EXPECT_EQ(Narrow(text(at)),
              "TODO: Place controls to manipulate properties of Tolvane Control on this dialog.");
}

TEST_F(ControlObject, ModuleStaysWhileAnythingOfItLives) {
    EXPECT_EQ(ocx_.CanUnloadNow(), S_OK);
    IDispatch* control = NewControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ocx_.CanUnloadNow(), S_FALSE);
    control->Release();
    EXPECT_EQ(ocx_.CanUnloadNow(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(ocx_.GetClassObject(kControl, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(ocx_.CanUnloadNow(), S_FALSE);
    // The factory is released right after this, so the S_FALSE that follows can only come from the
    // lock.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(ocx_.CanUnloadNow(), S_FALSE);
    ASSERT_EQ(ocx_.GetClassObject(kControl, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // The lock is taken back through another factory object than the one that set it, so the count
    // has to belong to the module and not to the factory.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(ocx_.CanUnloadNow(), S_OK);
}

} // namespace
} // namespace tolvane::test
