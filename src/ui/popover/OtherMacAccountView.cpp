/*
 * Shows one account as another computer published it, from a copy held in m_account. rebuild()
 * gathers everything a drawing needs into a PageInputs taken at one instant and replaces the card
 * stack with a new one made from it. It runs on a timer, on changed settings and when the account
 * service reports news; followAccounts() updates the copy first and reloads the daily history if
 * the reading is new. The functions near the end turn one limit row into card content, preferring
 * the published values and working out the pace here only where they are lacking.
 */
#include "ui/popover/OtherMacAccountView.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "model/AppViewModel.h"
#include "model/OtherMacReadings.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "sync/OtherMacAccountsService.h"
#include "sync/RemoteConversions.h"
#include "ui/kit/CardStyle.h"
#include "ui/menubar/ColorFromHex.h"
#include "ui/popover/PopoverCardStack.h"

#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::popover {

namespace {

using providers::claude::UsageLimits;
using providers::claude::UsageWindow;
using sync::OtherMacAccounts;

const QString kSessionRow = QStringLiteral("session");

// The window of a row in the limits rebuilt from the rows: the five kinds, with the scoped
// windows of a newer reply for the session and the week.
std::optional<UsageWindow> windowOfRow(const QString& rowID, const UsageLimits& limits)
{
    // The dedicated field wins when both exist; the scoped window is looked up only when that
    // field is missing. The week below works the same way.
    if (rowID == kSessionRow) {
        return limits.five_hour ? limits.five_hour : limits.scopedWindow(QStringLiteral("session"));
    }
    if (rowID == QLatin1StringView("weekly")) {
        return limits.seven_day ? limits.seven_day
                                : limits.scopedWindow(QStringLiteral("weekly_all"));
    }
    if (rowID == QLatin1StringView("sonnet")) {
        return limits.seven_day_sonnet;
    }
    if (rowID == QLatin1StringView("fable")) {
        return limits.seven_day_fable;
    }
    // A row with another id has no window here. limitCardContent() then skips the pace and
    // forecast it would derive and still shows what the row itself carries.
    return std::nullopt;
}

std::optional<core::MenuBarDangerLevel> rowDangerLevel(const OtherMacAccounts::Limit& row)
{
    if (!row.dangerLevel) {
        return std::nullopt;
    }
    return OtherMacAccounts::dangerLevel(*row.dangerLevel);
}

} // namespace

OtherMacAccountView::OtherMacAccountView(app::AppViewModel& model,
                                         sync::OtherMacAccounts::Account account,
                                         bool standsInForPrimary, base::Clock& clock,
                                         QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_account(std::move(account))
    , m_standsInForPrimary(standsInForPrimary)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("otherMacAccount"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes before rebuild() so that m_daily is already filled when the first cards are made.
    loadDaily();
    rebuild();
    m_tick.setInterval(kTickMilliseconds);
    // Countdowns run down and a reading turns stale merely because time passes, which no signal
    // announces, so the page is redrawn at intervals.
    connect(&m_tick, &QTimer::timeout, this, &OtherMacAccountView::rebuild);
    m_tick.start();
    connect(&m_model.otherMacs(), &sync::OtherMacAccountsService::isActiveChanged, this,
            &OtherMacAccountView::rebuild);
    connect(&m_model.otherMacs(), &sync::OtherMacAccountsService::accountsChanged, this,
            &OtherMacAccountView::followAccounts);
    followChoices();
}

// Called once, from the constructor. A second call would connect everything again and make each
// change rebuild the page twice.
void OtherMacAccountView::followChoices()
{
    // The page's own settings, shared with this computer's Claude page and pacing choices.
    static const QSet<QString> kPageKeys = {
        QStringLiteral("QM.claude.showSonnetWeekly"), QStringLiteral("QM.claude.showWeeklyPace"),
        QStringLiteral("QM.claude.showLimitResets"),  QStringLiteral("QM.showForecast"),
        QStringLiteral("QM.claude.popoverDecimals"),  QStringLiteral("QM.pacing.targetCeiling"),
        QStringLiteral("QM.pacing.workHoursEnabled"),
    };
    connect(&m_model.preferences(), &base::Preferences::changed, this, [this](const QString& key) {
        // The signal carries the key that changed, and keys outside the set are ignored to spare
        // needless rebuilds. A card that comes to depend on another preference needs its key added
        // to the set, or it would change only at the next tick.
        if (kPageKeys.contains(key)) {
            rebuild();
        }
    });
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &OtherMacAccountView::rebuild);
    // The token cards' switch is this computer's own Claude or Codex page's.
    if (auto* claude = m_model.claudeVM()) {
        connect(claude, &providers::claude::ClaudeUsageViewModel::showTokenDetailsChanged, this,
                &OtherMacAccountView::rebuild);
    }
    if (auto* codex = m_model.codexVM()) {
        connect(codex, &providers::codex::CodexUsageViewModel::settingsChanged, this,
                &OtherMacAccountView::rebuild);
    }
}

