#pragma once

#include "providers/claude/pool/UsagePoolSummary.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::accounts {
class AccountPreferences;
}

namespace quillmere::ui::settings {

// What the Usage Pool pane makes of the offered subscriptions and the stored choice: the pool
// selection, its members, and the texts of the pane. Plain values; any thread.
struct UsagePoolChoice {
    QList<providers::claude::UsagePoolAccountInput> offered; // in offer order
    QSet<QString> selection;                                 // offered ids in the pool
    QList<providers::claude::UsagePoolAccountInput> members; // offered ones selected, in order

    // Until the user chooses, every offered subscription is in; afterwards only the stored ones
    // that are still offered.
    static UsagePoolChoice from(const QList<providers::claude::UsagePoolAccountInput>& offered,
                                const accounts::AccountPreferences& preferences);

    // The offered ids in offer order.
    QSet<QString> offeredIDs() const;

    // A percentage as the pane writes it: the nearest whole number, halves away from zero.
    static qint64 wholePercent(double percent);
    // The subscription's window with the highest use (clamped to 0...100), the earlier of equal
    // ones; none without windows.
    static std::optional<providers::claude::UsagePoolWindowInput>
    shownWindow(const providers::claude::UsagePoolAccountInput& input);
    // "Sign-in needed", "Waiting for data", or "42% · Weekly".
    static QString statusText(const providers::claude::UsagePoolAccountInput& input);
    // Orange rather than secondary: not connected, or nothing to show.
    static bool statusWarns(const providers::claude::UsagePoolAccountInput& input);
    // "Add Codex Work to Usage Pool", "Remove Claude Main from Usage Pool".
    static QString accessibleLabel(const providers::claude::UsagePoolAccountInput& input,
                                   bool selected);
};

} // namespace quillmere::ui::settings
