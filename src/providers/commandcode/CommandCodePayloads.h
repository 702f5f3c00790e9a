/*
 * Declares the data that passes between Command Code's replies and the code that builds usage
 * meters. Raw bodies go into the static parse functions, which return nullopt when the body can't
 * be read and a struct with absent or default fields when it is merely incomplete. The structs
 * hold values and compare field by field, so they can be copied and checked freely. monthlyUsage
 * and planInfo then work on those structs alone, without touching the network.
 */
#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::providers::commandcode {

// Command Code's hosts. Tests point `api` at a loopback server.
struct CommandCodeHosts {
    QString api = QStringLiteral("https://api.commandcode.ai");
    QString web = QStringLiteral("https://commandcode.ai");
    QString webStaging = QStringLiteral("https://staging.commandcode.ai"); // a sign-in origin
    QString webDomain = QStringLiteral("commandcode.ai");                  // shown only
};

// What Quillmere knows of the Command Code API's formats: tolerant readers of the account,
// billing and usage replies, the plan table, the month's credit arithmetic and the address
// builders. Pure.
struct CommandCodePayloads {
    struct OrgLimit {
        QString label;
        double spent = 0.0; // never negative
        // Kept as sent, so it may be zero or negative; buildMeters shows such a limit as fully
        // used.
        double limit = 0.0;
        bool exceeded = false;
        std::optional<QString> resetInterval;
        std::optional<base::Instant> resetAt;

        bool operator==(const OrgLimit&) const = default;
    };

    struct Whoami {
        // When absent, the billing and usage queries are sent without an orgId.
        std::optional<QString> orgID;
        std::optional<QString> orgLogin;
        std::optional<QString> userName;
        QList<OrgLimit> orgLimits;

        bool operator==(const Whoami&) const = default;
        static std::optional<Whoami> parse(const QByteArray& body);
    };

    struct Window {
        double used = 0.0; // never negative
        // Not checked for sign here; percentOf treats a cap of zero or less as 0 percent.
        double cap = 0.0;
        std::optional<base::Instant> resetAt;

        bool operator==(const Window&) const = default;
        static std::optional<Window> parse(const QJsonValue& value);
    };

    struct Credits {
        std::optional<QString> planID;
        // The three balances are what is left, not what was spent, and parse never makes them
        // negative.
        double monthlyRemaining = 0.0;
        double purchasedRemaining = 0.0;
        double freeRemaining = 0.0;
        bool hasCredits = false;
        // Stays false when the reply has no windowLimits object; when it is false, the two windows
        // below are not shown.
        bool windowsEnforced = false;
        std::optional<Window> fiveHour;
        std::optional<Window> weekly;

        bool operator==(const Credits&) const = default;
        static std::optional<Credits> parse(const QByteArray& body);
    };

    struct Subscription {
        std::optional<QString> planID;
        std::optional<QString> status;
        // Kept as text because it is sent back as the "since" value of the usage query;
        // periodSeconds parses it when a length is needed.
        std::optional<QString> periodStartRaw;
        std::optional<base::Instant> periodEnd;

        bool operator==(const Subscription&) const = default;
        static std::optional<Subscription> parse(const QByteArray& body);
    };

    struct PlanInfo {
        QString label;
        double monthlyCredits = 0.0;

        bool operator==(const PlanInfo&) const = default;
    };

    struct MonthlyUsage {
        // Capped at 100, and computed as used / total * 100.
        double percent = 0.0;
        double used = 0.0;
        double total = 0.0;

        bool operator==(const MonthlyUsage&) const = default;
    };

    static std::optional<double> parseTotalCost(const QByteArray& body);

    static QJsonObject unwrapData(const QJsonObject& object);
    // Trimmed text, or a JSON number as text; nullopt for blank strings and other types.
    static std::optional<QString> string(const QJsonValue& value);
    static std::optional<double> number(const QJsonValue& value);
    static std::optional<base::Instant> date(const QJsonValue& value);

    // Matches by longest prefix, ignoring case and reading "_" as "-"; nullopt for an unknown
    // plan.
    static std::optional<PlanInfo> planInfo(const std::optional<QString>& planID);
    static std::optional<MonthlyUsage> monthlyUsage(const Credits& credits,
                                                    const std::optional<Subscription>& subscription,
                                                    std::optional<double> totalCost);

    // Pairs with an absent value are left out; every value is percent-encoded ("+" as "%2B").
    static std::optional<QUrl> apiURL(const CommandCodeHosts& hosts, const QString& path,
                                      const QList<QPair<QString, std::optional<QString>>>& query);
    static std::optional<QUrl> signInURL(const CommandCodeHosts& hosts, int port,
                                         const QString& state);
};

} // namespace quillmere::providers::commandcode
