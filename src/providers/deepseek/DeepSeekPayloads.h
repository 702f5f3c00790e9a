#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace quillmere::providers::deepseek {

// Readers of DeepSeek's replies: the API balance, and the platform console's user summary and
// month usage. Pure functions of decoded JSON; a reply of another shape gives nothing or a
// DetailFailure, never an error.
struct DeepSeekPayloads {
    struct Balance {
        QString currency; // upper-case, never empty
        double total = 0.0;
        double granted = 0.0;
        double toppedUp = 0.0;

        bool operator==(const Balance&) const = default;
    };

    struct BalancePair {
        bool isAvailable = true;
        Balance balance;

        bool operator==(const BalancePair&) const = default;
    };

    // The dashboard figures of the current calendar month.
    struct Detail {
        qint64 cacheHitTokens = 0;
        qint64 cacheMissTokens = 0;
        qint64 responseTokens = 0;
        qint64 monthRequests = 0;
        qint64 monthTokens = 0;
        qint64 todayTokens = 0;
        std::optional<double> monthCost;
        QString currency = QStringLiteral("CNY");
        std::optional<QString> topModel;

        bool operator==(const Detail&) const = default;
    };

    enum class DetailFailure {
        sessionExpired, // the platform refused the token
        unusable,       // anything else that leaves no figures
    };

    static std::optional<BalancePair> balance(const QJsonObject& reply);
    static std::optional<BalancePair> summaryBalance(const QJsonObject& reply);
    // `today` is the local date as "YYYY-MM-DD".
    static std::variant<Detail, DetailFailure>
    detail(const QJsonObject& amount, const std::optional<QJsonObject>& cost, const QString& today);
    // The failure a platform reply's error code names; nullopt when it names none.
    static std::optional<DetailFailure> failure(const QJsonObject& reply);
    static QString currencySymbol(const QString& currency);
};

} // namespace quillmere::providers::deepseek
