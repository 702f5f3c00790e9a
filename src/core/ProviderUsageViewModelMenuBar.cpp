// What a generic tool answers to the menu bar and the rest of the program.
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/SyncedSettings.h"
#include "core/TypeSafeTexts.h"

#include <array>
#include <cmath>
#include <functional>

namespace quillmere::core {
namespace {

// Ids that a tool other than TypeSafe may offer in the menu bar. menuBarMeterChoices() also
// requires a percent or count kind for these.
constexpr std::array<const char*, 5> kMenuBarMeterIDs{"session", "fivehour", "daily", "weekly",
                                                      "monthly"};
// For TypeSafe the id alone decides, whatever kind the meter has.
constexpr std::array<const char*, 3> kTypeSafeMeterIDs{"spend.7d", "tokens.7d", "requests.7d"};

// A transient failure keeps the last reading usable for this long.
constexpr double kTransientUsableSeconds = 7200.0;
// The shortest window that blockedWindowLetter() marks with a letter. A five-hour window, 18000 s,
// stays below it.
constexpr double kTwoDays = 172800.0;
// Twenty-eight days, the length of the shortest month, so a window of any calendar month reaches
// it.
constexpr double kFourWeeks = 2419200.0;
// A day less than a week, so a seven-day window, 604800 s, still passes when it is reported
// somewhat short.
constexpr double kSixDays = 518400.0;

template <std::size_t N>
bool contains(const std::array<const char*, N>& ids, const QString& id)
{
    for (const char* candidate : ids) {
        if (id == QLatin1StringView(candidate)) {
            return true;
        }
    }
    return false;
}

// A level worked out from pace wins; the bare percentage is graded only when no pace level exists.
MenuBarDangerLevel levelOrGrade(std::optional<MenuBarDangerLevel> level, double percent)
{
    return level ? *level : pace::gradePercent(percent);
}

} // namespace

bool ProviderUsageViewModel::needsSetup() const
{
    return m_connectionState.needsUser();
}

bool ProviderUsageViewModel::isConfigured() const
{
    return m_service->isConfigured();
}

// Needs meters in the snapshot as well as a fitting connection state. After a transient failure
// the age of the last reading counts too: at 7199 s it is still usable, at 7200 s it is not, and
// without a recorded update time it never is.
bool ProviderUsageViewModel::hasUsableReading() const
{
    const bool hasMeters = !m_snapshot.meters.isEmpty();
    switch (m_connectionState.kind()) {
    case ProviderConnectionState::Kind::Ok:
        return hasMeters;
    case ProviderConnectionState::Kind::Transient:
        return hasMeters && m_lastUpdated && now() - *m_lastUpdated < kTransientUsableSeconds;
    // In the remaining states old meters may still be held, but they do not count as usable;
    // needsReconnect() reports the case where the user has to act.
    default:
        return false;
    }
}

// Ties the pace to this tool's work-time counter, so the delta, the under-rate test and the
// notices all measure elapsed time in the same way.
std::optional<MeterPace> ProviderUsageViewModel::meterPace(const ProviderMeter& meter,
                                                           base::Instant at) const
{
    return pace::meterPace(meter, at, workSeconds());
}

// A counter supplied by the environment takes precedence; otherwise one is made from the stored
// preferences at each call.
WorkSecondsCounter ProviderUsageViewModel::workSeconds() const
{
    return m_environment.workSeconds ? m_environment.workSeconds
                                     : pace::storedWorkSeconds(*m_environment.preferences);
}

// Filters the snapshot and keeps its order. A "weekly" meter of kind Dollars is left out for most
// tools, while a TypeSafe "spend.7d" meter is offered with any kind. The list depends on the
// current snapshot, so a choice can vanish and come back between readings.
QList<ProviderMeter> ProviderUsageViewModel::menuBarMeterChoices() const
{
    QList<ProviderMeter> choices;
    for (const ProviderMeter& meter : m_snapshot.meters) {
        const bool chosen = m_toolID == ToolID::TypeSafe
                                ? contains(kTypeSafeMeterIDs, meter.id)
                                : contains(kMenuBarMeterIDs, meter.id) &&
                                      (meter.kind == ProviderMeter::Kind::Percent ||
                                       meter.kind == ProviderMeter::Kind::Count);
        if (chosen) {
            choices.append(meter);
        }
    }
    return choices;
}

// An id that is not offered at the moment is ignored. Only this path checks the id:
// setPreferredMenuBarMeterID() stores whatever it is given, including values synced from
// elsewhere.
void ProviderUsageViewModel::selectMenuBarMeter(const QString& id)
{
    for (const ProviderMeter& meter : menuBarMeterChoices()) {
        if (meter.id == id) {
            setPreferredMenuBarMeterID(id);
            return;
        }
    }
}

// A preferred id that matches no current choice is passed over but not cleared, so the choice
// takes effect again once its meter returns. Until then the snapshot's own meter is shown.
std::optional<ProviderMeter> ProviderUsageViewModel::menuBarMeter() const
{
    if (m_preferredMenuBarMeterID) {
        for (const ProviderMeter& meter : menuBarMeterChoices()) {
            if (meter.id == *m_preferredMenuBarMeterID) {
                return meter;
            }
        }
    }
    return m_snapshot.menuBarMeter();
}

bool ProviderUsageViewModel::showsRemainingPercentage() const
{
    return m_environment.preferences->boolValue(QStringLiteral("QM.showRemainingPercentage"))
        .value_or(false);
}

// The order of the tests matters: the tool-specific texts come first, then the dollars-left
// option, then the plain text for the kind. With both options on, a TypeSafe "spend.7d" meter
// therefore shows its compact spend and never reaches the dollars-left test.
QString ProviderUsageViewModel::valueText(const ProviderMeter& meter) const
{
    if (m_toolID == ToolID::Hyper && meter.id == QStringLiteral("balance") &&
        meter.kind == ProviderMeter::Kind::Count) {
        return meter.countText() + QStringLiteral(" HC");
    }
    if (m_toolID == ToolID::TypeSafe && m_typeSafeCompactMenuBarValue) {
        if (meter.id == QStringLiteral("spend.7d")) {
            return providers::typesafe::compactSpendText(meter.used);
        }
        if (meter.id == QStringLiteral("tokens.7d") || meter.id == QStringLiteral("requests.7d")) {
            return providers::typesafe::compactCountText(meter.used);
        }
    }
    // A meter that has no dollars-left text falls through to the text for its kind.
    if (m_menuBarShowsDollarsLeft) {
        if (const std::optional<QString> left = meter.dollarsLeftText()) {
            return *left;
        }
    }
    switch (meter.kind) {
    case ProviderMeter::Kind::Percent:
        return widgets::formatPercentText(showsRemainingPercentage(),
                                          pace::clampPercent(meter.used));
    case ProviderMeter::Kind::Count:
        return meter.countText();
    case ProviderMeter::Kind::Text:
        return meter.text.value_or(QStringLiteral("—"));
    case ProviderMeter::Kind::Dollars:
    case ProviderMeter::Kind::DollarValue:
        return meter.moneyText();
    }
    return QStringLiteral("—");
}

QString ProviderUsageViewModel::menuBarText() const
{
    const std::optional<ProviderMeter> meter = menuBarMeter();
    return meter ? valueText(*meter) : QStringLiteral("—");
}

std::optional<QString> ProviderUsageViewModel::menuBarNote() const
{
    const std::optional<ProviderMeter> meter = menuBarMeter();
    return meter ? meter->figureNote() : std::nullopt;
}

// Empty when there is nothing to show or when the meter has no pace, so callers need no separate
// test for a missing delta.
QString ProviderUsageViewModel::menuBarDelta() const
{
    const std::optional<ProviderMeter> meter = menuBarMeter();
    if (m_snapshot.meters.isEmpty() || !meter) {
        return {};
    }
    const std::optional<MeterPace> paced = meterPace(*meter, now());
    return paced ? pace::percentDeltaText(*paced) : QString();
}

// Three answers: under, over, or nullopt when there is no meter or no pace, which leaves the
// fallback to the caller. Being exactly on pace counts as under: 50 % elapsed with 50 % used gives
// true, with 51 % used false.
std::optional<bool>
ProviderUsageViewModel::isUnderRate(const std::optional<ProviderMeter>& meter) const
{
    if (!meter) {
        return std::nullopt;
    }
    const std::optional<MeterPace> paced = meterPace(*meter, now());
    if (!paced) {
        return std::nullopt;
    }
    return paced->elapsedPercent >= paced->usedPercent;
}

// Without readings the tool counts as under its rate. Without a pace for the shown meter, the
// highest percentage of the whole snapshot decides: 89 is under, 90 is not.
bool ProviderUsageViewModel::isUnderRate() const
{
    if (m_snapshot.meters.isEmpty()) {
        return true;
    }
    if (const std::optional<bool> underRate = isUnderRate(menuBarMeter())) {
        return *underRate;
    }
    return usagePercent() < 90;
}

double ProviderUsageViewModel::usagePercent() const
{
    return pace::highestPercent(m_snapshot);
}

MenuBarDangerLevel ProviderUsageViewModel::dangerLevel() const
{
    // The highest percentage in the snapshot is tested before any pace, so one exhausted meter
    // raises the alert even when the snapshot's own meter is well on pace.
    if (usagePercent() >= 100) {
        return MenuBarDangerLevel::Alert;
    }
    // The snapshot's own meter, not the user's choice: the overall level must not depend on
    // what the menu bar happens to show.
    const std::optional<ProviderMeter> own = m_snapshot.menuBarMeter();
    const std::optional<MenuBarDangerLevel> level =
        own ? pace::paceLevel(*own, now(), workSeconds()) : std::nullopt;
    return levelOrGrade(level, m_snapshot.primaryPercent());
}

// Grades one particular meter and falls back to the overall level wherever that meter gives no
// figure to grade. The overload without arguments never calls this one, so the fallback cannot
// loop.
MenuBarDangerLevel
ProviderUsageViewModel::dangerLevel(const std::optional<ProviderMeter>& meter) const
{
    const std::optional<ProviderMeter> own = m_snapshot.menuBarMeter();
    // The snapshot's own meter takes the overall level, which keeps its colour the same here as in
    // dangerLevel() and includes the alert at 100 %.
    if (!meter || (own && meter->id == own->id)) {
        return dangerLevel();
    }
    switch (meter->kind) {
    case ProviderMeter::Kind::Count:
    case ProviderMeter::Kind::Dollars:
        // The limit must be above zero before it divides. A count of 30 with a limit of 40 is
        // graded as 75; pace plays no part for these kinds.
        if (meter->limit && *meter->limit > 0) {
            return pace::gradePercent(meter->used / *meter->limit * 100.0);
        }
        return dangerLevel();
    case ProviderMeter::Kind::Percent: {
        const std::optional<MenuBarDangerLevel> level =
            pace::paceLevel(*meter, now(), workSeconds());
        if (level) {
            return *level;
        }
        // NaN fails every ordered comparison, so it needs its own test. An unusable or negative
        // figure gives the calm level instead of reaching the grading.
        if (std::isnan(meter->used) || meter->used < 0) {
            return MenuBarDangerLevel::Normal;
        }
        return pace::gradePercent(meter->used);
    }
    case ProviderMeter::Kind::DollarValue:
    case ProviderMeter::Kind::Text:
        return dangerLevel();
    }
    return dangerLevel();
}

MenuBarDangerLevel ProviderUsageViewModel::menuBarDangerLevel() const
{
    return dangerLevel(menuBarMeter());
}

std::optional<QString> ProviderUsageViewModel::blockedCountdownText() const
{
    // One instant serves both the search for the blocking meter and the subtraction, so the clock
    // cannot move on between the two.
    const base::Instant at = now();
    const std::optional<ProviderMeter> blocking = pace::blockingMeter(m_snapshot, at);
    if (!blocking || !blocking->resetAt) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*blocking->resetAt - at);
}

