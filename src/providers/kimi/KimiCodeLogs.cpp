#include "providers/kimi/KimiCodeLogs.h"

#include "base/Json.h"
#include "base/Paths.h"
#include "core/ProviderJson.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <initializer_list>

namespace quillmere::providers::kimi::KimiCodeLogs {

namespace {

constexpr double kFiveHours = 18'000.0;
constexpr double kWeek = 604'800.0;
constexpr double kLogMillisecondsAbove = 1e10;
constexpr int kMaxFiles = 200;

// Spellings of one quantity: the first that holds a number counts, so a record that repeats a
// count under another name is not added twice.
const std::initializer_list<std::initializer_list<const char*>> kTokenGroups = {
    {"input", "input_tokens", "prompt_tokens"},
    {"output", "output_tokens", "completion_tokens"},
    {"input_other", "inputOther"},
    {"input_cache_read", "inputCacheRead"},
    {"input_cache_creation", "inputCacheCreation"},
};

std::optional<UsageEvent> eventOf(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject record = document.object();
    const QJsonValue type = record.value(QLatin1StringView("type"));
    if (!type.isString() || !type.toString().toLower().contains(QLatin1StringView("usage"))) {
        return std::nullopt;
    }
    const QJsonValue usage = record.value(QLatin1StringView("usage"));
    if (!usage.isObject()) {
        return std::nullopt;
    }
    const double tokens = tokenCount(usage.toObject());
    if (!(tokens > 0.0)) {
        return std::nullopt;
    }
    double time =
        core::jsonDouble(record.value(QLatin1StringView("time")))
            .value_or(core::jsonDouble(record.value(QLatin1StringView("timestamp"))).value_or(0.0));
    if (time > kLogMillisecondsAbove) {
        time /= 1000.0;
    }
    if (!(time > 0.0)) {
        return std::nullopt;
    }
    return UsageEvent{time, tokens};
}

// The iterator descends into hidden folders even when it does not list them.
bool isInsideHidden(const QString& root, const QString& path)
{
    const QStringList parts = QDir(root).relativeFilePath(path).split(QLatin1Char('/'));
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& part) { return part.startsWith(QLatin1Char('.')); });
}

} // namespace

QStringList sessionRoots()
{
    QStringList roots;
    const QString home =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("KIMI_CODE_HOME"));
    if (!home.isEmpty()) {
        roots.append(home + QStringLiteral("/sessions"));
    }
    const QString userHome = base::paths::home();
    roots.append(userHome + QStringLiteral("/.kimi-code/sessions"));
    roots.append(userHome + QStringLiteral("/.kimi/sessions"));
    return roots;
}

bool hasSessionRoot()
{
    const QStringList roots = sessionRoots();
    return std::any_of(roots.begin(), roots.end(),
                       [](const QString& root) { return QFileInfo::exists(root); });
}

QStringList recentFiles(int limit, double maxAge, base::Instant now)
{
    const base::Instant cutoff = now - maxAge;
    QStringList files;
    for (const QString& root : sessionRoots()) {
        // No QDir::Hidden: hidden files and folders are skipped; links are neither listed nor
        // followed, so a link cannot lead the walk out of the session folders.
        QDirIterator it(root, {QStringLiteral("wire.jsonl")},
                        QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isFile() || info.fileName() != QLatin1StringView("wire.jsonl") ||
                isInsideHidden(root, info.filePath())) {
                continue;
            }
            const QDateTime modified = info.lastModified();
            if (!modified.isValid() || base::Instant::fromDateTime(modified) < cutoff) {
                continue;
            }
            files.append(info.filePath());
            if (files.size() >= limit) {
                return files;
            }
        }
    }
    return files;
}

double tokenCount(const QJsonObject& usage)
{
    double total = 0.0;
    for (const auto& group : kTokenGroups) {
        for (const char* key : group) {
            if (const std::optional<double> value =
                    core::jsonDouble(usage.value(QLatin1StringView(key)))) {
                total += *value;
                break;
            }
        }
    }
    return total;
}

QList<UsageEvent> events(const QString& path)
{
    QList<UsageEvent> list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return list;
    }
    // Line by line, so memory stays bounded by the longest line, not the file.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.trimmed().isEmpty()) {
            continue;
        }
        if (const std::optional<UsageEvent> event = eventOf(line)) {
            list.append(*event);
        }
    }
    return list;
}

std::optional<core::ProviderUsageSnapshot> localSnapshot(base::Instant now)
{
    const QStringList files = recentFiles(kMaxFiles, kWeek, now);
    if (files.isEmpty()) {
        return std::nullopt;
    }
    double fiveHours = 0.0;
    double week = 0.0;
    for (const QString& file : files) {
        for (const UsageEvent& event : events(file)) {
            const double age = now.secondsSince1970 - event.time;
            if (age < 0.0) {
                continue;
            }
            if (age <= kFiveHours) {
                fiveHours += event.tokens;
            }
            if (age <= kWeek) {
                week += event.tokens;
            }
        }
    }
    if (!(week > 0.0)) {
        return std::nullopt;
    }
    const auto meter = [](const char* id, const char* label, double used) {
        core::ProviderMeter m;
        m.id = QLatin1StringView(id);
        m.label = QLatin1StringView(label);
        m.kind = core::ProviderMeter::Kind::Count;
        m.used = used;
        m.unit = QStringLiteral("tokens");
        return m;
    };
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QStringLiteral("Kimi Code CLI");
    snapshot.meters = {meter("session", "5-Hour Tokens", fiveHours),
                       meter("weekly", "Weekly Tokens", week)};
    snapshot.refreshedAt = now;
    snapshot.menuBarMeterID = QStringLiteral("session");
    return snapshot;
}

} // namespace quillmere::providers::kimi::KimiCodeLogs
