#include "agents/AgentLimits.h"

#include "widgets/contract/ContractJson.h"
#include "widgets/contract/WidgetPayload.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::agents {

namespace {

const QString kAccountSeparator = QStringLiteral(" \u00B7 ");
constexpr double kStaleAfterSeconds = 600.0;
constexpr double kOnTrackBand = 5.0;

QString isoText(base::Instant instant)
{
    return widgets::contractDateText(instant);
}

// Whole seconds, rounded down and held inside the range of a 64-bit integer.
qint64 wholeSeconds(double seconds)
{
    if (std::isnan(seconds)) {
        return 0;
    }
    constexpr double kLimit = 9.0e18;
    return static_cast<qint64>(std::floor(std::clamp(seconds, -kLimit, kLimit)));
}

} // namespace

QString AgentLimits::toolName(Tool tool)
{
    switch (tool) {
    case Tool::GetLimits:
        return QStringLiteral("get_limits");
    case Tool::TimeToReset:
        return QStringLiteral("time_to_reset");
    case Tool::GetPace:
        return QStringLiteral("get_pace");
    }
    return {};
}

std::optional<AgentLimits::Tool> AgentLimits::toolFromName(const QString& name)
{
    for (const Tool tool : {Tool::GetLimits, Tool::TimeToReset, Tool::GetPace}) {
        if (toolName(tool) == name) {
            return tool;
        }
    }
    return std::nullopt;
}

bool AgentLimits::Account::operator==(const Account& other) const
{
    return id == other.id && windows == other.windows && values == other.values;
}

AgentLimits::Account AgentLimits::Account::fromSnapshot(const widgets::WidgetToolSnapshot& snapshot)
{
    Account account;
    account.id = snapshot.id();
    account.provider = snapshot.toolID;
    const qsizetype separator = snapshot.displayName.indexOf(kAccountSeparator);
    account.providerName =
        separator < 0 ? snapshot.displayName : snapshot.displayName.left(separator);
    account.name = snapshot.displayName;
    if (snapshot.accountSlug || separator >= 0) {
        account.account = snapshot.compactLabel;
    }
    for (const widgets::WidgetUsageWindow& window :
         snapshot.windows.value_or(QList<widgets::WidgetUsageWindow>{})) {
        account.windows.append(Window{window.id, window.label, window.usedPercent, window.resetAt,
                                      window.durationSeconds});
    }
    // A tool with a quota headline but no published windows still answers with that headline.
    if (account.windows.isEmpty() && snapshot.hasQuotaHeadline.value_or(true) &&
        (snapshot.resetAt || snapshot.usagePercent > 0.0)) {
        account.windows.append(Window{QStringLiteral("headline"), QStringLiteral("Limit"),
                                      snapshot.usagePercent, snapshot.resetAt, std::nullopt});
    }
    const bool skipPercentMeters = !account.windows.isEmpty();
    for (const widgets::WidgetMeter& meter :
         snapshot.meters.value_or(QList<widgets::WidgetMeter>{})) {
        if (skipPercentMeters && meter.kind == QLatin1StringView("percent")) {
            continue;
        }
        account.values.append(Value{meter.label, meter.valueText});
    }
    return account;
}

QList<AgentLimits::Account> AgentLimits::accounts(const widgets::WidgetPayload& payload)
{
    const QSet<QString> enabled(payload.enabledToolIDs.cbegin(), payload.enabledToolIDs.cend());
    QList<Account> accounts;
    for (const widgets::WidgetToolSnapshot& snapshot : payload.tools) {
        if (!snapshot.isConnected || (!enabled.isEmpty() && !enabled.contains(snapshot.id()))) {
            continue;
        }
        accounts.append(Account::fromSnapshot(snapshot));
    }
    return accounts;
}

QList<AgentLimits::Account> AgentLimits::filter(const QList<Account>& accounts,
                                                const std::optional<QString>& provider)
{
    const QString wanted = provider.value_or(QString()).trimmed().toLower();
    if (wanted.isEmpty()) {
        return accounts;
    }
    QList<Account> selected;
    for (const Account& account : accounts) {
        for (const QString& text : {account.id, account.provider, account.providerName,
                                    account.account.value_or(QString()), account.name}) {
            if (text.toLower() == wanted) {
                selected.append(account);
                break;
            }
        }
    }
    return selected;
}

