#include "providers/devin/DevinService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/SerialExecutor.h"
#include "base/Utf8.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/common/ProviderLogging.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/ReplyNumbers.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace quillmere::providers::devin {

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;
using Candidate = DevinService::Candidate;

constexpr qint64 kMaxCredentialsBytes = 64 * 1024;
const QString kSignInSentence =
    QStringLiteral("Run `devin auth login` or sign in to Devin, then refresh.");

enum class Attempt { success, authFailure, unavailable };

QString cleanedValue(QString value)
{
    value = trimmedBlanks(value);
    const bool quoted = value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''));
    if (!quoted && value.contains(QLatin1Char('#'))) {
        value.truncate(value.indexOf(QLatin1Char('#')));
    }
    value = trimmedBlanks(value);
    if (value.size() > 1 &&
        ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
         (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
        value = value.mid(1, value.size() - 2);
    }
    return trimmedBlanks(value);
}

std::optional<QString> normalisedServer(const QString& value)
{
    QString text = trimmedBlanks(value);
    if (!text.startsWith(QLatin1String("https://"))) {
        return std::nullopt;
    }
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<Candidate> credentialsCandidate(const QString& path, const QString& defaultServer)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow) ||
        file.size() > kMaxCredentialsBytes) {
        return std::nullopt;
    }
    const std::optional<QString> text = base::strictUtf8(file.read(kMaxCredentialsBytes));
    if (!text) {
        return std::nullopt;
    }
    QString apiKey;
    std::optional<QString> server;
    // Every newline ends a line, CR LF included: a file saved on Windows reads the same.
    static const QRegularExpression lineBreak(
        QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    for (const QString& rawLine : text->split(lineBreak)) {
        const QString line = trimmedBlanks(rawLine);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString key = trimmedBlanks(line.left(equals));
        const QString value = cleanedValue(line.mid(equals + 1));
        if (key == QLatin1String("windsurf_api_key") && !value.isEmpty()) {
            apiKey = value;
        } else if (key == QLatin1String("api_server_url")) {
            server = normalisedServer(value);
        }
    }
    if (apiKey.isEmpty()) {
        return std::nullopt;
    }
    return Candidate{apiKey, server.value_or(defaultServer)};
}

std::optional<Candidate> databaseCandidate(const QString& path, const QString& defaultServer)
{
    QString error;
    const std::optional<platform::ReadOnlyDatabase> database =
        platform::ReadOnlyDatabase::open(path, &error);
    if (!database) {
        return std::nullopt;
    }
    const std::optional<QString> value =
        database->firstText("SELECT value FROM ItemTable WHERE key = ? LIMIT 1",
                            {QStringLiteral("windsurfAuthStatus")}, &error);
    if (!value) {
        if (!error.isEmpty()) {
            qCInfo(lcProviders, "devin: state database not read: %s", qUtf8Printable(error));
        }
        return std::nullopt;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(value->toUtf8());
    const QJsonValue key = json ? json->value(QLatin1StringView("apiKey")) : QJsonValue();
    if (!key.isString() || key.toString().trimmed().isEmpty()) {
        return std::nullopt;
    }
    return Candidate{key.toString().trimmed(), defaultServer};
}

QByteArray requestBody(const QString& apiKey)
{
    const QJsonObject metadata{{QStringLiteral("apiKey"), apiKey},
                               {QStringLiteral("ideName"), QStringLiteral("devin")},
                               {QStringLiteral("ideVersion"), QStringLiteral("1.108.2")},
                               {QStringLiteral("extensionName"), QStringLiteral("devin")},
                               {QStringLiteral("extensionVersion"), QStringLiteral("1.108.2")},
                               {QStringLiteral("locale"), QStringLiteral("en")}};
    return base::json::compact(QJsonObject{{QStringLiteral("metadata"), metadata}});
}

struct AttemptResult {
    Attempt attempt = Attempt::unavailable;
    std::optional<core::ProviderUsageSnapshot> snapshot;
};

QCoro::Task<AttemptResult> attemptCandidate(Candidate candidate, base::Instant now)
{
    const std::optional<QUrl> url =
        providerUrl(candidate.baseURL,
                    QStringLiteral("/exa.seat_management_pb.SeatManagementService/GetUserStatus"));
    if (!url) {
        co_return AttemptResult{};
    }
    ProviderRequest request;
    request.url = *url;
    request.verb = QByteArrayLiteral("POST");
    request.body = requestBody(candidate.apiKey);
    request.headers = {{"Content-Type", "application/json"}, {"Connect-Protocol-Version", "1"}};
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.status == 401 || reply.status == 403) {
        co_return AttemptResult{Attempt::authFailure, std::nullopt};
    }
    if (!reply.isSuccess()) {
        co_return AttemptResult{};
    }
    std::optional<core::ProviderUsageSnapshot> snapshot = DevinService::snapshot(reply.body, now);
    if (!snapshot) {
        co_return AttemptResult{};
    }
    co_return AttemptResult{Attempt::success, std::move(snapshot)};
}

ProviderMeter quotaMeter(const char* id, const char* label, double remaining,
                         std::optional<double> reset, double window)
{
    ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.label = QLatin1StringView(label);
    meter.kind = ProviderMeter::Kind::Percent;
    meter.used = std::clamp(100.0 - remaining, 0.0, 100.0);
    meter.limit = 100.0;
    if (reset) {
        meter.resetAt = base::Instant::fromSecondsSince1970(*reset);
    }
    meter.windowSeconds = window;
    return meter;
}

} // namespace

