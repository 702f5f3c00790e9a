#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::accounts {

// The popover cards a user can hide per card profile; stored by raw value (the case name).
enum class FlyoutCard {
    FiveHourSession,
    WeeklyLimit,
    UsageRate,
    WeekVsUsual,
    Pace,
    DailyUsage,
    TokenUsage,
    TopSessions,
};

// Which set of hidden cards applies: the tool's primary account or any other account.
enum class AccountCardProfile { Primary, Secondary };

inline size_t qHash(FlyoutCard card, size_t seed = 0)
{
    return ::qHash(static_cast<int>(card), seed);
}

// Every card, in declaration order.
QList<FlyoutCard> allFlyoutCards();
QString toRaw(FlyoutCard card);
std::optional<FlyoutCard> flyoutCardFromRaw(const QString& raw);
QString toRaw(AccountCardProfile profile);
std::optional<AccountCardProfile> accountCardProfileFromRaw(const QString& raw);

} // namespace quillmere::accounts