QJsonObject AgentLimits::limitsResult(Tool tool, const QList<Account>& accounts,
                                      std::optional<base::Instant> updatedAt, base::Instant now,
                                      const QString& source)
{
    QJsonObject result{{QStringLiteral("source"), source}};
    if (updatedAt) {
        const qint64 age = std::max<qint64>(0, wholeSeconds(now - *updatedAt));
        const bool stale = static_cast<double>(age) > kStaleAfterSeconds;
        result.insert(QStringLiteral("updatedAt"), isoText(*updatedAt));
        result.insert(QStringLiteral("ageSeconds"), age);
        result.insert(QStringLiteral("stale"), stale);
        if (stale) {
            result.insert(QStringLiteral("note"),
                          QStringLiteral("Quillmere has not refreshed for ") +
                              durationText(static_cast<double>(age)) +
                              QStringLiteral(". Open Quillmere to update these numbers."));
        }
    }
    QJsonArray accountArray;
    for (const Account& account : accounts) {
        QJsonObject object{{QStringLiteral("id"), account.id},
                           {QStringLiteral("provider"), account.provider},
                           {QStringLiteral("providerName"), account.providerName},
                           {QStringLiteral("name"), account.name}};
        if (account.account) {
            object.insert(QStringLiteral("account"), *account.account);
        }
        QJsonArray windows;
        for (const Window& window : account.windows) {
            windows.append(windowJSON(tool, window, now));
        }
        object.insert(QStringLiteral("windows"), windows);
        if (tool == Tool::GetLimits && !account.values.isEmpty()) {
            QJsonArray values;
            for (const Value& value : account.values) {
                values.append(QJsonObject{{QStringLiteral("label"), value.label},
                                          {QStringLiteral("value"), value.value}});
            }
            object.insert(QStringLiteral("values"), values);
        }
        accountArray.append(object);
    }
    result.insert(QStringLiteral("accounts"), accountArray);
    if (tool == Tool::TimeToReset) {
        if (const std::optional<QJsonObject> next = nextResetJSON(accounts, now)) {
            result.insert(QStringLiteral("nextReset"), *next);
        }
    }
    return result;
}

QJsonObject AgentLimits::windowJSON(Tool tool, const Window& window, base::Instant now)
{
    QJsonObject object = resetJSON(window, now);
    object.insert(QStringLiteral("id"), window.id);
    object.insert(QStringLiteral("label"), window.label);
    object.insert(QStringLiteral("usedPercent"), percentValue(window.usedPercent));
    const std::optional<QJsonObject> pace = paceJSON(window, now);
    switch (tool) {
    case Tool::GetLimits:
        object.insert(QStringLiteral("remainingPercent"),
                      percentValue(std::max(0.0, 100.0 - window.usedPercent)));
        if (window.durationSeconds && std::isfinite(*window.durationSeconds)) {
            object.insert(QStringLiteral("windowSeconds"),
                          static_cast<qint64>(std::llround(*window.durationSeconds)));
        }
        if (pace) {
            object.insert(QStringLiteral("pace"), *pace);
        }
        break;
    case Tool::TimeToReset:
        break;
    case Tool::GetPace:
        object.insert(
            QStringLiteral("pace"),
            pace.value_or(QJsonObject{{QStringLiteral("status"), QStringLiteral("unknown")}}));
        break;
    }
    return object;
}

QJsonObject AgentLimits::resetJSON(const Window& window, base::Instant now)
{
    if (!window.resetAt) {
        return {};
    }
    const double left = *window.resetAt - now;
    QJsonObject object{{QStringLiteral("resetsAt"), isoText(*window.resetAt)}};
    if (!(left > 0.0)) {
        object.insert(QStringLiteral("resetsInSeconds"), 0);
        object.insert(QStringLiteral("resetsIn"), QStringLiteral("now"));
        object.insert(QStringLiteral("resetSinceReading"), true);
        return object;
    }
    object.insert(QStringLiteral("resetsInSeconds"), wholeSeconds(left));
    object.insert(QStringLiteral("resetsIn"), durationText(left));
    return object;
}

