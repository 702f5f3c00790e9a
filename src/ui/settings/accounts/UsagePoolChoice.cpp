/*
 * Turns the offered subscriptions and the stored preferences into plain values and texts for
 * display. from() settles who is in the pool. statusText() and statusWarns() both rest on
 * shownWindow(), so the warning and the wording agree on whether there is anything to show.
 */
#include "ui/settings/accounts/UsagePoolChoice.h"

#include "accounts/AccountPreferences.h"

#include <algorithm>
#include <cmath>

namespace quillmere::ui::settings {

using providers::claude::UsagePoolAccountInput;
using providers::claude::UsagePoolWindowInput;

UsagePoolChoice UsagePoolChoice::from(const QList<UsagePoolAccountInput>& offered,
                                      const accounts::AccountPreferences& preferences)
{
    UsagePoolChoice choice;
    choice.offered = offered;
    const QSet<QString> stored = preferences.usagePoolMemberIDs();
    // Fills selection and members in one pass, so they stay in step. A stored id that is not
    // offered now is left out of both, but stays in the preferences.
    for (const UsagePoolAccountInput& input : offered) {
        if (!preferences.usagePoolMembershipChosen() || stored.contains(input.id)) {
            choice.selection.insert(input.id);
            choice.members.append(input);
        }
    }
    return choice;
}

QSet<QString> UsagePoolChoice::offeredIDs() const
{
    QSet<QString> ids;
    for (const UsagePoolAccountInput& input : offered) {
        ids.insert(input.id);
    }
    return ids;
}

qint64 UsagePoolChoice::wholePercent(double percent)
{
    return std::llround(percent);
}

std::optional<UsagePoolWindowInput> UsagePoolChoice::shownWindow(const UsagePoolAccountInput& input)
{
    std::optional<UsagePoolWindowInput> shown;
    double highest = 0.0;
    for (const UsagePoolWindowInput& window : input.windows) {
        const double used = std::clamp(window.usedPercent, 0.0, 100.0);
        // The first window is taken even at 0. Use is compared after clamping, so 120 following
        // 100 is a tie and the earlier window stays.
        if (!shown || used > highest) {
            // The copy keeps its raw percentage, so a caller has to clamp it again before writing
            // it out.
            shown = window;
            highest = used;
        }
    }
    return shown;
}

QString UsagePoolChoice::statusText(const UsagePoolAccountInput& input)
{
    if (!input.isConnected) {
        return QStringLiteral("Sign-in needed");
    }
    const std::optional<UsagePoolWindowInput> window = shownWindow(input);
    if (!window) {
        return QStringLiteral("Waiting for data");
    }
    // 42.5 is written as 43%, and 130 as 100%.
    return QString::number(wholePercent(std::clamp(window->usedPercent, 0.0, 100.0))) +
           QStringLiteral("% \u00B7 ") + window->label;
}

bool UsagePoolChoice::statusWarns(const UsagePoolAccountInput& input)
{
    return !input.isConnected || !shownWindow(input);
}

QString UsagePoolChoice::accessibleLabel(const UsagePoolAccountInput& input, bool selected)
{
    return (selected ? QStringLiteral("Remove ") : QStringLiteral("Add ")) + input.providerName +
           QLatin1Char(' ') + input.title +
           (selected ? QStringLiteral(" from") : QStringLiteral(" to")) +
           QStringLiteral(" Usage Pool");
}

} // namespace quillmere::ui::settings
