#pragma once

// Stores `value` and emits `changed` only when it differs from the stored
// one: observers of the state hear of real changes alone.
template <class Owner, class T, class Signal>
bool assignIfChanged(Owner* owner, T& field, const T& value, Signal changed)
{
    if (field == value)
        return false;
    field = value;
    emit(owner->*changed)();
    return true;
}
