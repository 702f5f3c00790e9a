/*
 * Converts flyout cards and account card profiles to the text they are stored under, and back. The
 * card parser has no table of its own: it walks allFlyoutCards() and compares each toRaw() result,
 * so the list and the switch together decide what can be read back.
 */
#include "accounts/FlyoutCard.h"

namespace quillmere::accounts {

QList<FlyoutCard> allFlyoutCards()
{
    // A card left out here would still have a raw text, but flyoutCardFromRaw() could no longer
    // find it.
    return {FlyoutCard::FiveHourSession, FlyoutCard::WeeklyLimit, FlyoutCard::UsageRate,
            FlyoutCard::WeekVsUsual,     FlyoutCard::Pace,        FlyoutCard::DailyUsage,
            FlyoutCard::TokenUsage,      FlyoutCard::TopSessions};
}

QString toRaw(FlyoutCard card)
{
    switch (card) {
    case FlyoutCard::FiveHourSession:
        return QStringLiteral("fiveHourSession");
    case FlyoutCard::WeeklyLimit:
        return QStringLiteral("weeklyLimit");
    case FlyoutCard::UsageRate:
        return QStringLiteral("usageRate");
    case FlyoutCard::WeekVsUsual:
        return QStringLiteral("weekVsUsual");
    case FlyoutCard::Pace:
        return QStringLiteral("pace");
    case FlyoutCard::DailyUsage:
        return QStringLiteral("dailyUsage");
    case FlyoutCard::TokenUsage:
        return QStringLiteral("tokenUsage");
    case FlyoutCard::TopSessions:
        return QStringLiteral("topSessions");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::optional<FlyoutCard> flyoutCardFromRaw(const QString& raw)
{
    for (const FlyoutCard card : allFlyoutCards()) {
        // The comparison is exact, case included: "pace" gives Pace, "Pace" gives nothing.
        if (toRaw(card) == raw) {
            return card;
        }
    }
    return std::nullopt;
}

QString toRaw(AccountCardProfile profile)
{
    return profile == AccountCardProfile::Primary ? QStringLiteral("primary")
                                                  : QStringLiteral("secondary");
}

std::optional<AccountCardProfile> accountCardProfileFromRaw(const QString& raw)
{
    if (raw == QStringLiteral("primary")) {
        return AccountCardProfile::Primary;
    }
    if (raw == QStringLiteral("secondary")) {
        return AccountCardProfile::Secondary;
    }
    return std::nullopt;
}

} // namespace quillmere::accounts
