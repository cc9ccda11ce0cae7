/*
 * Answers IDispatch name lookup and Invoke from a member table. TableGetIDsOfNames turns a member
 * name, and the parameter names after it, into ids that a host passes back to TableInvoke.
 * TableInvoke finds the row for the id and hands the request to InvokeProperty or InvokeMethod.
 * These check the flags and argument counts, coerce the arguments to the declared types, and call
 * the DispatchTarget only when all of that has succeeded, so a refused request never reaches a
 * member.
 */
#include "framework/TableDispatch.h"

#include <cwchar>
#include <vector>

namespace framework {

namespace {

// Holds the coerced arguments of one call and clears them afterwards.
class ArgumentList {
public:
    // Each element must be a valid VARIANT from the start: the destructor clears them all,
    // including those not reached when an earlier argument failed to coerce.
    explicit ArgumentList(unsigned count) : args_(count) {
        for (VARIANT& v : args_) {
            VariantInit(&v);
        }
    }
    ~ArgumentList() {
        for (VARIANT& v : args_) {
            VariantClear(&v);
        }
    }
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;
    VARIANT* data() { return args_.empty() ? nullptr : args_.data(); }
    VARIANT& operator[](unsigned i) { return args_[i]; }

private:
    std::vector<VARIANT> args_;
};

bool IsUnsigned(VARTYPE type) {
    return type == VT_UI1 || type == VT_UI2 || type == VT_UI4 || type == VT_UI8 || type == VT_UINT;
}

// A negative value for an unsigned member overflows it. (Wine's conversion from a signed 32-bit
// value to an unsigned one wraps around instead of reporting the overflow.)
bool IsNegative(const VARIANT& value) {
    VARIANT number;
    VariantInit(&number);
    // A shallow copy: the caller still owns any string it points to, so it must not be cleared
    // here.
    VARIANT source = value;
    if (FAILED(VariantChangeType(&number, &source, 0, VT_R8))) {
        return false; // not a number at all: the conversion proper reports that
    }
    return V_R8(&number) <= -0.5; // what rounds to 0 is 0
}

// Coerces one argument (by value or by reference) to `type`.
HRESULT Coerce(VARIANT& out, VARIANT* in, VARTYPE type) {
    VARIANT plain;
    VariantInit(&plain);
    // Follows a VT_BYREF argument to its value, so that the sign check and the conversion both see
    // plain data. The copy is cleared on success and failure alike.
    HRESULT hr = VariantCopyInd(&plain, in);
    if (SUCCEEDED(hr) && IsUnsigned(type) && IsNegative(plain)) {
        hr = DISP_E_OVERFLOW;
    }
    if (SUCCEEDED(hr)) {
        hr = VariantChangeType(&out, &plain, 0, type);
    }
    VariantClear(&plain);
    return hr;
}

// Reports which of the caller's arguments (index into rgvarg) failed.
HRESULT ArgumentFailed(HRESULT hr, UINT index, UINT* argError) {
    if (argError) {
        *argError = index;
    }
    // A conversion that the system cannot make at all is a type mismatch; overflow stays overflow.
    return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
}

HRESULT InvokeProperty(const ValueMember& m, DispatchTarget& target, WORD flags, DISPPARAMS* params,
                       VARIANT* result, UINT* argError) {
    // The put flags are tested first, so a request that also carries DISPATCH_PROPERTYGET is
    // handled as a put. A put by reference is treated like a put by value.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (m.readOnly) {
            return DISP_E_MEMBERNOTFOUND; // as the system's own dispatch answers such a put
        }
        if (params->cArgs != 1) {
            return DISP_E_BADPARAMCOUNT;
        }
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            return DISP_E_PARAMNOTOPTIONAL;
        }
        ArgumentList value(1);
        HRESULT hr = Coerce(value[0], &params->rgvarg[0], m.Type());
        if (FAILED(hr)) {
            return ArgumentFailed(hr, 0, argError);
        }
        return target.SetProperty(m, value[0]);
    }
    // A property is read or written, never called.
    if (!(flags & DISPATCH_PROPERTYGET)) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (params->cArgs != 0) {
        return DISP_E_BADPARAMCOUNT;
    }
    // GetProperty needs somewhere to write even when the caller wants no result; the value is then
    // cleared so that a string in it does not leak.
    VARIANT ignored;
    VariantInit(&ignored);
    VARIANT& out = result ? *result : ignored;
    HRESULT hr = target.GetProperty(m, out);
    if (!result) {
        VariantClear(&ignored);
    }
    return hr;
}

