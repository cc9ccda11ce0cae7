/*
 * Carries a control's values to and from storage, by name through a property bag or by position
 * through a byte stream. One sequence of Exchange calls serves both directions, so for a stream
 * the order of the calls is the format. The first storage failure stays in Status; from then on
 * the stream side refuses to read or write, while the bag side still tries each further name. A
 * value that cannot be loaded leaves the caller's variable as it was.
 */
#include "framework/PropExchange.h"

#include <oleauto.h>

#include <cstring>

namespace framework {

bool CPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, bool convert) {
    int32_t stored = static_cast<int32_t>(IsLoading() ? defaultVersion : version);
    bool found = PX_Long(this, L"_Version", stored);
    if (IsLoading()) {
        version_ = found ? static_cast<DWORD>(stored) : defaultVersion;
        // While loading, version comes in as the number the caller expects. Without convert, a
        // different one stops here: GetVersion already reports the number settled on, but the
        // caller's variable is not touched.
        if (!convert && version_ != version) {
            return false;
        }
        version = version_;
    } else {
        version_ = version;
    }
    return true;
}

// ---- property bag

CPropBagExchange::CPropBagExchange(IPropertyBag* bag, IErrorLog* log, bool loading)
    : CPropExchange(loading), bag_(bag), log_(log) {}

bool CPropBagExchange::Exchange(const wchar_t* name, const ValueRef& value, unsigned) {
    const VARTYPE type = TypeOf(value);
    VARIANT v;
    VariantInit(&v);
    if (IsLoading()) {
        VARIANT raw;
        VariantInit(&raw);
        // The type set here tells the bag what is wanted. The bag may still answer with another
        // type, such as the text "12" for an integer, so the result is coerced below.
        V_VT(&raw) = type;
        // A bag that has no such value answers with a failure; the value stays as it is.
        if (FAILED(bag_->Read(name, &raw, log_))) {
            VariantClear(&raw);
            return false;
        }
        const HRESULT hr = VariantChangeType(&v, &raw, 0, type);
        VariantClear(&raw);
        if (FAILED(hr)) {
            return false;
        }
        FromVariant(v, value);
        VariantClear(&v);
        return true;
    }
    if (FAILED(ToVariant(value, v))) {
        Fail(E_OUTOFMEMORY);
        return false;
    }
    const HRESULT hr = bag_->Write(name, &v);
    VariantClear(&v);
    if (FAILED(hr)) {
        Fail(hr);
        return false;
    }
    return true;
}

bool CPropBagExchange::LoadOnly(const wchar_t* name, const ValueRef& value) {
    return IsLoading() && Exchange(name, value);
}

// ---- stream

namespace {

uint64_t FromLittleEndian(const unsigned char* b, ULONG size) {
    uint64_t u = 0;
    // Starts at the last byte, the most significant one: 34 12 00 00 gives 0x1234.
    for (ULONG i = size; i-- > 0;) {
        u = u << 8 | b[i];
    }
    return u;
}

void ToLittleEndian(uint64_t u, unsigned char* b, ULONG size) {
    for (ULONG i = 0; i < size; ++i) {
        b[i] = static_cast<unsigned char>(u >> (8 * i));
    }
}

} // namespace

CStreamExchange::CStreamExchange(IStream* stream, bool loading)
    : CPropExchange(loading), stream_(stream) {}

ULONG CStreamExchange::FixedSize(VARTYPE type) {
    switch (type) {
    case VT_I8:
    case VT_UI8:
    case VT_R8:
        return 8;
    case VT_BSTR:
        return 0;
    default:
        // Booleans land here too, since a stream holds them as 32-bit numbers.
        return 4;
    }
}

bool CStreamExchange::ReadBytes(void* data, ULONG size, bool mayEnd) {
    if (Status() != S_OK) {
        return false; // once the stream has run short, nothing after it is trusted
    }
    ULONG got = 0;
    HRESULT hr = stream_->Read(data, size, &got);
    // Only an end before the first byte is excused. Two bytes of a four-byte value fall through to
    // the fault below.
    if (mayEnd && SUCCEEDED(hr) && got == 0) {
        ended_ = true;
        return false;
    }
    // A stream can report success and still deliver fewer bytes than asked, so the count is
    // checked as well as the result.
    if (FAILED(hr) || got != size) {
        Fail(FAILED(hr) ? hr : STG_E_READFAULT);
        return false;
    }
    bytes_ += size;
    return true;
}