void OtherMacAccountView::followAccounts()
{
    // An account no longer published keeps its last reading, which turns stale as it ages.
    const std::optional<OtherMacAccounts::Account> latest =
        m_model.otherMacs().account(m_account.id);
    if (!latest) {
        return;
    }
    // Must be compared before the assignment below, after which the two times would be equal and
    // the daily history would never be reloaded.
    const bool newReading = latest->measuredAt != m_account.measuredAt;
    m_account = *latest;
    if (newReading) {
        loadDaily();
    }
    // Runs even when the measuring time is unchanged, because other fields, such as whether the
    // account is connected, may differ.
    rebuild();
}

void OtherMacAccountView::loadDaily()
{
    // Notes which account m_daily belongs to, also when nothing is found below. dailyHistory()
    // checks it before using the entries.
    m_dailyAccountID = m_account.id;
    const std::optional<QList<history::DailyUsageEntry>> entries =
        m_model.otherMacs().dailyEntries(m_account);
    if (!entries) {
        // Clears the entries of the earlier reading, so the page falls back to the published
        // extras instead of showing old days.
        m_daily.reset();
        return;
    }
    m_daily = history::DailyUsageHistory::displayOnly(
        *entries, history::DailyUsageMeasurement::QuotaContribution, m_clock.now());
}

void OtherMacAccountView::rebuild()
{
    // One instant serves all inputs, so staleness, limits and token totals in a single drawing
    // agree with each other.
    const PageInputs inputs = gatherInputs(m_clock.now());
    if (m_stack) {
        // Hidden at once so that the old and new stacks are never seen together, but deleted only
        // from the event loop: the change that led here may have started in a widget inside the
        // old stack, whose code is still running.
        m_stack->hide();
        m_stack->deleteLater();
    }
    // An id this build doesn't know is treated as Claude, since the stack needs some tool to work
    // with.
    const core::ToolID tool =
        core::toolIDFromRaw(m_account.tool.toolID).value_or(core::ToolID::Claude);
    m_stack = new PopoverCardStack(tool, pageCards(inputs), m_model.preferences(), CardStackPlace{},
                                   this);
    layout()->addWidget(m_stack);
}