// Empty in two cases: nothing blocks the tool, or the blocking meter has no known reset time.
std::optional<base::Instant> ProviderUsageViewModel::blockedUntil() const
{
    const std::optional<ProviderMeter> blocking = pace::blockingMeter(m_snapshot, now());
    return blocking ? blocking->resetAt : std::nullopt;
}

std::optional<QString> ProviderUsageViewModel::blockedWindowLetter() const
{
    const std::optional<ProviderMeter> blocking = pace::blockingMeter(m_snapshot, now());
    if (!blocking || !blocking->windowSeconds || *blocking->windowSeconds < kTwoDays) {
        return std::nullopt;
    }
    // A seven-day window, 604800 s, gives W, and a thirty-day one, 2592000 s, gives M.
    return *blocking->windowSeconds >= kFourWeeks ? QStringLiteral("M") : QStringLiteral("W");
}

// Unlike needsSetup(), this also asks for meters from an earlier reading, which tells a lost
// connection from a tool that has no figures yet.
bool ProviderUsageViewModel::needsReconnect() const
{
    return m_connectionState.needsUser() && !m_snapshot.meters.isEmpty();
}

// Builds the reading for one given meter id. There is no fallback to another meter as in
// menuBarMeter(): an id that is not among the current choices gives no segment at all.
std::optional<MenuBarSegment>
ProviderUsageViewModel::menuBarColumnReading(const QString& meterID) const
{
    if (m_snapshot.meters.isEmpty()) {
        return std::nullopt;
    }
    std::optional<ProviderMeter> chosen;
    for (const ProviderMeter& meter : menuBarMeterChoices()) {
        if (meter.id == meterID) {
            chosen = meter;
            break;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    // Stays zero for text and dollar-value meters and for counts or dollars without a positive
    // limit.
    double percent = 0.0;
    switch (chosen->kind) {
    case ProviderMeter::Kind::Percent:
        percent = pace::clampPercent(chosen->used);
        break;
    case ProviderMeter::Kind::Count:
    case ProviderMeter::Kind::Dollars:
        if (chosen->limit && *chosen->limit > 0) {
            percent = pace::clampPercent(chosen->used / *chosen->limit * 100.0);
        }
        break;
    case ProviderMeter::Kind::DollarValue:
    case ProviderMeter::Kind::Text:
        break;
    }
    const std::optional<MeterPace> paced = meterPace(*chosen, now());
    MenuBarSegment segment;
    segment.toolID = m_toolID;
    segment.text = valueText(*chosen);
    segment.note = chosen->figureNote();
    segment.delta = paced ? pace::percentDeltaText(*paced) : QString();
    // The fallback looks at this meter's own percentage, not at the highest in the snapshot as
    // isUnderRate() does. Without a pace, 45 used of 50 gives 90 and counts as over; a meter whose
    // percentage stayed zero counts as under.
    segment.isUnderRate = isUnderRate(chosen).value_or(percent < 90);
    segment.usagePercent = percent;
    segment.dangerLevel = dangerLevel(chosen);
    segment.needsReconnect = needsReconnect();
    return segment;
}

void ProviderUsageViewModel::setPreferredMenuBarMeterID(const std::optional<QString>& id)
{
    // An unchanged id causes neither a write nor a signal, which matters when a synced value
    // equals the one already held.
    if (m_preferredMenuBarMeterID == id) {
        return;
    }
    // The field changes before the signal goes out, so a slot that asks for menuBarMeter() sees
    // the new choice.
    m_preferredMenuBarMeterID = id;
    const QString key = preferenceKey(QStringLiteral("menuBarMeterID"));
    if (id) {
        m_environment.preferences->setString(key, *id);
    } else {
        // No choice is kept as a missing key, not as an empty id.
        m_environment.preferences->remove(key);
    }
    Q_EMIT preferredMenuBarMeterIDChanged();
}

void ProviderUsageViewModel::setMenuBarShowsDollarsLeft(bool on)
{
    if (m_menuBarShowsDollarsLeft == on) {
        return;
    }
    m_menuBarShowsDollarsLeft = on;
    m_environment.preferences->setBool(preferenceKey(QStringLiteral("menuBarDollarsLeft")), on);
    Q_EMIT menuBarShowsDollarsLeftChanged();
}

void ProviderUsageViewModel::setTypeSafeCompactMenuBarValue(bool on)
{
    if (m_typeSafeCompactMenuBarValue == on) {
        return;
    }
    // Every instance updates its own field and emits the signal, though valueText() reads the flag
    // only for TypeSafe.
    m_typeSafeCompactMenuBarValue = on;
    // One key for all tools; only the typesafe instance writes it.
    if (m_toolID == ToolID::TypeSafe) {
        m_environment.preferences->setBool(QStringLiteral("QM.typesafe.compactMenuBarValue"), on);
    }
    Q_EMIT typeSafeCompactMenuBarValueChanged();
}

// Synced values go through the setters, not straight into the fields, so listeners get the change
// signals and unchanged values stop at the setters' early returns.
void ProviderUsageViewModel::handleSettingsDidChange(const QSet<QString>& keys)
{
    const SyncedSettings synced(*m_environment.preferences, keys);
    // A meter choice removed on the other computer clears the one held here.
    const QString meterKey = preferenceKey(QStringLiteral("menuBarMeterID"));
    if (synced.names(meterKey)) {
        setPreferredMenuBarMeterID(m_environment.preferences->string(meterKey));
    }
    synced.flag(preferenceKey(QStringLiteral("menuBarDollarsLeft")), m_menuBarShowsDollarsLeft,
                false, std::bind_front(&ProviderUsageViewModel::setMenuBarShowsDollarsLeft, this));
}

std::optional<QString> ProviderUsageViewModel::rateHistoryLabel() const
{
    const std::optional<ProviderMeter> own = m_snapshot.menuBarMeter();
    if (!own || !own->windowSeconds) {
        return std::nullopt;
    }
    // The longest window is tested first, since a monthly one would also pass the weekly test.
    // Shorter windows, such as five hours, get no label.
    if (*own->windowSeconds >= kFourWeeks) {
        return QStringLiteral("Monthly");
    }
    if (*own->windowSeconds >= kSixDays) {
        return QStringLiteral("Weekly");
    }
    return std::nullopt;
}

// Monthly windows pass as well, so they share the weekly history even though rateHistoryLabel()
// calls them Monthly.
bool ProviderUsageViewModel::rateHistoryIsWeekly() const
{
    const std::optional<ProviderMeter> own = m_snapshot.menuBarMeter();
    return own && own->windowSeconds && *own->windowSeconds >= kSixDays;
}

// Refers to a member of this object, so it must not be kept beyond the view model's life. A new
// snapshot can switch which history is meant.
const core::UsageHistory& ProviderUsageViewModel::rateHistory() const
{
    return rateHistoryIsWeekly() ? m_weeklyRateHistory : m_sessionHistory;
}

} // namespace quillmere::core
