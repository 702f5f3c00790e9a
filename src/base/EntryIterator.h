#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace quillmere::base {

// An iterator over a flat list of entries read like a QHash's: key() is the entry's `key`,
// value() and * the member `kValue`.
template <typename Entry, typename Value, Value Entry::*kValue, bool IsConst>
class EntryIterator {
public:
    using EntryType = std::conditional_t<IsConst, const Entry, Entry>;
    using ValueType = std::conditional_t<IsConst, const Value, Value>;
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = Value;
    using pointer = ValueType*;
    using reference = ValueType&;

    EntryIterator() = default;
    explicit EntryIterator(EntryType* entry)
        : m_entry(entry)
    {
    }
    // A const iterator from a mutable one.
    template <bool WasConst, typename = std::enable_if_t<IsConst && !WasConst>>
    EntryIterator(const EntryIterator<Entry, Value, kValue, WasConst>& other)
        : m_entry(other.entry())
    {
    }
    const auto& key() const { return m_entry->key; }
    ValueType& value() const { return m_entry->*kValue; }
    ValueType& operator*() const { return m_entry->*kValue; }
    ValueType* operator->() const { return &(m_entry->*kValue); }
    EntryIterator& operator++()
    {
        ++m_entry;
        return *this;
    }
    EntryIterator operator++(int)
    {
        EntryIterator before = *this;
        ++m_entry;
        return before;
    }
    bool operator==(const EntryIterator&) const = default;
    EntryType* entry() const { return m_entry; }

private:
    EntryType* m_entry = nullptr;
};

} // namespace quillmere::base
