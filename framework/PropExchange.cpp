#include "framework/PropExchange.h"

#include <oleauto.h>

namespace framework {

bool CPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, bool convert) {
    int32_t stored = static_cast<int32_t>(IsLoading() ? defaultVersion : version);
    bool found = ExchangeLong(L"_Version", stored);
    if (IsLoading()) {
        version_ = found ? static_cast<DWORD>(stored) : defaultVersion;
        if (!convert && version_ != version) {
            return false;
        }
        version = version_;
    } else {
        version_ = version;
    }
    return true;
}

CPropBagExchange::CPropBagExchange(IPropertyBag* bag, IErrorLog* log, bool loading)
    : CPropExchange(loading), bag_(bag), log_(log) {}

bool CPropBagExchange::Read(const wchar_t* name, VARTYPE type, VARIANT& value) {
    VARIANT raw;
    VariantInit(&raw);
    V_VT(&raw) = type;
    // A bag that has no such value answers with a failure; the value stays as it is.
    if (FAILED(bag_->Read(name, &raw, log_))) {
        VariantClear(&raw);
        return false;
    }
    VariantInit(&value);
    HRESULT hr = VariantChangeType(&value, &raw, 0, type);
    VariantClear(&raw);
    return SUCCEEDED(hr);
}

bool CPropBagExchange::Write(const wchar_t* name, VARIANT& value) {
    HRESULT hr = bag_->Write(name, &value);
    VariantClear(&value);
    if (FAILED(hr)) {
        Fail(hr);
        return false;
    }
    return true;
}

bool CPropBagExchange::ExchangeLong(const wchar_t* name, int32_t& value) {
    VARIANT v;
    if (IsLoading()) {
        if (!Read(name, VT_I4, v)) {
            return false;
        }
        value = V_I4(&v);
        return true;
    }
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return Write(name, v);
}

bool CPropBagExchange::ExchangeString(const wchar_t* name, std::u16string& value) {
    VARIANT v;
    if (IsLoading()) {
        if (!Read(name, VT_BSTR, v)) {
            return false;
        }
        const BSTR text = V_BSTR(&v);
        value.assign(reinterpret_cast<const char16_t*>(text ? text : L""),
                     text ? SysStringLen(text) : 0);
        VariantClear(&v);
        return true;
    }
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(value.data()),
                                   static_cast<UINT>(value.size()));
    if (!V_BSTR(&v)) {
        Fail(E_OUTOFMEMORY);
        return false;
    }
    return Write(name, v);
}

bool CPropBagExchange::LoadOnlyString(const wchar_t* name, std::u16string& value) {
    return IsLoading() && ExchangeString(name, value);
}

CStreamExchange::CStreamExchange(IStream* stream, bool loading)
    : CPropExchange(loading), stream_(stream) {}

bool CStreamExchange::ReadBytes(void* data, ULONG size) {
    if (Status() != S_OK) {
        return false; // once the stream has run short, nothing after it is trusted
    }
    ULONG got = 0;
    HRESULT hr = stream_->Read(data, size, &got);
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
    bytes_ += size;
    return true;
}

bool CStreamExchange::ExchangeLong(const wchar_t*, int32_t& value) {
    unsigned char b[4];
    if (IsLoading()) {
        if (!ReadBytes(b, 4)) {
            return false;
        }
        value = static_cast<int32_t>(
            static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    const uint32_t u = static_cast<uint32_t>(value);
    b[0] = static_cast<unsigned char>(u);
    b[1] = static_cast<unsigned char>(u >> 8);
    b[2] = static_cast<unsigned char>(u >> 16);
    b[3] = static_cast<unsigned char>(u >> 24);
    return WriteBytes(b, 4);
}

bool CStreamExchange::ExchangeAddedLong(const wchar_t* name, int32_t& value) {
    if (!IsLoading() || Status() != S_OK) {
        return ExchangeLong(name, value);
    }
    // Only a stream that ends right here is an older save; a part of a value is still a fault.
    unsigned char b[4];
    ULONG got = 0;
    HRESULT hr = stream_->Read(b, 4, &got);
    if (SUCCEEDED(hr) && got == 0) {
        return false;
    }
    if (FAILED(hr) || got != 4) {
        Fail(FAILED(hr) ? hr : STG_E_READFAULT);
        return false;
    }
    bytes_ += 4;
    value =
        static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool CStreamExchange::ExchangeString(const wchar_t* name, std::u16string& value) {
    if (IsLoading()) {
        int32_t count = 0;
        if (!ExchangeLong(name, count)) {
            return false;
        }
        if (count < 0 || static_cast<uint32_t>(count) > kMaxStringUnits) {
            Fail(STG_E_READFAULT);
            return false;
        }
        std::string bytes(static_cast<size_t>(count) * 2, '\0');
        if (count > 0 && !ReadBytes(&bytes[0], static_cast<ULONG>(bytes.size()))) {
            return false;
        }
        std::u16string text(static_cast<size_t>(count), u'\0');
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        }
        value.swap(text);
        return true;
    }
    if (value.size() > kMaxStringUnits) {
        Fail(E_INVALIDARG);
        return false;
    }
    int32_t count = static_cast<int32_t>(value.size());
    if (!ExchangeLong(name, count)) {
        return false;
    }
    for (char16_t c : value) {
        const unsigned char b[2] = {static_cast<unsigned char>(c),
                                    static_cast<unsigned char>(c >> 8)};
        if (!WriteBytes(b, 2)) {
            return false;
        }
    }
    return true;
}

// Streams hold only what the control saves, in order; a load-only value has no place there.
bool CStreamExchange::LoadOnlyString(const wchar_t*, std::u16string&) {
    return false;
}

} // namespace framework
