// The connection point of a control's event interface, held inside the control: sinks are
// accepted and kept for as long as they are advised, and each event is invoked on every one of
// them. Its references count on the control.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

namespace framework {

class CConnectionPoint : public IConnectionPoint {
public:
    CConnectionPoint(IConnectionPointContainer* owner, REFIID iid);
    ~CConnectionPoint();
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;

    // Releases every sink (the control is going away).
    void UnadviseAll();
    size_t SinkCount() const;

    // Invokes the event on every sink advised when it starts; args are in the event's parameter
    // order. A sink that fails, advises or unadvises meanwhile does not disturb the others.
    void Fire(DISPID id, const VARIANT* args, UINT count);

    STDMETHODIMP QueryInterface(REFIID iid, void** result) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** result) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** result) override;

private:
    struct Connection {
        DWORD cookie;
        IUnknown* sink;
    };
    IConnectionPointContainer* owner_;
    IID iid_;
    std::vector<Connection> connections_;
    DWORD nextCookie_ = 1;
};

// Enumerates one connection point (a control has only its event interface).
HRESULT CreateConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** result);

} // namespace framework
