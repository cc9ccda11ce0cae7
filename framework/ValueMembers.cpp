/*
 * Applies a member table's value rows to a control's record. Script puts and loaded values both
 * end in the PutValue that takes a Value, so the clamp sees each before it is stored.
 */
#include "framework/ValueMembers.h"

namespace framework {

HRESULT GetValue(const ValueMember& member, void* record, VARIANT& result) {
    return ToVariant(member.field.at(record), result);
}

bool PutValue(const ValueMember& member, void* record, Value candidate) {
    // The clamp may alter the candidate in place; the record is not touched until it accepts.
    if (member.clamp && !member.clamp(candidate)) {
        return false;
    }
    Store(member.field.at(record), candidate);
    return true;
}

bool PutValue(const ValueMember& member, void* record, const VARIANT& value) {
    const ValueRef field = member.field.at(record);
    // Loading the current value gives the variant the member's type, which FromVariant then
    // overwrites.
    Value candidate = Load(field);
    FromVariant(value, RefTo(candidate));
    return PutValue(member, record, std::move(candidate));
}

void ExchangeValues(CPropExchange* px, const DispatchInterface& itf, void* record) {
    for (unsigned i = 0; i < itf.valueCount; ++i) {
        const ValueMember& m = itf.values[i];
        if (m.persist == Persist::None) {
            continue;
        }
        const ValueRef field = m.field.at(record);
        if (!px->IsLoading()) {
            if (m.persist == Persist::Saved) {
                px->Exchange(m.name, field);
            }
            continue;
        }
        // Loading goes into a copy, so a failed exchange or a refusing clamp leaves the field as
        // it was.
        Value candidate = Load(field);
        const bool loaded = m.persist == Persist::Saved
                                ? px->Exchange(m.name, RefTo(candidate), m.since)
                                : px->LoadOnly(m.name, RefTo(candidate));
        if (loaded) {
            PutValue(m, record, std::move(candidate));
        }
    }
}

} // namespace framework
