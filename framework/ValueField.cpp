/*
 * Moves typed values between a control's record, the Value variant and automation VARIANTs. Each
 * function visits the ValueRef, so the pointer type it holds selects the conversion at compile
 * time. ToVariant and FromVariant are opposites, and FromVariant trusts the caller to have coerced
 * the input first, as it reads the matching union member without checking the tag.
 */
#include "framework/ValueField.h"

namespace framework {

namespace {

// Merges several lambdas into one callable, so that std::visit picks the one for the pointer type
// held.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

VARTYPE TypeOf(const ValueRef& value) {
    return std::visit(
        [](auto* p) { return AutomationType<std::remove_pointer_t<decltype(p)>>::kType; }, value);
}

ValueRef RefTo(Value& value) {
    return std::visit([](auto& v) -> ValueRef { return &v; }, value);
}

Value Load(const ValueRef& value) {
    return std::visit([](auto* p) -> Value { return *p; }, value);
}

void Store(const ValueRef& to, const Value& from) {
    // std::get throws std::bad_variant_access when `from` holds a different type from the target.
    std::visit([&from](auto* p) { *p = std::get<std::remove_pointer_t<decltype(p)>>(from); }, to);
}

HRESULT ToVariant(const ValueRef& value, VARIANT& out) {
    VariantInit(&out);
    V_VT(&out) = TypeOf(value);
    return std::visit(
        Overload{
            [&out](int32_t* v) { return V_I4(&out) = *v, S_OK; },
            [&out](uint32_t* v) { return V_UI4(&out) = *v, S_OK; },
            [&out](int64_t* v) { return V_I8(&out) = *v, S_OK; },
            [&out](uint64_t* v) { return V_UI8(&out) = *v, S_OK; },
            [&out](double* v) { return V_R8(&out) = *v, S_OK; },
            [&out](bool* v) { return V_BOOL(&out) = *v ? VARIANT_TRUE : VARIANT_FALSE, S_OK; },
            [&out](std::u16string* v) {
                // The explicit length keeps embedded null characters, which a null-terminated copy
                // would cut off.
                V_BSTR(&out) = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(v->data()),
                                                 static_cast<UINT>(v->size()));
                if (!V_BSTR(&out)) {
                    // Without this the caller would receive a VT_BSTR with a null string along
                    // with the error.
                    V_VT(&out) = VT_EMPTY;
                    return E_OUTOFMEMORY;
                }
                return S_OK;
            },
        },
        value);
}

void FromVariant(const VARIANT& in, const ValueRef& value) {
    std::visit(Overload{
                   [&in](int32_t* v) { *v = V_I4(&in); },
                   [&in](uint32_t* v) { *v = V_UI4(&in); },
                   [&in](int64_t* v) { *v = V_I8(&in); },
                   [&in](uint64_t* v) { *v = V_UI8(&in); },
                   [&in](double* v) { *v = V_R8(&in); },
                   [&in](bool* v) { *v = V_BOOL(&in) != VARIANT_FALSE; },
                   [&in](std::u16string* v) {
                       // A null BSTR is a valid empty string in automation, so it is stored as
                       // one.
                       const BSTR text = V_BSTR(&in);
                       v->assign(reinterpret_cast<const char16_t*>(text ? text : L""),
                                 text ? SysStringLen(text) : 0);
                   },
               },
               value);
}

} // namespace framework
