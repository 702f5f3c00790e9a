#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "providers/opencode/OpenCodeHosts.h"
#include "providers/opencode/OpenCodeUsageSummary.h"
#include "providers/opencode/OpenCodeV2SignIn.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace quillmere::base {
class Clock;
class SerialExecutor;
} // namespace quillmere::base

namespace quillmere::providers::opencode {

// Reads what OpenCode keeps in its data folders (OPENCODE_DATA_DIR, then
// ~/.local/share/opencode) into one summary: its opencode.db stores, each read from a private
// copy with its "-wal" and "-shm" (the live files are only copied), or else its older
// per-message files. A store whose size and date are unchanged
// is not read again, nor is a settled message folder; a busy or broken store keeps its last good
// records. Calls run one at a time on the service's own worker; create and destroy on the main
// thread. The clock outlives the service.
class OpenCodeStorageService {
public:
    // One unit of usage: a session row of a database, or one assistant message file.
    struct UsageRecord {
        QString sessionID;
        QString provider = QStringLiteral("unknown");
        QString model = QStringLiteral("unknown");
        qint64 input = 0;
        qint64 output = 0;
        qint64 reasoning = 0;
        qint64 cacheRead = 0;
        qint64 cacheWrite = 0;
        double cost = 0.0;
        base::Instant time = base::Instant::distantPast(); // when unknown

        bool operator==(const UsageRecord&) const = default;

        qint64 tokens() const;
        bool isGo() const;
        bool isZen() const;
    };

    // (time, dollars) of a Go record: what the Go window estimate sums.
    using GoSpend = std::pair<base::Instant, double>;

    // What one read of a database gives: nullopt halves could not be read.
    struct DatabaseRead {
        std::optional<QList<UsageRecord>> records;
        std::optional<OpenCodeV2SignIn> signIn;
    };

    explicit OpenCodeStorageService(base::Clock& clock, base::Calendar calendar = base::Calendar(),
                                    OpenCodeHosts hosts = OpenCodeHosts::configured());
    ~OpenCodeStorageService();
    OpenCodeStorageService(const OpenCodeStorageService&) = delete;
    OpenCodeStorageService& operator=(const OpenCodeStorageService&) = delete;

    // The whole local usage as of now. Never fails: what cannot be read means fewer records.
    QCoro::Task<OpenCodeUsageSummary> loadSummary();
    // The sign-in the databases of the last loadSummary() hold: the first login, else the first
    // signed-out or unreadable one, else v1; nullopt without a database.
    QCoro::Task<std::optional<OpenCodeV2SignIn>> v2SignIn();
    static std::optional<OpenCodeV2SignIn>
    combineSignIns(const QList<std::optional<OpenCodeV2SignIn>>& states);

    // Existing data folders: OPENCODE_DATA_DIR's comma-separated entries (blanks trimmed, "~"
    // expanded), then ~/.local/share/opencode; each once. Any thread.
    static QStringList dataDirectories();
    // OpenCode left a store, message folder or account file in a data folder. Any thread.
    static bool isInstalled();
    // The Go and Zen marks of the account files (account.json, auth.json) of the folders.
    static std::pair<bool, bool> detectAccountPlans(const QStringList& folders);

    // Today runs from `startOfToday` to `windowsEnd` (the start of the day after tomorrow): a
    // record dated later belongs to no window.
    static OpenCodeUsageSummary buildSummary(const QList<UsageRecord>& records,
                                             base::Instant startOfToday, base::Instant windowsEnd,
                                             base::Instant now, bool goAccount, bool zenAccount);
    // The same over several lists, as if they were one.
    static OpenCodeUsageSummary buildSummary(const QList<QList<UsageRecord>>& parts,
                                             base::Instant startOfToday, base::Instant windowsEnd,
                                             base::Instant now, bool goAccount, bool zenAccount);
    // The five-hour, weekly and monthly windows of the spend, in that order.
    static QList<OpenCodeGoWindow> estimateGoWindows(const QList<GoSpend>& entries,
                                                     base::Instant now);

    // A database's session rows and sign-in, read from a private copy (with its "-wal" and
    // "-shm") in a fresh folder of the temporary folder, removed afterwards; the live files are
    // only copied. nullopt when the copy cannot be made or opened. Blocking.
    static std::optional<DatabaseRead> queryDatabase(const QString& path,
                                                     const OpenCodeHosts& hosts);
    // A `model` column ("anthropic/claude-x" or a JSON object) as (provider, model).
    static std::pair<QString, QString> parseModelColumn(const QString& text);
    static std::pair<QString, QString> splitModelPath(const QString& text);
    // A legacy session folder's assistant messages, in listing order. Blocking.
    static QList<UsageRecord> parseMessageFolder(const QString& folder);

private:
    struct Caches; // touched only on the worker

    base::Clock& m_clock;
    const base::Calendar m_calendar;
    const std::shared_ptr<Caches> m_caches;
    std::unique_ptr<base::SerialExecutor> m_worker; // declared last: drains before the caches go
};

} // namespace quillmere::providers::opencode

// Its members move by their bytes: growing a list of records copies no strings.
Q_DECLARE_TYPEINFO(quillmere::providers::opencode::OpenCodeStorageService::UsageRecord,
                   Q_RELOCATABLE_TYPE);
