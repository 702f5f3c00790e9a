#include "providers/grok/GrokCLIUsage.h"

#include "base/Clock.h"
#include "base/Paths.h"
#include "system/ChildProcess.h"
#include "system/ProgramLocator.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmere::providers::grok::GrokCLIUsage {

namespace {

Q_LOGGING_CATEGORY(lcGrokCLIUsage, "quillmere.GrokCLIUsage")

constexpr double kInputsSettle = 300.0;
constexpr double kAnswerLifetime = 1800.0;
constexpr qint64 kStreamLimit = 256 * 1024;

std::optional<base::Instant> modified(const QString& path, bool followLinks)
{
    QFileInfo info(followLinks ? QFileInfo(path).canonicalFilePath() : path);
    if (info.filePath().isEmpty() || !info.exists()) {
        return std::nullopt;
    }
    const QDateTime stamp = info.lastModified();
    if (!stamp.isValid()) {
        return std::nullopt;
    }
    return base::Instant::fromMilliseconds(static_cast<double>(stamp.toMSecsSinceEpoch()));
}

std::optional<QString> trimmedText(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool shouldReuse(const Answer& answer, base::Instant attemptAt, base::Instant now)
{
    const double age = now - attemptAt;
    switch (answer.kind) {
    case Answer::Kind::reading: {
        if (age >= kAnswerLifetime) {
            return false;
        }
        const std::optional<base::Instant>& reset = answer.reading.resetsAt;
        return !reset || *reset <= attemptAt || *reset > now;
    }
    case Answer::Kind::failed:
        return age < kAnswerLifetime;
    case Answer::Kind::signedOut:
    case Answer::Kind::teamManaged:
    case Answer::Kind::unsupported:
        return true;
    }
    return false;
}

} // namespace

std::optional<Reading> parseReading(const QString& text)
{
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || open >= close) {
        return std::nullopt;
    }
    const QJsonDocument document =
        QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue status = object.value(QLatin1StringView("status"));
    if (!status.isString() ||
        status.toString().compare(QLatin1StringView("ok"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const QJsonValue used = object.value(QLatin1StringView("usedPercent"));
    if (!used.isDouble() || !std::isfinite(used.toDouble())) {
        return std::nullopt;
    }
    Reading reading;
    reading.usedPercent = std::clamp(used.toDouble(), 0.0, 100.0);
    const QJsonValue resets = object.value(QLatin1StringView("resetsAt"));
    if (resets.isString()) {
        reading.resetsAt = base::Instant::fromIso8601(resets.toString());
    }
    reading.plan = trimmedText(object.value(QLatin1StringView("plan")));
    reading.period =
        trimmedText(object.value(QLatin1StringView("period"))).value_or(QString()).toLower();
    const QJsonValue payg = object.value(QLatin1StringView("payAsYouGo"));
    if (payg.isObject()) {
        reading.payAsYouGo = trimmedText(payg.toObject().value(QLatin1StringView("mode")));
    }
    return reading;
}

Answer classify(int exitStatus, const QByteArray& standardOutput, const QByteArray& standardError)
{
    const QString output = QString::fromUtf8(standardOutput);
    if (std::optional<Reading> reading = parseReading(output)) {
        return Answer{Answer::Kind::reading, *reading};
    }
    const QString all = (output + QLatin1Char('\n') + QString::fromUtf8(standardError)).toLower();
    if (all.contains(QLatin1StringView("managed by your team"))) {
        return Answer{Answer::Kind::teamManaged, {}};
    }
    if (exitStatus == 0) {
        return Answer{};
    }
    if (all.contains(QLatin1StringView("here yet")) ||
        all.contains(QLatin1StringView("usage yet"))) {
        return Answer{Answer::Kind::unsupported, {}};
    }
    if (all.contains(QLatin1StringView("not signed in")) ||
        all.contains(QLatin1StringView("not logged in"))) {
        return Answer{Answer::Kind::signedOut, {}};
    }
    return Answer{};
}

Reader::Reader(base::Clock& clock, QString home)
    : m_clock(clock)
    , m_home(home.isEmpty() ? base::paths::home() : std::move(home))
{
}

Reader::~Reader() = default;

QStringList Reader::candidates() const
{
    // grok's own install places only: another program called grok may sit on PATH.
    return {m_home + QStringLiteral("/.grok/bin/grok"), m_home + QStringLiteral("/.local/bin/grok"),
            system::ProgramLocator::homebrewPrefix() + QStringLiteral("/bin/grok"),
            QStringLiteral("/usr/local/bin/grok")};
}

std::optional<QString> Reader::locate() const
{
    for (const QString& place : candidates()) {
        if (system::ProgramLocator::isExecutableFile(place)) {
            return place;
        }
    }
    return std::nullopt;
}

std::optional<Inputs> Reader::inputs() const
{
    const std::optional<QString> binary = locate();
    if (!binary) {
        return std::nullopt;
    }
    return Inputs{*binary, modified(*binary, true),
                  modified(m_home + QStringLiteral("/.grok/auth.json"), false)};
}

QCoro::Task<std::optional<State>> Reader::currentState()
{
    if (m_inFlight) {
        QFuture<std::optional<State>> running = *m_inFlight;
        std::optional<State> joined = co_await running;
        if (joined) {
            joined->fresh = false;
        }
        co_return joined;
    }
    auto promise = std::make_shared<QPromise<std::optional<State>>>();
    promise->start();
    m_inFlight = promise->future();
    const std::optional<State> state = co_await ask();
    m_inFlight.reset();
    promise->addResult(state);
    promise->finish();
    co_return state;
}

QCoro::Task<std::optional<State>> Reader::ask()
{
    const base::Instant now = m_clock.now();
    const std::optional<Inputs> before = inputs();
    if (!before) {
        co_return std::nullopt;
    }
    if (m_lastAttempt && m_lastAttemptAt && m_lastAnswer) {
        const bool changed = *before != *m_lastAttempt && now - *m_lastAttemptAt >= kInputsSettle;
        if (!changed && shouldReuse(*m_lastAnswer, *m_lastAttemptAt, now)) {
            co_return State{*m_lastAnswer, *m_lastAttemptAt, false};
        }
    }
    const Answer answer = co_await run(before->binary);
    const std::optional<Inputs> after = inputs();
    m_lastAttempt = after ? *after : *before;
    m_lastAttemptAt = now;
    m_lastAnswer = answer;
    if (answer.kind == Answer::Kind::reading) {
        qCInfo(lcGrokCLIUsage, "Grok usage from grok usage --json: %s",
               qUtf8Printable(answer.reading.period));
    } else {
        qCInfo(lcGrokCLIUsage, "grok usage --json gave no usage; asked again when grok or its "
                               "sign-in changes, or in 30 min if it gave no answer at all");
    }
    co_return State{answer, now, true};
}

QCoro::Task<Answer> Reader::run(QString binary)
{
    system::ChildProcessRequest request;
    request.program = binary;
    request.arguments = {QStringLiteral("usage"), QStringLiteral("--json")};
    request.environment = {{QStringLiteral("GROK_DISABLE_AUTOUPDATER"), QStringLiteral("1")},
                           {QStringLiteral("NO_COLOR"), QStringLiteral("1")}};
    request.workingDirectory = m_home;
    request.timeoutSeconds = 30.0;
    request.graceSeconds = 3.0;
    request.outputLimit = kStreamLimit;
    request.budgetName = QStringLiteral("grok-cli-usage");
    const system::ChildProcessResult result =
        co_await system::ChildProcess::run(std::move(request), m_clock);
    if (!result.started() || result.signal || result.timedOut) {
        co_return Answer{};
    }
    co_return classify(result.exitCode, result.standardOutput, result.standardError);
}

} // namespace quillmere::providers::grok::GrokCLIUsage
