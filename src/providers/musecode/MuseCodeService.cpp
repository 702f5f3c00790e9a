#include "providers/musecode/MuseCodeService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/musecode/MuseCodeCredentials.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace quillmere::providers::musecode {

namespace {

using State = core::ProviderConnectionState;
using Outcome = core::ProviderFetchOutcome;
using MuseWindow = MuseCodePayloads::Window;
using Read = MuseCodeCredentials::KeychainRead;

const QString kRetainedKey = QStringLiteral("QM.musecode.retainedWindows");
constexpr double kDefaultSessionSeconds = 18'000.0;
constexpr double kWeekSeconds = 604'800.0;
constexpr qint64 kMaxAuthFileBytes = 1024 * 1024;

Outcome museState(State state)
{
    Outcome outcome;
    outcome.state = std::move(state);
    return outcome;
}

QJsonObject windowJson(const MuseWindow& window)
{
    QJsonObject json{{QStringLiteral("usedPercent"), window.usedPercent}};
    if (window.durationMinutes) {
        json.insert(QStringLiteral("durationMinutes"), *window.durationMinutes);
    }
    if (window.resetsAt) {
        json.insert(QStringLiteral("resetsAt"), window.resetsAt->secondsSince2001());
    }
    return json;
}

// nullopt for a malformed window; `ok` turns false then.
std::optional<MuseWindow> windowFrom(const QJsonValue& value, bool& ok)
{
    if (value.isUndefined()) {
        return std::nullopt;
    }
    const QJsonObject json = value.toObject();
    const QJsonValue used = json.value(QLatin1StringView("usedPercent"));
    const QJsonValue minutes = json.value(QLatin1StringView("durationMinutes"));
    const QJsonValue resets = json.value(QLatin1StringView("resetsAt"));
    if (!value.isObject() || !used.isDouble() || (!minutes.isUndefined() && !minutes.isDouble()) ||
        (!resets.isUndefined() && !resets.isDouble())) {
        ok = false;
        return std::nullopt;
    }
    MuseWindow window;
    window.usedPercent = used.toDouble();
    if (minutes.isDouble()) {
        window.durationMinutes = minutes.toInteger();
    }
    if (resets.isDouble()) {
        window.resetsAt = base::Instant::fromSecondsSince2001(resets.toDouble());
    }
    return window;
}

QString sessionLabel(std::optional<qint64> minutes)
{
    if (!minutes || *minutes <= 0) {
        return QStringLiteral("5-Hour Limit");
    }
    if (*minutes % 60 == 0) {
        return QString::number(*minutes / 60) + QStringLiteral("-Hour Limit");
    }
    return QString::number(*minutes) + QStringLiteral("-Minute Limit");
}

std::optional<QString> overLimitText(double used)
{
    if (!(used > 100.0)) {
        return std::nullopt;
    }
    // Formatted as a double, so a value beyond 64 bits still prints.
    return QString::number(std::round(used), 'f', 0) + QStringLiteral("% used, over the limit");
}

QString asOfText(base::Instant observedAt)
{
    return QStringLiteral("As of ") +
           QLocale().toString(observedAt.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
}

core::ProviderMeter percentMeter(const QString& id, const QString& label, double used,
                                 std::optional<base::Instant> resetAt, std::optional<QString> text,
                                 std::optional<double> seconds)
{
    core::ProviderMeter meter;
    meter.id = id;
    meter.label = label;
    meter.kind = core::ProviderMeter::Kind::Percent;
    meter.used = used;
    meter.limit = 100.0;
    meter.resetAt = resetAt;
    meter.text = std::move(text);
    meter.windowSeconds = seconds;
    return meter;
}

double sessionSeconds(const MuseWindow& window)
{
    return window.durationMinutes ? static_cast<double>(*window.durationMinutes) * 60.0
                                  : kDefaultSessionSeconds;
}

bool resetsAfter(const MuseWindow& window, base::Instant now)
{
    return window.resetsAt && *window.resetsAt > now;
}

std::optional<QString> authFileToken()
{
    QFile file;
    if (!base::openRegularFile(file, MuseCodeCredentials::authFilePath(), base::Links::follow)) {
        return std::nullopt;
    }
    const QByteArray data = file.read(kMaxAuthFileBytes + 1);
    if (data.size() > kMaxAuthFileBytes) {
        return std::nullopt;
    }
    return MuseCodeCredentials::tokenFromAuthFile(data);
}

} // namespace

const QString MuseCodeService::kKeychainMessage =
    QStringLiteral("Muse Code keeps its sign-in in your keyring. Click Allow Keyring Access and "
                   "choose Always Allow in the dialog.");

RetainedWindows::RetainedWindows(base::Preferences& preferences)
    : m_preferences(preferences)
{
}

QByteArray RetainedWindows::encode(const Record& record)
{
    QJsonObject json{{QStringLiteral("observedAt"), record.observedAt.secondsSince2001()}};
    if (record.account) {
        json.insert(QStringLiteral("account"), *record.account);
    }
    if (record.window) {
        json.insert(QStringLiteral("window"), windowJson(*record.window));
    }
    if (record.weekly) {
        json.insert(QStringLiteral("weekly"), windowJson(*record.weekly));
    }
    return base::json::compact(json);
}

std::optional<RetainedWindows::Record> RetainedWindows::decode(const QByteArray& data)
{
    const std::optional<QJsonObject> json = base::json::parseObject(data);
    if (!json) {
        return std::nullopt;
    }
    const QJsonValue observed = json->value(QLatin1StringView("observedAt"));
    const QJsonValue account = json->value(QLatin1StringView("account"));
    if (!observed.isDouble() || (!account.isUndefined() && !account.isString())) {
        return std::nullopt;
    }
    bool ok = true;
    Record record;
    if (account.isString()) {
        record.account = account.toString();
    }
    record.window = windowFrom(json->value(QLatin1StringView("window")), ok);
    record.weekly = windowFrom(json->value(QLatin1StringView("weekly")), ok);
    record.observedAt = base::Instant::fromSecondsSince2001(observed.toDouble());
    return ok ? std::optional<Record>(record) : std::nullopt;
}

void RetainedWindows::save(const Record& record)
{
    m_preferences.setData(kRetainedKey, encode(record));
}

std::optional<RetainedWindows::Record> RetainedWindows::load(const QString& account) const
{
    const std::optional<QByteArray> data = m_preferences.data(kRetainedKey);
    const std::optional<Record> record = data ? decode(*data) : std::nullopt;
    if (!record || record->account != account) {
        return std::nullopt;
    }
    return record;
}

void RetainedWindows::clear()
{
    m_preferences.remove(kRetainedKey);
}

MuseCodeService::MuseCodeService(base::Clock& clock, base::Preferences& preferences,
                                 MuseCodeHosts hosts)
    : m_clock(clock)
    , m_preferences(preferences)
    , m_hosts(std::move(hosts))
{
}

bool MuseCodeService::isConfigured() const
{
    const QString home = base::paths::home();
    return QFileInfo::exists(MuseCodeCredentials::authFilePath()) ||
           QFileInfo::exists(home + QStringLiteral("/.local/share/muse")) ||
           QFileInfo::exists(home + QStringLiteral("/.local/bin/muse"));
}

std::optional<QString> MuseCodeService::accountKey(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    const QJsonValue email = json ? json->value(QLatin1StringView("user_email")) : QJsonValue();
    const QString text = email.isString() ? email.toString().trimmed().toLower() : QString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

QList<core::ProviderMeter> MuseCodeService::meters(const MuseCodePayloads::Subscription& reply,
                                                   const std::optional<QString>& account,
                                                   base::Instant now, RetainedWindows& retained)
{
    std::optional<RetainedWindows::Record> kept;
    if (reply.window || reply.weekly) {
        retained.save(RetainedWindows::Record{account, reply.window, reply.weekly, now});
    } else if (account) {
        kept = retained.load(*account);
    }
    QList<core::ProviderMeter> list;
    const QString session = QStringLiteral("session");
    if (reply.window && (!reply.window->resetsAt || *reply.window->resetsAt > now)) {
        const MuseWindow& window = *reply.window;
        list.append(percentMeter(session, sessionLabel(window.durationMinutes), window.usedPercent,
                                 window.resetsAt, overLimitText(window.usedPercent),
                                 sessionSeconds(window)));
    } else if (kept && kept->window && resetsAfter(*kept->window, now)) {
        const MuseWindow& window = *kept->window;
        list.append(percentMeter(session, sessionLabel(window.durationMinutes), window.usedPercent,
                                 window.resetsAt, asOfText(kept->observedAt),
                                 sessionSeconds(window)));
    } else {
        std::optional<qint64> minutes;
        if (reply.window && reply.window->durationMinutes) {
            minutes = reply.window->durationMinutes;
        } else if (kept && kept->window) {
            minutes = kept->window->durationMinutes;
        }
        list.append(percentMeter(session, sessionLabel(minutes), 0.0, std::nullopt,
                                 QStringLiteral("Starts with your next prompt"), std::nullopt));
    }
    const QString weekly = QStringLiteral("weekly");
    const QString weeklyLabel = QStringLiteral("Weekly Limit");
    if (reply.weekly) {
        list.append(percentMeter(weekly, weeklyLabel, reply.weekly->usedPercent,
                                 reply.weekly->resetsAt, overLimitText(reply.weekly->usedPercent),
                                 kWeekSeconds));
    } else if (kept && kept->weekly && resetsAfter(*kept->weekly, now)) {
        list.append(percentMeter(weekly, weeklyLabel, kept->weekly->usedPercent,
                                 kept->weekly->resetsAt, asOfText(kept->observedAt), kWeekSeconds));
    }
    return list;
}

std::optional<QString> MuseCodeService::menuBarMeterID(const QList<core::ProviderMeter>& meters)
{
    std::optional<core::ProviderMeter> best;
    for (const core::ProviderMeter& meter : meters) {
        if (meter.id != QLatin1StringView("session") && meter.id != QLatin1StringView("weekly")) {
            continue;
        }
        // Strictly higher wins, so the session meter (first) keeps a tie.
        if (!best || meter.used > best->used) {
            best = meter;
        }
    }
    return best ? std::optional<QString>(best->id) : std::nullopt;
}

QCoro::Task<core::ProviderFetchOutcome> MuseCodeService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    base::Preferences& preferences = m_preferences;
    const MuseCodeHosts hosts = m_hosts;
    std::optional<QString> token = authFileToken();
    if (!token) {
        const Read read = co_await MuseCodeCredentials::readKeychain(false);
        switch (read.kind) {
        case Read::Kind::token:
            token = read.token;
            break;
        case Read::Kind::notFound:
            co_return museState(State::needsSetup(QStringLiteral(
                "Muse Code isn't signed in on this computer. Run `muse login` in a terminal, "
                "then refresh.")));
        case Read::Kind::accessNeeded:
            token = MuseCodeCredentials::GrantedToken::shared().token();
            if (!token) {
                co_return museState(State::needsSetup(kKeychainMessage));
            }
            break;
        case Read::Kind::unreadable:
            co_return museState(State::transient(
                QStringLiteral("Couldn't read the Muse Code sign-in from your keyring. Quillmere "
                               "tries again on the next refresh.")));
        }
    }
    ProviderRequest request;
    request.url = providerUrl(hosts.api, QStringLiteral("/muse-code/key")).value_or(QUrl());
    request.verb = QByteArrayLiteral("POST");
    request.body = QByteArrayLiteral("{}");
    request.headers = {{QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()},
                       {QByteArrayLiteral("x-api-version"), QByteArrayLiteral("1.0.0")},
                       {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                       {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return museState(State::noReply(
            QStringLiteral("Couldn't reach Meta. Check your connection."), reply.unreachable));
    }
    RetainedWindows retained(preferences);
    if (reply.failure == ProviderReply::Failure::none &&
        (reply.status == 401 || reply.status == 403)) {
        MuseCodeCredentials::GrantedToken::shared().clear();
        retained.clear();
        co_return museState(State::invalidKey(
            QStringLiteral("Meta no longer accepts this Muse Code sign-in. Run `muse login` in a "
                           "terminal, then refresh.")));
    }
    if (reply.status == 429) {
        co_return museState(State::transient(
            QStringLiteral("Meta is rate limiting usage checks. Usage refreshes on the next "
                           "cycle.")));
    }
    if (!reply.isSuccess()) {
        co_return museState(State::transient(QStringLiteral("Muse Code usage API returned HTTP ") +
                                             QString::number(reply.status) + QLatin1Char('.')));
    }
    const std::optional<MuseCodePayloads::Subscription> subscription =
        MuseCodePayloads::subscription(reply.body);
    if (!subscription) {
        co_return museState(State::transient(
            QStringLiteral("Muse Code returned an unexpected response. Try again later.")));
    }
    if (subscription->requirePayment) {
        co_return museState(State::noPlan(
            QStringLiteral("Muse Code needs a payment method before it shows usage. Finish "
                           "billing at ") +
            hosts.developerSite + QLatin1Char('.')));
    }
    if (!subscription->isActive) {
        retained.clear();
        co_return museState(State::noPlan(
            QStringLiteral("No Muse Code subscription on this Meta account. Pay-as-you-go Model "
                           "API usage has no quota to show; plans are at ") +
            hosts.developerSite + QStringLiteral("/subscribe.")));
    }
    const base::Instant now = clock.now();
    core::ProviderUsageSnapshot snapshot;
    if (subscription->tierName) {
        const QString prefix = QStringLiteral("Muse Code ");
        const QString& tier = *subscription->tierName;
        snapshot.plan =
            tier.startsWith(prefix) && tier.size() > prefix.size() ? tier.mid(prefix.size()) : tier;
    }
    snapshot.meters = meters(*subscription, accountKey(reply.body), now, retained);
    snapshot.menuBarMeterID = menuBarMeterID(snapshot.meters);
    snapshot.refreshedAt = now;
    Outcome outcome;
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

} // namespace quillmere::providers::musecode
