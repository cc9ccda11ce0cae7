/*
 * Keeps the sinks advised for one event interface and delivers events to them through
 * IDispatch::Invoke. Advise stores a referenced sink under a cookie, Fire calls the stored sinks,
 * and Unadvise or UnadviseAll gives the references back. Releasing or invoking a sink may re-enter
 * this object, so the list is updated or copied first. The enumerator at the end presents a single
 * connection point as a list.
 */
#include "framework/ConnectionPoint.h"

#include <olectl.h>

#include <algorithm>
#include <new>

#include "framework/ComObject.h"
#include "framework/Owners.h"

namespace framework {

// The owner is kept without a reference: the point lives inside the control, and a counted pointer
// back to it would keep the control alive for good.
CConnectionPoint::CConnectionPoint(IConnectionPointContainer* owner, REFIID iid)
    : owner_(owner), iid_(iid) {}

CConnectionPoint::~CConnectionPoint() {
    UnadviseAll();
}

// The list is emptied before the first Release, so a sink that calls Unadvise from there finds no
// connection instead of changing the vector being walked.
void CConnectionPoint::UnadviseAll() {
    std::vector<Connection> connections;
    connections.swap(connections_);
    for (const Connection& c : connections) {
        c.sink->Release();
    }
}

size_t CConnectionPoint::SinkCount() const {
    return connections_.size();
}

void CConnectionPoint::Fire(DISPID id, const VARIANT* args, UINT count) {
    std::vector<IDispatch*> sinks;
    sinks.reserve(connections_.size());
    for (const Connection& c : connections_) {
        // Held as the event interface or as IDispatch: both are dispatch interfaces.
        IDispatch* sink = static_cast<IDispatch*>(c.sink);
        // This reference keeps a sink valid if an earlier handler unadvises it; it still receives
        // the current event.
        sink->AddRef();
        sinks.push_back(sink);
    }
    // DISPPARAMS holds the arguments last first.
    std::vector<VARIANT> reversed(args, args + count);
    // Arguments (a, b) become rgvarg[0] = b, rgvarg[1] = a. The VARIANTs are copied bitwise, so
    // strings and objects in them still belong to the caller.
    std::reverse(reversed.begin(), reversed.end());
    for (IDispatch* sink : sinks) {
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, count, 0};
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                     nullptr);
        sink->Release();
    }
}

STDMETHODIMP CConnectionPoint::QueryInterface(REFIID iid, void** result) {
    if (!result) {
        return E_POINTER;
    }
    // The control's other interfaces are not reachable from here, although the reference count is
    // shared with it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
        *result = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CConnectionPoint::AddRef() {
    return owner_->AddRef();
}

STDMETHODIMP_(ULONG) CConnectionPoint::Release() {
    return owner_->Release();
}

STDMETHODIMP CConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) {
        return E_POINTER;
    }
    *iid = iid_;
    return S_OK;
}

STDMETHODIMP CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** result) {
    if (!result) {
        return E_POINTER;
    }
    *result = owner_;
    owner_->AddRef();
    return S_OK;
}

// The reference gained by QueryInterface becomes the connection's own. Cookies count up from 1,
// and a failed call leaves 0 in the caller's cookie and uses up no number.
STDMETHODIMP CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) {
        return E_POINTER;
    }
    *cookie = 0;
    if (!sink) {
        return E_POINTER;
    }
    IUnknown* held = nullptr;
    // A sink of the event interface, or at least an IDispatch (script hosts advise that way).
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&held)))) {
        return CONNECT_E_CANNOTCONNECT;
    }
    try {
        connections_.push_back(Connection{nextCookie_, held});
    } catch (const std::bad_alloc&) {
        held->Release();
        return E_OUTOFMEMORY;
    }
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP CConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->cookie == cookie) {
            IUnknown* sink = it->sink;
            // Erased before the release, because the sink's Release may re-enter and invalidate
            // the iterator.
            connections_.erase(it);
            sink->Release();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP CConnectionPoint::EnumConnections(IEnumConnections** result) {
    if (result) {
        *result = nullptr;
    }
    return E_NOTIMPL; // containers advise and unadvise by cookie; none asks for the list
}

namespace {

class ConnectionPointEnumerator final : public ComObject<IEnumConnectionPoints> {
public:
    ConnectionPointEnumerator(IConnectionPoint* point, ULONG position)
        : ComObject(kInterfaces), position_(position) {
        point_.Share(point);
    }

    STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
        if (!points || (count > 1 && !fetched)) {
            return E_POINTER;
        }
        // From the start, Next(3) stores one point, reports 1 and returns S_FALSE; Next(1) returns
        // S_OK, and a second Next(1) returns S_FALSE with 0.
        ULONG n = 0;
        if (count > 0 && position_ == 0) {
            points[0] = point_.Copy();
            position_ = 1;
            n = 1;
        }
        if (fetched) {
            *fetched = n;
        }
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // With position 0, Skip(1) moves to the end and returns S_OK, while Skip(2) also stops at
        // 1 but returns S_FALSE.
        const ULONG left = 1 - position_;
        position_ = count >= left ? 1 : position_ + count;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumConnectionPoints** result) override {
        if (!result) {
            return E_POINTER;
        }
        *result = new (std::nothrow) ConnectionPointEnumerator(point_.get(), position_);
        return *result ? S_OK : E_OUTOFMEMORY;
    }

private:
    static const InterfaceEntry kInterfaces[];

    ComPtr<IConnectionPoint> point_;
    ULONG position_;
};

const InterfaceEntry ConnectionPointEnumerator::kInterfaces[] = {
    {&IID_IUnknown, As<IEnumConnectionPoints>},
    {&IID_IEnumConnectionPoints, As<IEnumConnectionPoints>},
    {nullptr, nullptr},
};

} // namespace

// The new enumerator's first reference passes to the caller.
HRESULT CreateConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** result) {
    if (!result) {
        return E_POINTER;
    }
    *result = new (std::nothrow) ConnectionPointEnumerator(point, 0);
    return *result ? S_OK : E_OUTOFMEMORY;
}

} // namespace framework
