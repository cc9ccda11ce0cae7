// Scoped owners, one per kind of handle the code holds outside GDI (GDI objects and DCs are owned
// by CGdiObject and CDC, a selection by ScopedSelect). Each frees its handle when it goes, or
// earlier by Reset; Release hands the handle out again. None can be copied; all can be moved.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace framework {

// Owns one COM interface pointer: released when the owner goes.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {} // takes over a reference
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != std::addressof(other)) {
            Reset(other.Detach());
        }
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset(T* p = nullptr) {
        T* old = p_;
        p_ = p;
        // Cleared first: the last Release may call back into whoever holds this owner.
        if (old) {
            old->Release();
        }
    }
    // Holds p with a reference of its own (the caller keeps its own).
    void Share(T* p) {
        if (p) {
            p->AddRef();
        }
        Reset(p);
    }
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Hands out a new reference, as an out-parameter expects.
    T* Copy() const {
        if (p_) {
            p_->AddRef();
        }
        return p_;
    }
    // For out-parameters: the old pointer is released first.
    T** operator&() {
        Reset();
        return &p_;
    }
    void** Out() { return reinterpret_cast<void**>(&*this); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Owns one kernel handle (event, thread, file). Null and INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    void Reset(HANDLE h = nullptr) {
        if (Valid()) {
            ::CloseHandle(h_);
        }
        h_ = h;
    }
    HANDLE Release() { return std::exchange(h_, nullptr); }
    HANDLE get() const { return h_; }
    bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return Valid(); }

private:
    HANDLE h_ = nullptr;
};

// Owns one open registry key.
class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    ~RegKey() { Reset(); }

    void Reset() {
        if (key_) {
            ::RegCloseKey(key_);
            key_ = nullptr;
        }
    }
    // For the out-parameter of RegOpenKeyExW and RegCreateKeyExW: the old key is closed first.
    HKEY* Out() {
        Reset();
        return &key_;
    }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

// Owns one VARIANT: VariantInit at construction, VariantClear at the end.
class Variant {
public:
    Variant() { ::VariantInit(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { ::VariantClear(&v_); }

    // Clears the value held and hands out the VARIANT to be filled.
    VARIANT* Out() {
        ::VariantClear(&v_);
        return &v_;
    }
    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }
    VARTYPE Type() const { return V_VT(&v_); }

private:
    VARIANT v_;
};

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(BSTR s) : s_(s) {} // takes it over
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : s_(other.Release()) {}
    ~Bstr() { Reset(); }

    // A copy of text; empty (null) when out of memory.
    static Bstr FromText(const wchar_t* text, size_t length) {
        return Bstr(::SysAllocStringLen(text, static_cast<UINT>(length)));
    }
    void Reset(BSTR s = nullptr) {
        ::SysFreeString(s_);
        s_ = s;
    }
    BSTR Release() { return std::exchange(s_, nullptr); }
    BSTR* Out() {
        Reset();
        return &s_;
    }
    BSTR get() const { return s_; }
    UINT Length() const { return ::SysStringLen(s_); }
    explicit operator bool() const { return s_ != nullptr; }

private:
    BSTR s_ = nullptr;
};

// A copy of text in task memory, as OLE hands strings out (the receiver frees it with
// CoTaskMemFree). Null when out of memory.
inline LPOLESTR CoTaskCopy(const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    if (copy) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

} // namespace framework
