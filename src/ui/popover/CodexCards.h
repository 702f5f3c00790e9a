#pragma once

#include "accounts/FlyoutCard.h"
#include "base/Instant.h"
#include "insights/SessionUsage.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/TokenDetail.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {
struct CodexRateLimits;
struct CodexSessionData;
} // namespace quillmere::providers::codex

namespace quillmere::ui::popover {

class CodexViewAccount;

// One card of a Codex account's stack. `id` is stored in the user's card layout, so the ids
// never change. A plain value.
struct CodexCard {
    QString id;
    QString title;
    QString icon;                  // symbol name
    bool hasOwnSwitch = false;     // the banked-resets switch
    bool hasDetailsSwitch = false; // the token details switch
    // Set when the user hid the card for this account's profile.
    std::optional<QString> hiddenBy;
    // The card this one takes the place of when the stack merges them.
    std::optional<QString> mergeCardID;

    bool operator==(const CodexCard&) const = default;
};

// The stored choices and shared figures the Codex cards read.
struct CodexCardSettings {
    bool showForecast = true;          // "QM.showForecast"
    QSet<accounts::FlyoutCard> hidden; // the account profile's hidden cards
    QSet<QString> excludedModels;      // the models the user excluded for Codex
    qint64 hermesCodexTokens = 0;      // Hermes Agent's tokens on Codex models this month

    // "QM.showForecast" on and the pace readings not hidden for the profile.
    bool showsPace() const;
};

// The Codex accent of every card, button and symbol of the Codex views.
QColor codexGreen();

// The five-hour card exists: its reset lies ahead, or it has none and shows use.
bool codexFiveHourShown(const providers::codex::CodexRateLimits& limits, base::Instant now);
// The same rule on the long window.
bool codexWeeklyShown(const providers::codex::CodexRateLimits& limits, base::Instant now);
// Tokens or cost today or this month, or a known main model.
bool codexTokenUsageShown(const providers::codex::CodexSessionData& data);
// Whether the account has anything for the card stack; without it the status rows stand in.
bool codexHasCardContent(const CodexViewAccount& account, base::Instant now);

// The account's cards in their standard order, each only when it has something to show.
QList<CodexCard> codexCards(const CodexViewAccount& account, const CodexCardSettings& settings,
                            base::Instant now);

// What a window card ("fiveHourSession", "weeklyLimit", "creditLimit", "modelLimit.<name>")
// shows; nullopt for other ids or when the account no longer has the card's window.
std::optional<kit::UsageCardContent> codexWindowCardContent(const CodexViewAccount& account,
                                                            const QString& cardID,
                                                            const CodexCardSettings& settings,
                                                            base::Instant now);

// The token card's figures, without the excluded models.
TokenDetail codexTokenDetail(const providers::codex::CodexSessionData& data,
                             const QSet<QString>& excludedModels);

// The recent and kept sessions, each without the excluded models; emptied sessions dropped.
struct CodexTopSessions {
    QList<insights::SessionUsage> sessions;
    QList<insights::SessionUsage> allTimeSessions;

    bool isEmpty() const { return sessions.isEmpty() && allTimeSessions.isEmpty(); }
};
CodexTopSessions codexTopSessions(const providers::codex::CodexSessionData& data,
                                  const QSet<QString>& excludedModels);

} // namespace quillmere::ui::popover
