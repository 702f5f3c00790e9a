#pragma once

#include <type_traits>

namespace quillmere::base {

// Stores `value` into `member` and returns true only when it differs: a setter emits its change
// signal on true. Work due on every assignment belongs before the call.
template <typename T>
bool assignIfChanged(T& member, const std::type_identity_t<T>& value)
{
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

} // namespace quillmere::base
