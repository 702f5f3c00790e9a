/*
 * Assembles a pool account from what another computer published: account rows, dashboard extras,
 * sparkline and daily values. The limits are rebuilt first because the pool member, the weekly
 * check and the rate label all read them. Each optional source that is absent leaves its part
 * empty or at its default, so a result can be partly filled.
 */
#include "model/RemotePoolAccount.h"

#include "forecast/UsageVsUsual.h"
#include "model/OtherMacReadings.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "sync/RemoteConversions.h"
#include "widgets/contract/WidgetCardExtras.h"

namespace quillmere::app {

using providers::claude::ClaudeLimitResetGroup;
using providers::claude::ClaudePoolAccount;

namespace {

// The saved resets of the account's "limitReset" card: its groups, else those of its rows.
QList<ClaudeLimitResetGroup> resetGroups(const std::optional<widgets::WidgetCardExtras>& extras)
{
    if (!extras || !extras->infoCards) {
        return {};
    }
    // The first "limitReset" card decides. If its groups cannot be converted the result is an
    // empty list, and later cards are not tried.
    for (const widgets::WidgetInfoCard& card : *extras->infoCards) {
        if (card.id == u"limitReset") {
            return sync::remoteResetGroups(card).value_or(QList<ClaudeLimitResetGroup>());
        }
    }
    return {};
}

} // namespace

ClaudePoolAccount
makeRemotePoolAccount(const sync::OtherMacAccounts::Account& account, const QString& name,
                      const std::optional<widgets::WidgetDashboard>& dashboard,
                      const std::optional<QList<widgets::SparklinePoint>>& sparkline,
                      const std::optional<QMap<QString, double>>& days, base::Instant now)
{
    const std::optional<widgets::WidgetCardExtras> extras =
        dashboard ? dashboard->extras : std::nullopt;
    ClaudePoolAccount pooled;
    pooled.limits = usageLimitsFromRows(account, extras, now);
    const bool stale = !account.isFresh(now);
    // The plan's id is preferred and the plain plan value is used only when there is none.
    // Staleness is handed over here and also blocks the breakdown below.
    pooled.member =
        providers::claude::poolMember(name, account.planID ? account.planID : account.plan,
                                      account.planTier, pooled.limits, stale, now);
    pooled.resetGroups = resetGroups(extras);
    // The breakdown is filled only if this window exists and its reset time can be read; otherwise
    // the list stays empty.
    const std::optional<providers::claude::UsageWindow> weekly = pooled.limits.weeklyWindow();
    // An old reading's shares describe a week that may be over.
    if (!stale && weekly && weekly->parsedResetsAtDate() && extras && extras->breakdown) {
        for (const widgets::WidgetBreakdownRow& row : *extras->breakdown) {
            pooled.breakdown.append({row.name, row.share, row.limitShare});
        }
    }
    for (const widgets::SparklinePoint& point :
         sparkline.value_or(QList<widgets::SparklinePoint>())) {
        pooled.rate.append({point.t, point.v});
    }
    // With extras present their label alone decides, even if it is missing or differs from the
    // limits. Only without extras is the answer taken from whether the session mirrors the week.
    pooled.rateIsWeekly =
        extras ? extras->usageRateLabel == u"Weekly" : pooled.limits.sessionMatchesWeekly();
    if (extras) {
        pooled.usual = sync::usageVsUsualFromRemote(*extras, true);
    }
    pooled.days = days.value_or(QMap<QString, double>());
    return pooled;
}

} // namespace quillmere::app
