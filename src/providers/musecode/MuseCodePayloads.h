#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillmere::providers::musecode {

// The Muse Code usage reply: payment and subscription flags, the plan's name and up to two
// windows. Lenient about numbers and dates, strict about booleans and required fields: a reply
// that breaks a strict rule gives nothing. Pure.
namespace MuseCodePayloads {

struct Window {
    double usedPercent = 0.0;              // never negative
    std::optional<qint64> durationMinutes; // at least 1
    std::optional<base::Instant> resetsAt;

    bool operator==(const Window&) const = default;
};

struct Subscription {
    bool requirePayment = false;
    bool isActive = false;
    std::optional<QString> tierName;
    std::optional<Window> window;
    std::optional<Window> weekly;

    bool operator==(const Subscription&) const = default;
};

std::optional<Subscription> subscription(const QByteArray& body);
// Seconds or milliseconds since 1970 (as number or text) or ISO 8601 text, within 2020-2100.
std::optional<base::Instant> date(const QJsonValue& value);

} // namespace MuseCodePayloads

} // namespace quillmere::providers::musecode