bool CStreamExchange::WriteBytes(const void* data, ULONG size) {
    if (Status() != S_OK) {
        return false;
    }
    if (stream_) {
        ULONG put = 0;
        HRESULT hr = stream_->Write(data, size, &put);
        if (FAILED(hr) || put != size) {
            Fail(FAILED(hr) ? hr : STG_E_WRITEFAULT);
            return false;
        }
    }
    // Reached with a null stream too, which is how a counting pass adds up the same size as a real
    // save.
    bytes_ += size;
    return true;
}

bool CStreamExchange::ReadValue(const ValueRef& value, bool mayEnd) {
    const VARTYPE type = TypeOf(value);
    unsigned char b[8];
    // For a string, the first read takes just its four-byte length.
    const ULONG size = type == VT_BSTR ? 4 : FixedSize(type);
    if (!ReadBytes(b, size, mayEnd)) {
        return false;
    }
    const uint64_t u = FromLittleEndian(b, size);
    if (type != VT_BSTR) {
        // The loaded copy is there for its type: it selects the branch below, and its old content
        // is overwritten before Store.
        Value read = Load(value);
        std::visit(
            [u](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, double>) {
                    std::memcpy(&v, &u, sizeof v);
                } else if constexpr (std::is_same_v<T, bool>) {
                    v = u != 0;
                } else if constexpr (std::is_integral_v<T>) {
                    v = static_cast<T>(u);
                }
            },
            read);
        Store(value, read);
        return true;
    }
    const uint32_t count = static_cast<uint32_t>(u);
    // Checked before anything is allocated, so a damaged length cannot ask for gigabytes. The
    // limit is 1048576 units, or 2 MB; a stored -1 reads as 4294967295 and is refused.
    if (count > kMaxStringUnits) { // a negative count too
        Fail(STG_E_READFAULT);
        return false;
    }
    std::string bytes(static_cast<size_t>(count) * 2, '\0');
    // The length has already been read, so an end of the stream here is a fault even when the
    // value was allowed to be absent.
    if (count > 0 && !ReadBytes(&bytes[0], static_cast<ULONG>(bytes.size()))) {
        return false;
    }
    std::u16string text(count, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    Store(value, Value(std::move(text)));
    return true;
}

bool CStreamExchange::WriteValue(const ValueRef& value) {
    unsigned char b[8];
    if (const auto* text = std::get_if<std::u16string*>(&value)) {
        const std::u16string& s = **text;
        if (s.size() > kMaxStringUnits) {
            Fail(E_INVALIDARG);
            return false;
        }
        ToLittleEndian(s.size(), b, 4);
        if (!WriteBytes(b, 4)) {
            return false;
        }
        for (char16_t c : s) {
            ToLittleEndian(c, b, 2);
            if (!WriteBytes(b, 2)) {
                return false;
            }
        }
        return true;
    }
    const uint64_t u = std::visit(
        [](auto* v) -> uint64_t {
            using T = std::remove_pointer_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                uint64_t bits = 0;
                std::memcpy(&bits, v, sizeof bits);
                return bits;
            } else if constexpr (std::is_integral_v<T>) {
                // A negative 32-bit number is sign-extended to 64 bits, but its low four bytes
                // alone are written: -1 becomes FF FF FF FF.
                return static_cast<uint64_t>(*v); // bool: 0 or 1
            } else {
                // Strings returned above; this branch is needed because the visitor must compile
                // for them too.
                return 0;
            }
        },
        value);
    const ULONG size = FixedSize(TypeOf(value));
    ToLittleEndian(u, b, size);
    return WriteBytes(b, size);
}

bool CStreamExchange::Exchange(const wchar_t*, const ValueRef& value, unsigned since) {
    if (!IsLoading()) {
        return WriteValue(value);
    }
    if (ended_) {
        return false; // saved before this value's revision: it keeps its value
    }
    // The first value of a newer revision: the stream may end right here (an older save). Part of
    // a value, or an end inside a revision, is still a fault.
    const bool newer = since > revision_;
    if (!ReadValue(value, newer)) {
        return false;
    }
    // From here on the revision must be complete. Once the first value with since 2 is read, the
    // next one with since 2 no longer counts as newer, and an end of the stream there is a fault.
    if (newer) {
        revision_ = since;
    }
    return true;
}

// Streams hold only what the control saves, in order; a load-only value has no place there.
bool CStreamExchange::LoadOnly(const wchar_t*, const ValueRef&) {
    return false;
}

} // namespace framework
