// IDispatch answered from a member table: names to DISPIDs, and Invoke with the arguments
// checked and coerced to the declared types the way a script host expects (a JScript number or
// a string of digits becomes the declared integer; what cannot be coerced is a type mismatch and
// reaches no member).
#pragma once

#include "framework/DispatchMember.h"

namespace framework {

// What a member table's members do; arguments arrive already coerced, in declared order.
class DispatchTarget {
public:
    virtual ~DispatchTarget() = default;
    virtual HRESULT GetProperty(const ValueMember& member, VARIANT& result) = 0;
    virtual HRESULT SetProperty(const ValueMember& member, const VARIANT& value) = 0;
    virtual HRESULT CallMethod(const DispatchMember& member, VARIANT* args, VARIANT& result) = 0;
};

// Member names (methods and script properties; an object parameter has none) match without
// regard to case; names after the first are parameter names of that member and map to their
// positions.
HRESULT TableGetIDsOfNames(const DispatchInterface& itf, LPOLESTR* names, UINT count, DISPID* ids);

HRESULT TableInvoke(const DispatchInterface& itf, DispatchTarget& target, DISPID id, WORD flags,
                    DISPPARAMS* params, VARIANT* result, UINT* argError);

} // namespace framework