OtherMacAccountView::PageInputs OtherMacAccountView::gatherInputs(base::Instant now) const
{
    PageInputs inputs;
    inputs.now = now;
    const sync::OtherMacAccountsService& service = m_model.otherMacs();
    sync::OtherMacAccountsService::MirrorReading mirror = service.mirrorReading(m_account);
    inputs.dashboard = std::move(mirror.dashboard);
    inputs.sparkline = std::move(mirror.sparkline);
    // A disconnected account is stale however new its reading. Otherwise age decides, and a
    // reading exactly kFreshSeconds old already counts as stale.
    inputs.isStale = !m_account.isConnected ||
                     now - m_account.measuredAt >= sync::OtherMacAccounts::kFreshSeconds;
    // Uses the extras of the dashboard, so the mirror has to be read first. Without a dashboard
    // the limits come from the account alone.
    inputs.limits = OtherMacAccounts::Account::limits(
        m_account, inputs.dashboard ? inputs.dashboard->extras : std::nullopt, now);
    if (m_account.tool.toolID == QLatin1StringView("claude") && service.isActive() &&
        m_account.accountKey) {
        const QList<providers::claude::ClaudeTokenSync::RemoteDevice> devices =
            providers::claude::ClaudeTokenSyncService::shared().remotesForAccountKey(
                *m_account.accountKey);
        if (!devices.isEmpty()) {
            // Stands in the place of this computer's own usage. Merging nothing gives an empty
            // result, so the combined figures hold only what the remote devices reported.
            const providers::claude::ParseResult empty =
                providers::claude::ParseResult::merging({});
            inputs.tokenData = providers::claude::ClaudeTokenSync::combinedTokenData(
                empty, devices, providers::claude::ClaudeTokenSync::Scope::allMacs(), now,
                base::Calendar());
        }
    }
    return inputs;
}

std::optional<QString> OtherMacAccountView::hiddenNote(accounts::FlyoutCard card) const
{
    // The account follows the primary card choices when it takes the primary's place and the
    // secondary ones otherwise, so the same card can be hidden in one role and shown in the other.
    const accounts::AccountCardProfile profile = m_standsInForPrimary
                                                     ? accounts::AccountCardProfile::Primary
                                                     : accounts::AccountCardProfile::Secondary;
    if (m_model.accountPreferences().hiddenCards(profile).contains(card)) {
        return QStringLiteral("Hidden on this account in Multi-Account");
    }
    return std::nullopt;
}

// Prefers the entries from loadDaily(), provided they belong to this account and contain usage in
// the measurement they are displayed in. Failing that, it converts the days in the published
// extras, and with neither it returns nothing.
std::optional<history::DailyUsageHistory>
OtherMacAccountView::dailyHistory(const std::optional<widgets::WidgetCardExtras>& extras,
                                  base::Instant now) const
{
    if (m_daily && m_dailyAccountID == m_account.id &&
        history::DailyUsageHistory::hasUsage(m_daily->entries, m_daily->displayedMeasurement)) {
        return m_daily;
    }
    if (extras && extras->daily) {
        return sync::remoteDailyHistory(*extras->daily, now);
    }
    return std::nullopt;
}

kit::UsageCardContent OtherMacAccountView::limitCardContent(const OtherMacAccounts::Limit& row,
                                                            const UsageLimits& limits,
                                                            const LimitChoices& choices,
                                                            base::Instant now)
{
    const bool live = !choices.isStale && !row.isReset;
    // Pace is worked out here only for a fresh row that hasn't reset and has no shared limits to
    // go by. For a stale or reset row, the present time against an old percentage would give a
    // misleading pace.
    const bool computeHere = live && choices.noSharedLimits;
    const std::optional<UsageWindow> window = windowOfRow(row.id, limits);
    const bool session = row.id == kSessionRow;
    const double length = session ? UsageWindow::kSessionLength : UsageWindow::kWeekLength;
    kit::UsageCardContent content;
    content.title = row.title;
    content.icon = row.icon;
    content.usedPercent = row.usedPercent;
    std::optional<double> delta;
    content.rateDeltaText = row.rateDeltaText;
    if (computeHere && window) {
        // The difference is taken even when a text was published, but it fills the text only if
        // that is missing.
        delta = session ? window->sessionPaceDelta(now) : window->weeklyPaceDelta(now);
        if (!content.rateDeltaText) {
            content.rateDeltaText = widgets::formatTrendPercent(
                choices.showsDecimals && row.precisePercent.has_value(), *delta);
        }
    }
    if (content.rateDeltaText) {
        content.rateIndicatorColor = rateIndicatorColor(row, delta);
    }
    content.burnRateETA = row.burnRateETA;
    if (!content.burnRateETA && computeHere && window) {
        content.burnRateETA = window->onTrackText(length, now);
    }
    // Unlike the pace text above, the forecast needs no absence of shared limits. It is restricted
    // to the session and weekly rows, so the model-specific weeks get none.
    if (live && choices.drawsForecast && window &&
        (session || row.id == QLatin1StringView("weekly"))) {
        content.pace = session ? window->sessionPace(now) : window->weeklyPace(now);
    }
    if (choices.showsDecimals) {
        content.precisePercent = row.precisePercent;
    }
    // The temporary window exists only to borrow its countdown wording for the row's reset time.
    content.resetText = row.resetAt
                            ? UsageWindow(row.usedPercent, std::nullopt, row.resetAt->toIso8601())
                                  .resetCountdownText(now)
                            : QStringLiteral("Unknown");
    content.accentColor = kit::paceColor(true);
    content.isIdle = row.isReset;
    content.dangerLevel = rowDangerLevel(row);
    content.detailText = row.detailText;
    content.noteText = row.noteText;
    content.elapsedPercent = elapsedPercent(row, now);
    return content;
}

