// Persistence exchange of a control: one routine (the control's DoPropExchange) both loads and
// saves its parameters, against a property bag (named values, as a page's object parameters) or
// a stream (the same values in the same order, without names).
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <string>

#include "framework/ValueField.h"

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

    // Exchanges one value of any of the value types. `since` is the revision of the saved stream
    // that added it (1: the first layout); values come in the order of their revisions. Returns
    // false when the value was not exchanged (not supplied, unreadable, or absent from a stream
    // saved before its revision); the value is then unchanged.
    virtual bool Exchange(const wchar_t* name, const ValueRef& value, unsigned since = 1) = 0;
    // A value that is read from named parameters and never written anywhere.
    virtual bool LoadOnly(const wchar_t* name, const ValueRef& value) = 0;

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

// Against an IPropertyBag. Loading asks the bag for each name and coerces what it gives to the
// value's type; saving writes each value as a VARIANT of its type.
class CPropBagExchange : public CPropExchange {
public:
    CPropBagExchange(IPropertyBag* bag, IErrorLog* log, bool loading);
    bool Exchange(const wchar_t* name, const ValueRef& value, unsigned since = 1) override;
    bool LoadOnly(const wchar_t* name, const ValueRef& value) override;

private:
    IPropertyBag* bag_;
    IErrorLog* log_;
};

// Against an IStream, little-endian: 32-bit integers in 4 bytes, 64-bit integers and doubles
// (their IEEE bits) in 8, a boolean as a 32-bit 0 or 1, a string as its length in UTF-16 units
// (4 bytes) followed by the units. With a null stream while saving, only counts the bytes
// (GetSizeMax).
class CStreamExchange : public CPropExchange {
public:
    CStreamExchange(IStream* stream, bool loading);
    bool Exchange(const wchar_t* name, const ValueRef& value, unsigned since = 1) override;
    bool LoadOnly(const wchar_t* name, const ValueRef& value) override;
    ULONGLONG ByteCount() const { return bytes_; }

    // The bytes a value of `type` takes in a stream; 0 for a string, whose length varies.
    static ULONG FixedSize(VARTYPE type);

    static constexpr uint32_t kMaxStringUnits = 1u << 20;

private:
    // Reads all of `size` bytes. With `mayEnd`, a stream that ends before the first byte is
    // not a fault: the result is false and ended_ is set.
    bool ReadBytes(void* data, ULONG size, bool mayEnd = false);
    bool WriteBytes(const void* data, ULONG size);
    bool ReadValue(const ValueRef& value, bool mayEnd);
    bool WriteValue(const ValueRef& value);
    IStream* stream_;
    ULONGLONG bytes_ = 0;
    unsigned revision_ = 1; // the newest revision whose values were found
    bool ended_ = false;    // the stream ended where a newer revision would start
};

// The 32-bit values of the control base, under the names the page uses.
inline bool PX_Long(CPropExchange* px, const wchar_t* name, int32_t& value) {
    return px->Exchange(name, ValueRef(&value));
}

} // namespace framework