DevinService::DevinService(base::Clock& clock, QString home, QString configHome,
                           QString defaultServer)
    : m_clock(clock)
    , m_home(std::move(home))
    , m_configHome(std::move(configHome))
    , m_defaultServer(std::move(defaultServer))
    , m_worker(std::make_shared<base::SerialExecutor>(QStringLiteral("DevinService")))
{
}

DevinService::~DevinService() = default;

QString DevinService::credentialsPath() const
{
    const QString home = m_home.isEmpty() ? base::paths::home() : m_home;
    return home + QStringLiteral("/.local/share/devin/credentials.toml");
}

QString DevinService::databasePath() const
{
    const QString config = m_configHome.isEmpty() ? base::paths::xdgConfigHome() : m_configHome;
    return config + QStringLiteral("/Devin/User/globalStorage/state.vscdb");
}

bool DevinService::isConfigured() const
{
    return QFileInfo::exists(credentialsPath()) || QFileInfo::exists(databasePath());
}

QList<Candidate> DevinService::candidates(const QString& credentialsPath,
                                          const QString& databasePath, const QString& defaultServer)
{
    QList<Candidate> list;
    if (std::optional<Candidate> file = credentialsCandidate(credentialsPath, defaultServer)) {
        list.append(*file);
    }
    if (std::optional<Candidate> stored = databaseCandidate(databasePath, defaultServer)) {
        if (!list.contains(*stored)) {
            list.append(*stored);
        }
    }
    return list;
}

QCoro::Task<core::ProviderFetchOutcome> DevinService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const std::shared_ptr<base::SerialExecutor> worker = m_worker;
    const QString credentials = credentialsPath();
    const QString database = databasePath();
    const QString server = m_defaultServer;
    QFuture<QList<Candidate>> read = worker->run(
        [credentials, database, server] { return candidates(credentials, database, server); });
    const QList<Candidate> found = co_await read;
    core::ProviderFetchOutcome outcome;
    if (found.isEmpty()) {
        outcome.state = State::needsSetup(kSignInSentence);
        co_return outcome;
    }
    bool refused = false;
    for (const Candidate& candidate : found) {
        const AttemptResult result = co_await attemptCandidate(candidate, clock.now());
        if (result.attempt == Attempt::success) {
            outcome.snapshot = result.snapshot;
            co_return outcome;
        }
        refused = refused || result.attempt == Attempt::authFailure;
    }
    outcome.state =
        refused
            ? State::needsSetup(kSignInSentence)
            : State::transient(QStringLiteral("Devin quota data unavailable. Try again later."));
    co_return outcome;
}

std::optional<core::ProviderUsageSnapshot> DevinService::snapshot(const QByteArray& body,
                                                                  base::Instant now)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    const QJsonValue userStatus =
        json ? json->value(QLatin1StringView("userStatus")) : QJsonValue();
    const QJsonValue planStatusValue = userStatus.toObject().value(QLatin1StringView("planStatus"));
    if (!userStatus.isObject() || !planStatusValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject planStatus = planStatusValue.toObject();
    const QJsonObject planInfo = planStatus.value(QLatin1StringView("planInfo")).toObject();
    const QJsonValue planName = planInfo.value(QLatin1StringView("planName"));
    const QString plan = planName.isString() && !planName.toString().trimmed().isEmpty()
                             ? planName.toString().trimmed()
                             : QStringLiteral("Unknown");
    const bool hideDaily = planInfo.value(QLatin1StringView("hideDailyQuota")) == QJsonValue(true);
    // A number, or a text that is a number from end to end (no blanks around it).
    const auto number = [&planStatus](const char* key) {
        return base::json::looseDouble(planStatus.value(QLatin1StringView(key)));
    };
    const std::optional<double> daily = number("dailyQuotaRemainingPercent");
    const std::optional<double> weekly = number("weeklyQuotaRemainingPercent");
    const std::optional<double> dailyReset = number("dailyQuotaResetAtUnix");
    const std::optional<double> weeklyReset = number("weeklyQuotaResetAtUnix");
    const std::optional<double> overage = number("overageBalanceMicros");
    core::ProviderUsageSnapshot snapshot;
    if (daily && !hideDaily) {
        snapshot.meters.append(quotaMeter("daily", "Daily quota", *daily, dailyReset, 86400.0));
    }
    if (weekly) {
        snapshot.meters.append(
            quotaMeter("weekly", "Weekly quota", *weekly, weeklyReset, 604800.0));
    } else if (daily && hideDaily) {
        snapshot.meters.append(quotaMeter("weekly", "Weekly quota", *daily, weeklyReset, 604800.0));
    }
    if (overage) {
        ProviderMeter extra;
        extra.id = QStringLiteral("extra");
        extra.label = QStringLiteral("Extra usage balance");
        extra.kind = ProviderMeter::Kind::DollarValue;
        extra.used = std::max(0.0, *overage) / 1'000'000.0;
        snapshot.meters.append(extra);
    }
    if (snapshot.meters.isEmpty()) {
        return std::nullopt;
    }
    snapshot.plan = plan;
    snapshot.refreshedAt = now;
    const bool hasWeekly =
        std::any_of(snapshot.meters.cbegin(), snapshot.meters.cend(),
                    [](const ProviderMeter& m) { return m.id == QLatin1String("weekly"); });
    snapshot.menuBarMeterID = hasWeekly ? QStringLiteral("weekly") : snapshot.meters.front().id;
    return snapshot;
}

} // namespace quillmere::providers::devin
