#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::zai {

// Reads Z.ai's quota envelope into at most one session limit (a window under a day), at most
// one weekly limit and one web-search limit per time-based entry. Pure; never fails.
struct ZaiQuotas {
    enum class Window { session, weekly, webSearches };

    struct Limit {
        Window window = Window::session;
        double usedPercent = 0.0; // 0...100
        std::optional<double> used;
        std::optional<double> limit;
        std::optional<base::Instant> resetAt;
        bool isCredits = false;
        std::optional<double> windowSeconds;

        bool operator==(const Limit&) const = default;
    };

    static QString toRaw(Window window);
    // `now` decides whether an entry of unknown unit resets within a day.
    static QList<Limit> limits(const QJsonObject& reply, base::Instant now);
};

} // namespace quillmere::providers::zai
