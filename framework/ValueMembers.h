// What the rows of a member table's values do with the control's record: a script's get and
// put, and the persistence exchange of every persisted value in table order.
#pragma once

#include "framework/DispatchMember.h"
#include "framework/PropExchange.h"

namespace framework {

// The value as a VARIANT of its own type.
HRESULT GetValue(const ValueMember& member, void* record, VARIANT& result);

// Stores `candidate` (of the member's type) through the member's clamp. Returns false when the
// clamp refused it: the record is unchanged.
bool PutValue(const ValueMember& member, void* record, Value candidate);
// The same from a VARIANT already coerced to the member's type.
bool PutValue(const ValueMember& member, void* record, const VARIANT& value);

// Loads or saves every persisted value of `itf`, in table order (its Saved values against bags
// and streams, its LoadOnly ones from bags); a loaded value goes through its clamp.
void ExchangeValues(CPropExchange* px, const DispatchInterface& itf, void* record);

} // namespace framework
