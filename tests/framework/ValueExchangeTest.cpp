// The value rows of a member table against real storage: every value type through a stream (its
// bytes) and a property bag (its VARIANT types, a page's text coerced), the revisions of a saved
// stream, clamps on a script's put and on a load, and a script's get and put through the table
// dispatch.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>
#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "framework/DispatchMember.h"
#include "framework/PropExchange.h"
#include "framework/TableDispatch.h"
#include "framework/ValueMembers.h"

namespace framework {
namespace {

// Sends one record through a stream, a property bag and script calls, all driven by the same table
// of rows, and compares what arrives. ExchangeValues walks the table for both exchange classes,
// and the bool given to their constructors chooses saving (false) or loading (true). TableInvoke
// reaches the same rows through RecordTarget. The row order is the byte order of a saved stream,
// so moving a row changes the format. The defaults matter: Sample differs from each of them, so a
// value that was not loaded shows.
struct Record {
    int32_t Long = 0;
    uint32_t Count = 0;
    int64_t Offset = 0;
    uint64_t Stamp = 0;
    double Rate = 1.0;
    bool Flag = false;
    std::u16string Text;
};

// A rate as a page may set it: beyond 16 held to 16, zero and NaN refused.
bool ClampRate(double& rate) {
    // NaN needs its own test: it compares false with both 0 and 16 and would otherwise pass. False
    // tells the caller to store nothing.
    if (std::isnan(rate) || rate == 0) {
        return false;
    }
    // Only the upper end is held: 40 becomes 16, while -0.25 and -4 pass unchanged.
    if (rate > 16) {
        rate = 16;
    }
    return true;
}

enum { kRateNotice = 1 };

// Revision 1 holds Long, Text and Count; revision 2 adds Stamp; revision 3 adds Rate and Flag.
const ValueMember kValues[] = {
    {1, L"Long", Field<&Record::Long>(), Persist::Saved, 1},
    {kNotScripted, L"Text", Field<&Record::Text>(), Persist::Saved, 1},
    {3, L"Count", Field<&Record::Count>(), Persist::Saved, 1},
    {4, L"Offset", Field<&Record::Offset>()},
    {kNotScripted, L"Stamp", Field<&Record::Stamp>(), Persist::Saved, 2},
    {6, L"Rate", Field<&Record::Rate>(), Persist::Saved, 3, &ClampAs<&ClampRate>, kRateNotice},
    {7, L"Flag", Field<&Record::Flag>(), Persist::Saved, 3},
};

const IID kNoIid = {};
// The row count is taken from the array, so a new row joins the tests of the full table by itself.
const DispatchInterface kItf = {&kNoIid, L"_DTest", L"test", L"method ",
                                nullptr, 0,         kValues, sizeof kValues / sizeof kValues[0]};

// The same table as a control of revision 1 had it.
const DispatchInterface kFirstRevision = {&kNoIid, L"_DTest", L"test", L"method ",
                                          nullptr, 0,         kValues, 3};

Record Sample() {
    Record r;
    // The extremes of both 32-bit types show a wrong sign or width.
    r.Long = std::numeric_limits<int32_t>::min();
    r.Count = std::numeric_limits<uint32_t>::max();
    r.Offset = -5;
    // All eight bytes differ, so a swapped or lost byte is seen.
    r.Stamp = 0x0123456789ABCDEFull;
    r.Rate = -0.25;
    r.Flag = true;
    // The last character lies outside the basic plane and takes two UTF-16 units, which makes the
    // text 9 units long.
    r.Text = u"cam\u00e9ra \U0001F4F7";
    return r;
}

// A stream in memory with what was written to it.
class MemoryStream {
public:
    // TRUE ties the memory block to the stream: the last Release frees it.
    MemoryStream() { EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream_), S_OK); }
    explicit MemoryStream(const std::string& bytes) : MemoryStream() {
        ULONG put = 0;
        EXPECT_EQ(stream_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &put), S_OK);
        // The write left the position at the end, where a load would find nothing.
        Rewind();
    }
    ~MemoryStream() { stream_->Release(); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    IStream* get() const { return stream_; }
    void Rewind() {
        LARGE_INTEGER zero = {};
        stream_->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    std::string Bytes() const {
        HGLOBAL memory = nullptr;
        // The block still belongs to the stream, so it is only locked here and not freed.
        GetHGlobalFromStream(stream_, &memory);
        STATSTG stat = {};
        stream_->Stat(&stat, STATFLAG_NONAME);
        const auto* p = static_cast<const char*>(GlobalLock(memory));
        // The length comes from Stat because the memory block may be larger than what was written.
        // The copy is made before the unlock ends the pointer's use.
        std::string bytes(p, static_cast<size_t>(stat.cbSize.QuadPart));
        GlobalUnlock(memory);
        return bytes;
    }

private:
    IStream* stream_ = nullptr;
};

// The record is taken by value because ExchangeValues wants a pointer it may write through, even
// when saving.
std::string SaveToStream(const DispatchInterface& itf, Record record) {
    MemoryStream stream;
    CStreamExchange px(stream.get(), false);
    ExchangeValues(&px, itf, &record);
    EXPECT_EQ(px.Status(), S_OK);
    return stream.Bytes();
}

// The status is returned and not checked here, as some callers pass cut streams that must fail.
// The record keeps what was read before the failure.
HRESULT LoadFromStream(const DispatchInterface& itf, const std::string& bytes, Record& record) {
    MemoryStream stream(bytes);
    CStreamExchange px(stream.get(), true);
    ExchangeValues(&px, itf, &record);
    return px.Status();
}

// Lowest byte first: 0x80000000 in 4 bytes gives 00 00 00 80.
std::string LittleEndian(uint64_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

TEST(ValueExchange, StreamHoldsEachTypeInItsOwnBytes) {
    const Record r = Sample();
    uint64_t rateBits = 0;
    // Copies the double's bits as they are; a conversion to an integer would change the value.
    std::memcpy(&rateBits, &r.Rate, sizeof rateBits);
    std::string text;
    for (char16_t c : r.Text) {
        text += LittleEndian(c, 2);
    }
    // The text's length counts UTF-16 units, not bytes: 9, followed by 18 bytes. With 4 for Long,
    // 22 for Text, 4 for Count, 8 for Stamp, 8 for Rate and 4 for Flag, the stream is 50 bytes.
    // Offset is not saved and has no place in it.
    const std::string expected = LittleEndian(0x80000000u, 4) +                  // Long
                                 LittleEndian(r.Text.size(), 4) + text +         // Text
                                 LittleEndian(0xFFFFFFFFu, 4) +                  // Count
                                 LittleEndian(r.Stamp, 8) +                      // Stamp
                                 LittleEndian(rateBits, 8) + LittleEndian(1, 4); // Rate, Flag
    EXPECT_EQ(SaveToStream(kItf, r), expected);

    // Counting only (GetSizeMax) gives the same length.
    Record copy = r;
    CStreamExchange count(nullptr, false);
    ExchangeValues(&count, kItf, &copy);
    EXPECT_EQ(count.ByteCount(), expected.size());

    Record loaded;
    // The load reads the bytes built by hand, not those just saved, so an error made alike in
    // saving and loading cannot hide.
    ASSERT_EQ(LoadFromStream(kItf, expected, loaded), S_OK);
    EXPECT_EQ(loaded.Long, r.Long);
    EXPECT_EQ(loaded.Text, r.Text);
    EXPECT_EQ(loaded.Count, r.Count);
    EXPECT_EQ(loaded.Offset, 0) << "a value that is not persisted was loaded";
    EXPECT_EQ(loaded.Stamp, r.Stamp);
    EXPECT_EQ(loaded.Rate, r.Rate);
    EXPECT_TRUE(loaded.Flag);
}

TEST(ValueExchange, OlderStreamsLoadWithoutTheNewerRevisionsValues) {
    const Record r = Sample();
    const std::string full = SaveToStream(kItf, r);
    // The older table is the first three rows of kValues, so Long, Text and Count must stay in
    // front.
    const std::string first = SaveToStream(kFirstRevision, r);
    const size_t second = first.size() + 8; // and Stamp
    ASSERT_EQ(full.size(), second + 8 + 4); // and Rate and Flag
    struct Case {
        const char* behaviour;
        size_t length;
        bool loads;
        bool stampLoaded;
        bool rateLoaded;
    };
    // The lengths are 30, 38, 50, 33, 46 and 28 bytes. A stream may end only where a revision
    // ends. At 33 it stops inside Stamp, which keeps its default; at 46 Stamp and Rate are in but
    // Flag is missing, so the load fails although both values were stored.
    const Case cases[] = {
        {"a stream of the first revision", first.size(), true, false, false},
        {"a stream of the second revision", second, true, true, false},
        {"the whole stream", full.size(), true, true, true},
        {"a stream cut inside a value of a newer revision", first.size() + 3, false, false, false},
        {"a stream cut between two values of one revision", second + 8, false, true, true},
        {"a stream cut inside the first revision", first.size() - 2, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // A fresh record for each case, so nothing loaded earlier can pass for a value of this
        // one.
        Record loaded;
        const HRESULT hr = LoadFromStream(kItf, full.substr(0, c.length), loaded);
        EXPECT_EQ(SUCCEEDED(hr), c.loads);
        EXPECT_EQ(loaded.Stamp, c.stampLoaded ? r.Stamp : 0u);
        EXPECT_EQ(loaded.Rate, c.rateLoaded ? r.Rate : 1.0);
        EXPECT_EQ(loaded.Flag, c.length == full.size()) << "a value past the end was invented";
    }
}

// A property bag in memory: a page's parameters as text, and what a save writes, as written.
class MemoryBag : public IPropertyBag {
public:
    explicit MemoryBag(std::map<std::wstring, std::wstring> text = {}) : text_(std::move(text)) {}
    ~MemoryBag() {
        // The written variants are this bag's own copies, and clearing them frees their strings.
        for (auto& w : written_) {
            VariantClear(&w.second);
        }
    }
    MemoryBag(const MemoryBag&) = delete;
    MemoryBag& operator=(const MemoryBag&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
            *result = this;
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    // The bag lives on the test's stack, so the counts are fixed and Release never deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        auto it = text_.find(name);
        if (it == text_.end()) {
            return E_INVALIDARG;
        }
        // Whatever type the caller asked for is dropped and text is given back, as from a page;
        // the conversion is left to the exchange. The caller owns the new string.
        VariantClear(value);
        V_VT(value) = VT_BSTR;
        V_BSTR(value) = SysAllocString(it->second.c_str());
        return S_OK;
    }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
        VARIANT copy;
        VariantInit(&copy);
        // A deep copy, because the saver may clear its own variant after the call.
        VariantCopy(&copy, value);
        written_[name] = copy;
        return S_OK;
    }
    // Null means the name was never saved. The pointer belongs to the bag and must not be cleared
    // by the caller.
    const VARIANT* Written(const wchar_t* name) const {
        auto it = written_.find(name);
        return it == written_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::wstring, std::wstring> text_;
    std::map<std::wstring, VARIANT> written_;
};

TEST(ValueExchange, BagHoldsEachValueAsAVariantOfItsType) {
    Record r = Sample();
    MemoryBag bag;
    CPropBagExchange save(&bag, nullptr, false);
    ExchangeValues(&save, kItf, &r);
    ASSERT_EQ(save.Status(), S_OK);
    struct Saved {
        const wchar_t* name;
        VARTYPE type;
    };
    const Saved saved[] = {{L"Long", VT_I4},   {L"Text", VT_BSTR}, {L"Count", VT_UI4},
                           {L"Stamp", VT_UI8}, {L"Rate", VT_R8},   {L"Flag", VT_BOOL}};
    for (const Saved& s : saved) {
        const VARIANT* v = bag.Written(s.name);
        ASSERT_NE(v, nullptr) << "not saved: " << s.name;
        EXPECT_EQ(V_VT(v), s.type) << s.name;
    }
    // The Offset row is not marked as saved, so a save must not write it.
    EXPECT_EQ(bag.Written(L"Offset"), nullptr);
    EXPECT_EQ(V_UI8(bag.Written(L"Stamp")), r.Stamp);
    EXPECT_EQ(V_R8(bag.Written(L"Rate")), r.Rate);
    EXPECT_EQ(V_BOOL(bag.Written(L"Flag")), VARIANT_TRUE);

    // A page's text, coerced to each type; what cannot be coerced leaves the value as it was;
    // a loaded value goes through its clamp.
    MemoryBag page({{L"Long", L"-7"},
                    {L"Count", L"4000000000"},
                    {L"Stamp", L"18446744073709551615"},
                    {L"Rate", L"40"},
                    {L"Flag", L"yes please"},
                    {L"Text", L"rec"}});
    Record loaded;
    CPropBagExchange load(&page, nullptr, true);
    ExchangeValues(&load, kItf, &loaded);
    EXPECT_EQ(loaded.Long, -7);
    // Above the largest signed 32-bit number, so the text must be converted as unsigned. The stamp
    // below is the largest 64-bit value, which a detour through a double would not keep.
    EXPECT_EQ(loaded.Count, 4000000000u);
    EXPECT_EQ(loaded.Stamp, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(loaded.Rate, 16.0) << "the clamp did not hold a loaded value";
    // The text is no boolean, so Flag stays at its default.
    EXPECT_FALSE(loaded.Flag);
    EXPECT_EQ(loaded.Text, u"rec");

    MemoryBag refused(std::map<std::wstring, std::wstring>{{L"Rate", L"0"}});
    CPropBagExchange loadRefused(&refused, nullptr, true);
    // The same record is loaded again, so the 16 from the first page must survive; the default of
    // 1 would show a reset.
    ExchangeValues(&loadRefused, kItf, &loaded);
    EXPECT_EQ(loaded.Rate, 16.0) << "a refused value was stored";
}

// The table dispatch over the record, as a control answers it.
class RecordTarget : public DispatchTarget {
public:
    HRESULT GetProperty(const ValueMember& member, VARIANT& result) override {
        return GetValue(member, &record, result);
    }
    HRESULT SetProperty(const ValueMember& member, const VARIANT& value) override {
        // Only a put that PutValue reports as stored is announced. A refused one still returns
        // S_OK, so the script sees no error.
        if (PutValue(member, &record, value)) {
            notices.push_back(member.notice);
        }
        return S_OK;
    }
    HRESULT CallMethod(const DispatchMember&, VARIANT*, VARIANT&) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    Record record;
    std::vector<int> notices;
};

// A property put passes its value as an argument named DISPID_PROPERTYPUT, hence one argument and
// one name. The variant is copied only shallowly, so the caller still clears any string in it.
HRESULT Put(RecordTarget& target, DISPID id, VARIANT value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &named, 1, 1};
    return TableInvoke(kItf, target, id, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr);
}

TEST(ValueExchange, ScriptsGetAndPutEveryTypeThroughTheTable) {
    RecordTarget target;
    VARIANT v;
    VariantInit(&v);
    // A script may pass text for a number; it must arrive as 2.5.
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(L"2.5");
    EXPECT_EQ(Put(target, 6, v), S_OK);
    VariantClear(&v);
    EXPECT_EQ(target.record.Rate, 2.5);
    EXPECT_EQ(target.notices, std::vector<int>{kRateNotice});

    struct RateCase {
        const char* behaviour;
        double value;
        double rate; // what is stored
    };
    // The cases run in order on one record: the two refused values expect the 16 that the first
    // case left behind.
    const RateCase puts[] = {
        {"beyond the clamp", 99.0, 16.0},
        {"zero is refused", 0.0, 16.0},
        {"NaN is refused", std::numeric_limits<double>::quiet_NaN(), 16.0},
        {"backward", -4.0, -4.0},
    };
    for (const RateCase& p : puts) {
        VARIANT number;
        VariantInit(&number);
        V_VT(&number) = VT_R8;
        V_R8(&number) = p.value;
        EXPECT_EQ(Put(target, 6, number), S_OK) << p.behaviour;
        EXPECT_EQ(target.record.Rate, p.rate) << p.behaviour;
    }
    // Three stored puts: 2.5, 99 held to 16, and -4.
    EXPECT_EQ(target.notices.size(), 3u) << "a refused value was announced";

    VARIANT flag;
    VariantInit(&flag);
    V_VT(&flag) = VT_I4;
    // Any nonzero number counts as true, not just 1.
    V_I4(&flag) = -1;
    EXPECT_EQ(Put(target, 7, flag), S_OK);
    EXPECT_TRUE(target.record.Flag);
    V_VT(&flag) = VT_R8;
    // Too large for 32 bits yet exact in a double, so a path through a 32-bit integer would show.
    V_R8(&flag) = -12345678901.0;
    EXPECT_EQ(Put(target, 4, flag), S_OK);
    EXPECT_EQ(target.record.Offset, -12345678901ll);

    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    ASSERT_EQ(TableInvoke(kItf, target, 6, DISPATCH_PROPERTYGET, &none, &result, nullptr), S_OK);
    EXPECT_EQ(V_VT(&result), VT_R8);
    // The last accepted put, read back in the field's own type.
    EXPECT_EQ(V_R8(&result), -4.0);
    ASSERT_EQ(TableInvoke(kItf, target, 7, DISPATCH_PROPERTYGET, &none, &result, nullptr), S_OK);
    EXPECT_EQ(V_VT(&result), VT_BOOL);
    EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);

    // An object parameter is no script property: neither by name nor by its row's DISPID.
    LPOLESTR name = const_cast<LPOLESTR>(L"Text");
    DISPID id = 0;
    // The row exists in the table with this name, but its kNotScripted mark keeps it from lookup.
    EXPECT_EQ(TableGetIDsOfNames(kItf, &name, 1, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(
        TableInvoke(kItf, target, kNotScripted, DISPATCH_PROPERTYGET, &none, &result, nullptr),
        DISP_E_MEMBERNOTFOUND);
    // The row is spelled Rate; names are matched without regard to case.
    name = const_cast<LPOLESTR>(L"rate");
    EXPECT_EQ(TableGetIDsOfNames(kItf, &name, 1, &id), S_OK);
    EXPECT_EQ(id, 6);
}

} // namespace
} // namespace framework
