#pragma once

#include "accounts/FlyoutCard.h"
#include "base/Instant.h"
#include "insights/SessionUsage.h"
#include "ui/kit/UsageCard.h"
#include "widgets/publisher/AutomationInput.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {
class ClaudeUsageDisplayable;
struct ParseResult;
class UsageWindow;
} // namespace quillmere::providers::claude

namespace quillmere::ui {

// One card of a Claude account's stack. `id` is stored in the user's card layout, so the ids
// never change.
struct ClaudeCard {
    QString id;
    QString title;
    QString icon; // symbol name
    // The preference key of the card's own header switch.
    std::optional<QString> ownSwitchKey;
    bool hasDetailsSwitch = false;
    // Set when the user hid the card for this account's profile.
    std::optional<QString> hiddenBy;
    // The card this one takes the place of when the stack merges them.
    std::optional<QString> mergeCardID;

    bool operator==(const ClaudeCard&) const = default;
};

// The stored choices the cards read.
struct ClaudeCardSettings {
    bool showsDecimals = true;         // "QM.claude.popoverDecimals"
    bool showForecast = true;          // "QM.showForecast"
    bool showRemaining = false;        // "QM.showRemainingPercentage"
    QSet<accounts::FlyoutCard> hidden; // the account profile's hidden cards
    QSet<QString> excludedModels;      // the models the user excluded for Claude
    qint64 hermesClaudeTokens = 0;     // Hermes Agent's tokens on Claude models this month

    // "QM.showForecast" on and the pace card not hidden for the profile.
    bool showsPace() const;
};

inline const QString kHiddenOnThisAccount =
    QStringLiteral("Hidden on this account in Multi-Account");
// Green: the accent of every Claude card.
QColor claudeAccent();

// The account's cards in their standard order, each only when it has something to show.
// `automation` is the account's automation input, when it has one; `scopedTokens` its token
// data counted for the token scope in force (null: the account's own).
QList<ClaudeCard>
claudeCards(const providers::claude::ClaudeUsageDisplayable& account,
            const ClaudeCardSettings& settings, base::Instant now,
            const std::optional<automation::AutomationInput>& automation = std::nullopt,
            const providers::claude::ParseResult* scopedTokens = nullptr);

// The window label of the pace chart: "Weekly" when the session is read through the weekly
// window, else none.
std::optional<QString>
claudePaceWindowLabel(const providers::claude::ClaudeUsageDisplayable& account);

// What the bar of a limit card (the ids "fiveHourSession", "weeklyLimit", "spendLimit",
// "weeklySonnet", "weeklyFable" and "weeklyOpus") shows; nullopt for other ids or when the
// account no longer has the card's window.
std::optional<kit::UsageCardContent>
claudeLimitCardContent(const providers::claude::ClaudeUsageDisplayable& account,
                       const QString& cardID, const ClaudeCardSettings& settings,
                       base::Instant now);

// Seven-day elapsed share of a window: 0 without a reset ahead.
double weeklyElapsedShare(const providers::claude::UsageWindow& window, base::Instant now);

} // namespace quillmere::ui
