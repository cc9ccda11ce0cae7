// Persistence exchange of a control: one routine (the control's DoPropExchange) both loads and
// saves its parameters, against a property bag (named values, as a page's object parameters) or
// a stream (the same values in the same order, without names).
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <string>

namespace framework {

class CPropExchange {
public:
    virtual ~CPropExchange() = default;

    bool IsLoading() const { return loading_; }
    // The version found while loading (or the control's own while saving).
    DWORD GetVersion() const { return version_; }

    // Exchanges "_Version". Loading keeps `version` when none is stored. With `convert`, any
    // stored version is accepted and the rest is read as it is.
    bool ExchangeVersion(DWORD& version, DWORD defaultVersion, bool convert);

    // Each returns false when the value was not exchanged (not supplied, unreadable); the
    // value is then unchanged.
    virtual bool ExchangeLong(const wchar_t* name, int32_t& value) = 0;
    virtual bool ExchangeString(const wchar_t* name, std::u16string& value) = 0;
    // A value added after the first saved format, exchanged last: data saved before it existed
    // ends where it would start, and loads without it (the value unchanged, no failure).
    virtual bool ExchangeAddedLong(const wchar_t* name, int32_t& value) {
        return ExchangeLong(name, value);
    }
    // A value that is read from named parameters and never written anywhere.
    virtual bool LoadOnlyString(const wchar_t* name, std::u16string& value) = 0;

    // The first failure of the underlying storage (S_OK when there was none).
    HRESULT Status() const { return status_; }

protected:
    explicit CPropExchange(bool loading) : loading_(loading) {}
    void Fail(HRESULT hr) {
        if (status_ == S_OK) {
            status_ = hr;
        }
    }

private:
    bool loading_;
    DWORD version_ = 0;
    HRESULT status_ = S_OK;
};

// Against an IPropertyBag. Loading asks the bag for each name and coerces what it gives.
class CPropBagExchange : public CPropExchange {
public:
    CPropBagExchange(IPropertyBag* bag, IErrorLog* log, bool loading);
    bool ExchangeLong(const wchar_t* name, int32_t& value) override;
    bool ExchangeString(const wchar_t* name, std::u16string& value) override;
    bool LoadOnlyString(const wchar_t* name, std::u16string& value) override;

private:
    bool Read(const wchar_t* name, VARTYPE type, VARIANT& value);
    bool Write(const wchar_t* name, VARIANT& value);
    IPropertyBag* bag_;
    IErrorLog* log_;
};

// Against an IStream: 32-bit little-endian integers; a string is its length in UTF-16 units
// followed by the units. With a null stream while saving, only counts the bytes (GetSizeMax).
class CStreamExchange : public CPropExchange {
public:
    CStreamExchange(IStream* stream, bool loading);
    bool ExchangeLong(const wchar_t* name, int32_t& value) override;
    bool ExchangeString(const wchar_t* name, std::u16string& value) override;
    bool ExchangeAddedLong(const wchar_t* name, int32_t& value) override;
    bool LoadOnlyString(const wchar_t* name, std::u16string& value) override;
    ULONGLONG ByteCount() const { return bytes_; }

    static constexpr uint32_t kMaxStringUnits = 1u << 20;

private:
    bool ReadBytes(void* data, ULONG size);
    bool WriteBytes(const void* data, ULONG size);
    IStream* stream_;
    ULONGLONG bytes_ = 0;
};

// The two value kinds a control persists, under the names the page uses.
inline bool PX_Long(CPropExchange* px, const wchar_t* name, int32_t& value) {
    return px->ExchangeLong(name, value);
}
inline bool PX_AddedLong(CPropExchange* px, const wchar_t* name, int32_t& value) {
    return px->ExchangeAddedLong(name, value);
}
inline bool PX_String(CPropExchange* px, const wchar_t* name, std::u16string& value) {
    return px->ExchangeString(name, value);
}

} // namespace framework
