/*
 * Locates, writes, reads and removes the widget payload file, and converts read outcomes to and
 * from their text names. Each file operation first asks payloadFileURL(), which builds on
 * appGroupContainerURL(), and gives up when there is no container. Writing and removing share a
 * failure count and the last logged reason, both private to the process, so another process
 * calling consecutiveWriteFailures() sees its own count and not the writer's.
 */
#include "widgets/contract/WidgetStore.h"

#include "base/Files.h"
#include "base/Logging.h"
#include "base/Paths.h"
#include "base/StorageNotice.h"
#include "widgets/contract/WidgetPayload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace quillmere::widgets {

Q_LOGGING_CATEGORY(lcWidget, "quillmere.widget")

namespace {

// Only the application writes the payload, from its main thread, so a plain counter will do.
int g_consecutiveWriteFailures = 0;
// Why the last failed write failed; empty after a good one.
QString g_lastFailureReason;

bool isUsableFolder(const QString& path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}

} // namespace

// One usable variable is enough: with XDG_DATA_HOME="data" and HOME="/home/u" the first is
// rejected as relative, the second passes, and the folder is looked up. An unset variable arrives
// here as an empty string and is rejected too.
std::optional<QString> appGroupContainerURL()
{
    // XDG says a relative XDG_DATA_HOME is to be ignored; without it and without a home there is
    // nowhere to share files.
    if (!isUsableFolder(qEnvironmentVariable("XDG_DATA_HOME")) &&
        !isUsableFolder(qEnvironmentVariable("HOME"))) {
        return std::nullopt;
    }
    return base::paths::appGroupFolder();
}

QString WidgetStore::toRaw(ReadStatus status)
{
    // There is no default case, so a compiler with switch warnings on can point out a status added
    // without a name. The empty result below is reached only by a value outside the enum.
    switch (status) {
    case ReadStatus::Ok:
        return QStringLiteral("ok");
    case ReadStatus::NoContainer:
        return QStringLiteral("noContainer");
    case ReadStatus::Missing:
        return QStringLiteral("missing");
    case ReadStatus::Unreadable:
        return QStringLiteral("unreadable");
    case ReadStatus::DecodeFailed:
        return QStringLiteral("decodeFailed");
    }
    return {};
}

std::optional<WidgetStore::ReadStatus> WidgetStore::fromRaw(const QString& raw)
{
    // Searching through toRaw() keeps each name in one place, but this list is kept by hand: a
    // status left out of it could be written as text and not read back. The match is exact, so
    // "OK" gives std::nullopt.
    for (const ReadStatus status : {ReadStatus::Ok, ReadStatus::NoContainer, ReadStatus::Missing,
                                    ReadStatus::Unreadable, ReadStatus::DecodeFailed}) {
        if (toRaw(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

std::optional<QString> WidgetStore::payloadFileURL()
{
    const std::optional<QString> container = appGroupContainerURL();
    if (!container) {
        return std::nullopt;
    }
    return *container + QLatin1Char('/') + payloadFileName();
}

// A missing container returns false without raising the failure count, whereas a failed encode or
// save raises it by one. Three saves failing in a row for the same reason leave the count at 3 and
// one log line; a successful save then resets both, so the same reason is logged again if it
// returns.
bool WidgetPayload::write() const
{
    const std::optional<QString> path = WidgetStore::payloadFileURL();
    if (!path) {
        qCCritical(lcWidget) << "write skipped: App Group container URL unavailable";
        return false;
    }
    bool cleaned = false;
    const std::optional<QJsonObject> json = toJson(&cleaned);
    if (cleaned) {
        qCWarning(lcWidget) << "payload held non-finite numbers; written as 0 or left out";
    }
    if (!json) {
        // Counted as a failure so that the publisher's health check sees writes stopping.
        qCCritical(lcWidget) << "write skipped: payload encode failed";
        ++g_consecutiveWriteFailures;
        return false;
    }
    const base::Status status =
        base::writeFileAtomically(*path, QJsonDocument(*json).toJson(QJsonDocument::Compact));
    if (!status) {
        // Named by the file alone, as the user's folders stay out of this line; said once for
        // each cause while the writes keep failing.
        const QString reason =
            base::StorageNotice::shared().reason(*path).value_or(QStringLiteral("unknown cause"));
        if (reason != g_lastFailureReason) {
            // Both values go into one arg() call, so a "%1" inside the reason stays as text and is
            // not replaced.
            qCCritical(lcWidget).noquote() << QStringLiteral("write failed: %1 not saved (%2)")
                                                  .arg(WidgetStore::payloadFileName(), reason);
            g_lastFailureReason = reason;
        }
        ++g_consecutiveWriteFailures;
        return false;
    }
    g_consecutiveWriteFailures = 0;
    g_lastFailureReason.clear();
    return true;
}

// The returned payload is empty() for every status but Ok, so callers must look at the status to
// tell a failed read from real data. The error pointer is handed to readFile() alone; the other
// outcomes leave it untouched.
std::pair<WidgetPayload, WidgetStore::ReadStatus> WidgetPayload::read(QString* error)
{
    using ReadStatus = WidgetStore::ReadStatus;
    const std::optional<QString> path = WidgetStore::payloadFileURL();
    if (!path) {
        return {empty(), ReadStatus::NoContainer};
    }
    // Tested before reading so that a file not yet written is told apart from one that can't be
    // read. A dangling symbolic link also counts as Missing.
    if (!QFileInfo::exists(*path)) {
        return {empty(), ReadStatus::Missing};
    }
    const std::optional<QByteArray> bytes = base::readFile(*path, kMaxFileBytes, error);
    if (!bytes) {
        return {empty(), ReadStatus::Unreadable};
    }
    std::optional<WidgetPayload> payload = decode(*bytes);
    if (!payload) {
        return {empty(), ReadStatus::DecodeFailed};
    }
    return {std::move(*payload), ReadStatus::Ok};
}

void WidgetPayload::removeFile()
{
    const std::optional<QString> path = WidgetStore::payloadFileURL();
    if (!path) {
        qCCritical(lcWidget) << "recovery skipped: container URL unavailable";
        return;
    }
    QFile file(*path);
    // A file that is already gone counts as a successful recovery and clears the failure count. If
    // the removal below fails, the count is kept.
    if (!file.exists()) {
        g_consecutiveWriteFailures = 0;
        return;
    }
    if (!file.remove()) {
        qCCritical(lcWidget).noquote() << "recovery failed:" << file.errorString();
        return;
    }
    qCInfo(lcWidget) << "payload removed; next publish will rewrite it";
    g_consecutiveWriteFailures = 0;
}

int WidgetPayload::consecutiveWriteFailures()
{
    return g_consecutiveWriteFailures;
}

} // namespace quillmere::widgets