std::optional<QJsonObject> AgentLimits::paceJSON(const Window& window, base::Instant now)
{
    if (!window.durationSeconds || !(*window.durationSeconds > 0.0) || !window.resetAt) {
        return std::nullopt;
    }
    const double duration = *window.durationSeconds;
    const double left = *window.resetAt - now;
    if (!(left > 0.0)) {
        return std::nullopt;
    }
    const double used = window.usedPercent;
    const double expected = std::clamp(1.0 - left / duration, 0.0, 1.0) * 100.0;
    const double delta = used - expected;
    QString status;
    if (used >= 100.0) {
        status = QStringLiteral("limit_reached");
    } else if (delta > kOnTrackBand) {
        status = QStringLiteral("over");
    } else if (delta < -kOnTrackBand) {
        status = QStringLiteral("under");
    } else {
        status = QStringLiteral("on_track");
    }
    QJsonObject pace{{QStringLiteral("status"), status},
                     {QStringLiteral("expectedPercent"), percentValue(expected)},
                     {QStringLiteral("deltaPercent"), percentValue(delta)}};
    const double elapsed = duration - left;
    if (elapsed > 0.0 && used > 0.0 && used < 100.0) {
        // The rest at the rate so far: (100 - used) / (used / elapsed), in one division.
        const double runOut = (100.0 - used) * elapsed / used;
        const bool before = left > runOut;
        pace.insert(QStringLiteral("runsOutBeforeReset"), before);
        if (before) {
            pace.insert(QStringLiteral("runsOutAt"), isoText(now + runOut));
            pace.insert(QStringLiteral("runsOutIn"), durationText(runOut));
        }
    } else {
        pace.insert(QStringLiteral("runsOutBeforeReset"), used >= 100.0);
    }
    return pace;
}

std::optional<QJsonObject> AgentLimits::nextResetJSON(const QList<Account>& accounts,
                                                      base::Instant now)
{
    const Account* bestAccount = nullptr;
    const Window* bestWindow = nullptr;
    for (const Account& account : accounts) {
        for (const Window& window : account.windows) {
            if (!window.resetAt || !(*window.resetAt > now)) {
                continue;
            }
            if (!bestWindow || *window.resetAt < *bestWindow->resetAt) {
                bestAccount = &account;
                bestWindow = &window;
            }
        }
    }
    if (!bestWindow) {
        return std::nullopt;
    }
    const double left = *bestWindow->resetAt - now;
    return QJsonObject{{QStringLiteral("id"), bestAccount->id},
                       {QStringLiteral("name"), bestAccount->name},
                       {QStringLiteral("window"), bestWindow->label},
                       {QStringLiteral("resetsAt"), isoText(*bestWindow->resetAt)},
                       {QStringLiteral("resetsInSeconds"), wholeSeconds(left)},
                       {QStringLiteral("resetsIn"), durationText(left)}};
}

QString AgentLimits::durationText(double seconds)
{
    const qint64 s = std::max<qint64>(0, wholeSeconds(seconds));
    if (s >= 86400) {
        return QString::number(s / 86400) + QStringLiteral("d ") +
               QString::number((s % 86400) / 3600) + QLatin1Char('h');
    }
    if (s >= 3600) {
        return QString::number(s / 3600) + QStringLiteral("h ") + QString::number((s % 3600) / 60) +
               QLatin1Char('m');
    }
    if (s >= 60) {
        return QString::number(s / 60) + QLatin1Char('m');
    }
    return QStringLiteral("under 1m");
}

QJsonValue AgentLimits::percentValue(double percent)
{
    if (!std::isfinite(percent)) {
        return 0;
    }
    // Beyond this size a double has no tenths left to round.
    if (std::fabs(percent) >= 1.0e15) {
        return percent;
    }
    const double rounded = std::round(percent * 10.0) / 10.0;
    return rounded == 0.0 ? 0.0 : rounded; // never "-0"
}

} // namespace quillmere::agents
