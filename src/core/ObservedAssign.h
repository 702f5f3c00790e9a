#pragma once

#include <QObject>

#include <utility>

namespace quillmere::core {

// The setter of a view model's observed property: stores `value` in `field` and, only when it
// differed, emits `owner`'s `signal` and then its changed(). Main thread.
template <typename Owner, typename T>
void assignObserved(Owner& owner, T& field, T value, void (Owner::*signal)())
{
    if (field == value) {
        return;
    }
    field = std::move(value);
    Q_EMIT(owner.*signal)();
    Q_EMIT owner.changed();
}

} // namespace quillmere::core
