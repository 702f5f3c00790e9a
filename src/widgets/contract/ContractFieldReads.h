#pragma once

#include "base/Instant.h"

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace quillmere::widgets {

// The field reads that ContractFastReader and ContractTextReader share, by one set of rules over
// what each of them finds and converts. `Derived` gives value(key), the value of the last of
// equal keys or std::nullopt; isAbsent() of it (missing or null); stringFrom(), numberFrom(),
// boolFrom() and dateFrom() of it, each marking the reader failed on anything else; and isText()
// and integerOf() of a present value.
template <typename Derived, typename Value>
class ContractFieldReads {
public:
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    QString requiredString(QLatin1StringView key) { return self().stringFrom(self().value(key)); }
    double requiredNumber(QLatin1StringView key) { return self().numberFrom(self().value(key)); }
    bool requiredBool(QLatin1StringView key) { return self().boolFrom(self().value(key)); }
    base::Instant requiredDate(QLatin1StringView key) { return self().dateFrom(self().value(key)); }
    qint64 requiredInteger(QLatin1StringView key)
    {
        const std::optional<Value> value = self().value(key);
        const std::optional<qint64> integer = value ? Derived::integerOf(*value) : std::nullopt;
        if (!integer) {
            m_ok = false;
            return 0;
        }
        return *integer;
    }
    std::optional<QString> optionalString(QLatin1StringView key)
    {
        return optional(key, &Derived::stringFrom);
    }
    std::optional<double> optionalNumber(QLatin1StringView key)
    {
        return optional(key, &Derived::numberFrom);
    }
    std::optional<bool> optionalBool(QLatin1StringView key)
    {
        return optional(key, &Derived::boolFrom);
    }
    std::optional<base::Instant> optionalDate(QLatin1StringView key)
    {
        return optional(key, &Derived::dateFrom);
    }
    // Checks a text field as requiredString() and optionalString() do, without converting it.
    void checkString(QLatin1StringView key)
    {
        const std::optional<Value> value = self().value(key);
        if (!value || !Derived::isText(*value)) {
            m_ok = false;
        }
    }
    void checkOptionalString(QLatin1StringView key)
    {
        const std::optional<Value> value = self().value(key);
        if (!Derived::isAbsent(value) && !Derived::isText(*value)) {
            m_ok = false;
        }
    }

protected:
    bool m_ok = true;

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    template <typename Field>
    std::optional<Field> optional(QLatin1StringView key,
                                  Field (Derived::*from)(const std::optional<Value>&))
    {
        const std::optional<Value> value = self().value(key);
        if (Derived::isAbsent(value)) {
            return std::nullopt;
        }
        return (self().*from)(value);
    }
};

} // namespace quillmere::widgets
