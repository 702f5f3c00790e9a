#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace quillmere::base {

// A std::optional<T> without the flag's word: `Traits` names a value that stands for none
// (none(), isNone()) and turns a given value that would read as none into an equal one that does
// not (present()). Values are read, never changed in place, so one cannot turn into none.
template <typename T, typename Traits>
class CompactOptional {
public:
    CompactOptional()
        : m_value(Traits::none())
    {
    }
    CompactOptional(std::nullopt_t)
        : CompactOptional()
    {
    }
    CompactOptional(T value)
        : m_value(Traits::present(std::move(value)))
    {
    }
    CompactOptional(const std::optional<T>& value)
        : m_value(value ? Traits::present(*value) : Traits::none())
    {
    }

    bool has_value() const { return !Traits::isNone(m_value); }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }
    T value_or(T fallback) const { return has_value() ? m_value : fallback; }
    operator std::optional<T>() const
    {
        return has_value() ? std::optional<T>(m_value) : std::nullopt;
    }

    bool operator==(const CompactOptional& other) const
    {
        return has_value() == other.has_value() && (!has_value() || m_value == other.m_value);
    }
    bool operator==(std::nullopt_t) const { return !has_value(); }
    bool operator==(const T& other) const { return has_value() && m_value == other; }
    bool operator==(const std::optional<T>& other) const
    {
        return has_value() == other.has_value() && (!has_value() || m_value == *other);
    }

private:
    T m_value;
};

// No instant is not a number: parsed times and cached ones never are, and one given reads as none.
struct InstantNoneTraits {
    static Instant none() { return Instant{std::numeric_limits<double>::quiet_NaN()}; }
    static bool isNone(const Instant& value) { return std::isnan(value.secondsSince1970); }
    static Instant present(Instant value) { return value; }
};
using OptionalInstant = CompactOptional<Instant, InstantNoneTraits>;

// No bytes read as a null array; a null array given stands as an empty one.
struct BytesNoneTraits {
    static QByteArray none() { return QByteArray(); }
    static bool isNone(const QByteArray& value) { return value.isNull(); }
    static QByteArray present(QByteArray value)
    {
        return value.isNull() ? QByteArray("", 0) : std::move(value);
    }
};
using OptionalBytes = CompactOptional<QByteArray, BytesNoneTraits>;

// No text reads as a null string; a null string given stands as an empty one, which equals it.
struct TextNoneTraits {
    static QString none() { return QString(); }
    static bool isNone(const QString& value) { return value.isNull(); }
    static QString present(QString value)
    {
        return value.isNull() ? QString(QLatin1StringView("")) : std::move(value);
    }
};
using OptionalText = CompactOptional<QString, TextNoneTraits>;

} // namespace quillmere::base
