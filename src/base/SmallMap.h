#pragma once

#include <QList>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::base {

// A map of a few entries read like a QHash: a list sorted by key, so lookups search it and
// iteration goes in key order. Qt's hash takes room for 48 entries at its first insert, where
// maps kept by the thousand hold one entry or two.
template <typename Key, typename T>
class SmallMap {
    struct Entry {
        Key key;
        T value;

        bool operator==(const Entry&) const = default;
    };

public:
    using key_type = Key;
    using mapped_type = T;

    template <bool IsConst>
    class Iterator {
    public:
        using EntryType = std::conditional_t<IsConst, const Entry, Entry>;
        using ValueType = std::conditional_t<IsConst, const T, T>;
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = T;
        using pointer = ValueType*;
        using reference = ValueType&;

        Iterator() = default;
        explicit Iterator(EntryType* entry)
            : m_entry(entry)
        {
        }
        // A const iterator from a mutable one.
        template <bool WasConst, typename = std::enable_if_t<IsConst && !WasConst>>
        Iterator(const Iterator<WasConst>& other)
            : m_entry(other.entry())
        {
        }
        const Key& key() const { return m_entry->key; }
        ValueType& value() const { return m_entry->value; }
        ValueType& operator*() const { return m_entry->value; }
        ValueType* operator->() const { return &m_entry->value; }
        Iterator& operator++()
        {
            ++m_entry;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_entry;
            return before;
        }
        bool operator==(const Iterator&) const = default;
        EntryType* entry() const { return m_entry; }

    private:
        EntryType* m_entry = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return m_entries.empty(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    iterator begin() { return iterator(m_entries.data()); }
    iterator end() { return iterator(m_entries.data() + m_entries.size()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const { return const_iterator(m_entries.data()); }
    const_iterator cend() const { return const_iterator(m_entries.data() + m_entries.size()); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }

    const_iterator constFind(const Key& key) const
    {
        const auto found = lowerBound(key);
        return found != m_entries.end() && found->key == key ? const_iterator(&*found) : cend();
    }
    const_iterator find(const Key& key) const { return constFind(key); }
    iterator find(const Key& key)
    {
        const auto found = lowerBound(key);
        return found != m_entries.end() && found->key == key ? iterator(&*found) : end();
    }
    bool contains(const Key& key) const { return constFind(key) != cend(); }
    // The value of `key`, or T() when missing.
    T value(const Key& key, const T& fallback = T()) const
    {
        const const_iterator found = constFind(key);
        return found != cend() ? found.value() : fallback;
    }
    QList<Key> keys() const
    {
        QList<Key> keys;
        keys.reserve(size());
        for (const Entry& entry : m_entries) {
            keys.append(entry.key);
        }
        return keys;
    }

    // The value of `key`, made T() when missing.
    T& operator[](const Key& key) { return emplace(key).value(); }
    // Sets the value of `key`.
    iterator insert(const Key& key, const T& value)
    {
        const iterator at = emplace(key);
        at.value() = value;
        return at;
    }
    qsizetype remove(const Key& key)
    {
        const auto found = lowerBound(key);
        if (found == m_entries.end() || found->key != key) {
            return 0;
        }
        m_entries.erase(found);
        return 1;
    }
    // Drops the entries `predicate` (given a const iterator) holds true for; returns how many.
    template <typename Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        const auto kept = std::remove_if(m_entries.begin(), m_entries.end(), [&](Entry& entry) {
            return predicate(const_iterator(&entry));
        });
        const auto removed = static_cast<qsizetype>(m_entries.end() - kept);
        m_entries.erase(kept, m_entries.end());
        return removed;
    }

    // Sorted lists of the same entries are equal item by item.
    bool operator==(const SmallMap&) const = default;

private:
    typename std::vector<Entry>::iterator lowerBound(const Key& key)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const Entry& entry, const Key& at) { return entry.key < at; });
    }
    typename std::vector<Entry>::const_iterator lowerBound(const Key& key) const
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const Entry& entry, const Key& at) { return entry.key < at; });
    }
    iterator emplace(const Key& key)
    {
        auto found = lowerBound(key);
        if (found == m_entries.end() || found->key != key) {
            // Grown one at a time: most maps keep one entry or two.
            if (m_entries.size() == m_entries.capacity()) {
                m_entries.reserve(m_entries.size() + 1);
                found = lowerBound(key);
            }
            found = m_entries.insert(found, Entry{key, T()});
        }
        return iterator(&*found);
    }

    std::vector<Entry> m_entries; // by key
};

} // namespace quillmere::base