HRESULT InvokeMethod(const DispatchMember& m, DispatchTarget& target, WORD flags,
                     DISPPARAMS* params, VARIANT* result, UINT* argError) {
    // A host that cannot tell a call from a property read may set both flags, so either one is
    // enough.
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (params->cArgs != m.paramCount || params->cNamedArgs > params->cArgs) {
        return DISP_E_BADPARAMCOUNT;
    }
    // Positional arguments come last-first; named ones give their position themselves.
    std::vector<int> source(m.paramCount, -1);
    // Named arguments fill the front of rgvarg and positional ones follow. With three parameters
    // and one named argument, positional is 2: source[0] = 2 and source[1] = 1, and the named
    // argument at rgvarg[0] must supply position 2.
    const UINT positional = params->cArgs - params->cNamedArgs;
    for (UINT i = 0; i < positional; ++i) {
        source[i] = static_cast<int>(params->cArgs - 1 - i);
    }
    for (UINT j = 0; j < params->cNamedArgs; ++j) {
        const DISPID position = params->rgdispidNamedArgs[j];
        // Refuses a position that is out of range or already filled. As cArgs equals paramCount,
        // this also guarantees that no -1 is left in source when the loop below uses it as an
        // index.
        if (position < 0 || static_cast<unsigned>(position) >= m.paramCount ||
            source[position] != -1) {
            if (argError) {
                *argError = j;
            }
            return DISP_E_PARAMNOTFOUND;
        }
        source[position] = static_cast<int>(j);
    }
    ArgumentList args(m.paramCount);
    for (unsigned p = 0; p < m.paramCount; ++p) {
        HRESULT hr = Coerce(args[p], &params->rgvarg[source[p]], m.params[p].type);
        if (FAILED(hr)) {
            // The index reported is the caller's place in rgvarg, not the declared position: the
            // first of three positional arguments is reported as 2.
            return ArgumentFailed(hr, static_cast<UINT>(source[p]), argError);
        }
    }
    VARIANT ignored;
    VariantInit(&ignored);
    VARIANT& out = result ? *result : ignored;
    HRESULT hr = target.CallMethod(m, args.data(), out);
    if (!result) {
        VariantClear(&ignored);
    }
    return hr;
}

} // namespace

HRESULT TableGetIDsOfNames(const DispatchInterface& itf, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids || count == 0) {
        return E_INVALIDARG;
    }
    // A name that finds no match keeps DISPID_UNKNOWN, which the parameter loop below also uses to
    // detect a miss.
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
    }
    if (!names[0]) {
        return DISP_E_UNKNOWNNAME;
    }
    for (unsigned i = 0; i < itf.valueCount; ++i) {
        const ValueMember& v = itf.values[i];
        if (v.IsScripted() && _wcsicmp(v.name, names[0]) == 0) {
            ids[0] = v.id;
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME; // a property has no parameters
        }
    }
    const DispatchMember* member = nullptr;
    for (unsigned i = 0; i < itf.methodCount; ++i) {
        if (_wcsicmp(itf.methods[i].name, names[0]) == 0) {
            member = &itf.methods[i];
            break;
        }
    }
    if (!member) {
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = member->id;
    HRESULT hr = S_OK;
    // An unknown parameter name does not end the loop: the remaining names are still resolved, and
    // the call as a whole returns DISP_E_UNKNOWNNAME.
    for (UINT n = 1; n < count; ++n) {
        for (unsigned p = 0; p < member->paramCount; ++p) {
            if (names[n] && _wcsicmp(member->params[p].name, names[n]) == 0) {
                ids[n] = static_cast<DISPID>(p);
            }
        }
        if (ids[n] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT TableInvoke(const DispatchInterface& itf, DispatchTarget& target, DISPID id, WORD flags,
                    DISPPARAMS* params, VARIANT* result, UINT* argError) {
    const ValueMember* property = itf.FindProperty(id);
    // Properties are looked up first, so a method that shares an id with one is not reached.
    const DispatchMember* method = property ? nullptr : itf.FindMethod(id);
    if (!property && !method) {
        return DISP_E_MEMBERNOTFOUND;
    }
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params) {
        params = &none;
    }
    if (params->cArgs > 0 && !params->rgvarg) {
        return E_INVALIDARG;
    }
    if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) {
        return E_INVALIDARG;
    }
    // Initialized, not cleared: whatever the caller left in result is overwritten without being
    // freed.
    if (result) {
        VariantInit(result);
    }
    if (property) {
        return InvokeProperty(*property, target, flags, params, result, argError);
    }
    return InvokeMethod(*method, target, flags, params, result, argError);
}

} // namespace framework
