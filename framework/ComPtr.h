// Owns one COM interface pointer: released when the owner goes.
#pragma once

#include <unknwn.h>

namespace framework {

template <class T> class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {} // takes over a reference
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }

    void Reset(T* p = nullptr) {
        if (p_) {
            p_->Release();
        }
        p_ = p;
    }
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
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

} // namespace framework
