// The typed values of a control: a reference to one value of the control's record (a property or
// an object parameter), which the dispatch, a property bag and a stream move, and the one place
// each value type maps to its automation type.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <variant>

namespace framework {

// The value types a control's property or parameter may have.
using Value = std::variant<int32_t, uint32_t, int64_t, uint64_t, double, bool, std::u16string>;
// A reference to a value of one of those types, held elsewhere (a field of the record).
using ValueRef =
    std::variant<int32_t*, uint32_t*, int64_t*, uint64_t*, double*, bool*, std::u16string*>;

template <typename T> struct AutomationType;
template <> struct AutomationType<int32_t> { static constexpr VARTYPE kType = VT_I4; };
template <> struct AutomationType<uint32_t> { static constexpr VARTYPE kType = VT_UI4; };
template <> struct AutomationType<int64_t> { static constexpr VARTYPE kType = VT_I8; };
template <> struct AutomationType<uint64_t> { static constexpr VARTYPE kType = VT_UI8; };
template <> struct AutomationType<double> { static constexpr VARTYPE kType = VT_R8; };
template <> struct AutomationType<bool> { static constexpr VARTYPE kType = VT_BOOL; };
template <> struct AutomationType<std::u16string> { static constexpr VARTYPE kType = VT_BSTR; };

VARTYPE TypeOf(const ValueRef& value);
ValueRef RefTo(Value& value);
// A copy of what `value` refers to.
Value Load(const ValueRef& value);
// Stores `from` where `to` refers; both of one type.
void Store(const ValueRef& to, const Value& from);

// A VARIANT of the value's own type (a string as a new BSTR): S_OK or E_OUTOFMEMORY, and then
// `out` is VT_EMPTY. `out` is overwritten, not cleared.
HRESULT ToVariant(const ValueRef& value, VARIANT& out);
// From a VARIANT already of the value's type (coerced by the caller).
void FromVariant(const VARIANT& in, const ValueRef& value);

// Where a value lives in the control's record: its type and a function that finds it there.
// Made by Field<&Record::member>() for a field; any function of that shape serves as an
// accessor (a field of a nested record, say).
struct ValueField {
    VARTYPE type;
    ValueRef (*at)(void* record);
};

template <typename M> struct MemberOf;
template <typename R, typename T> struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

template <auto Member> ValueRef FieldAt(void* record) {
    using Record = typename MemberOf<decltype(Member)>::Record;
    return &(static_cast<Record*>(record)->*Member);
}

template <auto Member> constexpr ValueField Field() {
    return {AutomationType<typename MemberOf<decltype(Member)>::Type>::kType, &FieldAt<Member>};
}

// A clamp sees a value about to be stored (from a script or a load) and may change it; false
// refuses it, and the stored value stays as it was.
using ValueClamp = bool (*)(Value& candidate);

template <typename F> struct ClampArgument;
template <typename T> struct ClampArgument<bool (*)(T&)> { using Type = T; };

// A clamp written for the value's own type: bool F(double& rate), say.
template <auto F> bool ClampAs(Value& candidate) {
    using T = typename ClampArgument<decltype(F)>::Type;
    return F(std::get<T>(candidate));
}

} // namespace framework