std::optional<QColor> OtherMacAccountView::rateIndicatorColor(const OtherMacAccounts::Limit& row,
                                                              std::optional<double> delta)
{
    static const QHash<QString, QColor> kNamed = {
        {QStringLiteral("green"), QColor::fromRgb(52, 199, 89)},
        {QStringLiteral("orange"), QColor::fromRgb(255, 149, 0)},
        {QStringLiteral("red"), QColor::fromRgb(255, 59, 48)},
        {QStringLiteral("gray"), QColor::fromRgb(142, 142, 147)},
    };
    if (row.rateColor) {
        const auto named = kNamed.constFind(*row.rateColor);
        // A colour name that isn't in the table is not an error; the choice falls through to the
        // rule below.
        if (named != kNamed.cend()) {
            return *named;
        }
    }
    // A published text brings its own overRate flag, and the local difference counts only without
    // one. If neither is there, the row is taken as not over and comes out green.
    const bool over = row.rateDeltaText ? row.overRate : (delta && *delta > 0.0);
    if (!over) {
        return kNamed.value(QStringLiteral("green"));
    }
    // Going over is red for the session and orange for longer windows: a weekly row with a
    // difference of +3 and no published colour or text turns orange.
    return kNamed.value(row.id == kSessionRow ? QStringLiteral("red") : QStringLiteral("orange"));
}

std::optional<double> OtherMacAccountView::elapsedPercent(const OtherMacAccounts::Limit& row,
                                                          base::Instant now)
{
    // Written as a negated comparison so that a NaN duration is turned away as well as zero and
    // negative ones, which would spoil the division below. A reset that has passed gives no share
    // either.
    if (!row.durationSeconds || !(*row.durationSeconds > 0.0) || !row.resetAt ||
        !(*row.resetAt > now)) {
        return std::nullopt;
    }
    // With 4500 of 18000 seconds left, 1 - 0.25 gives 75. If the reset lies further off than the
    // whole duration, say 20000 seconds, the result would be negative and is held at 0.
    return std::clamp((1.0 - (*row.resetAt - now) / *row.durationSeconds) * 100.0, 0.0, 100.0);
}

QColor OtherMacAccountView::pageAccent(const widgets::WidgetToolSnapshot& tool)
{
    // These two tools take the on-pace colour regardless of any brand colour in the snapshot.
    // Others use their own brand colour if it parses, then the accent of the known tool, and
    // finally Claude's.
    if (tool.toolID == QLatin1StringView("claude") || tool.toolID == QLatin1StringView("codex")) {
        return kit::paceColor(true);
    }
    if (const std::optional<QColor> brand = menubar::colorFromHex(tool.brandHex)) {
        return *brand;
    }
    return core::accentColor(core::toolIDFromRaw(tool.toolID).value_or(core::ToolID::Claude));
}

} // namespace quillmere::ui::popover
