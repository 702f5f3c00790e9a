#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "providers/cursor/CursorUsageData.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::base {
class SerialExecutor;
}
namespace quillmere::platform {
class ReadOnlyDatabase;
}

namespace quillmere::providers::cursor {

// Reads what Cursor keeps on this computer about the user's own work: each day's Tab and
// Composer suggestion statistics and today's Composer conversations from its state database,
// and the AI share of the latest commits from its code-tracking database. Both are Cursor's,
// opened read-only in place for one short read transaction a pass, never copied or written.
// read() runs on the reader's own worker and may be called from the main thread; the static
// steps are blocking. While neither database nor its -wal changed and the day is the same,
// read() answers the last good reading without opening them again. No credentials, no network.
class CursorAuthReader {
public:
    // Which of the two key-value tables a state database has.
    struct StateTables {
        bool diskKV = false;
        bool itemTable = false;
    };

    // A larger conversation record is passed over: parsing it would take several times its
    // size.
    static constexpr qint64 kMaxConversationBytes = 32 << 20;

    // The folders default to the user's.
    explicit CursorAuthReader(QString configHome = {}, QString home = {});
    ~CursorAuthReader();

    QString stateDBPath() const;
    QString trackingDBPath() const;

    // The usage at `now`; nullopt when a database exists but was busy, locked or damaged, so
    // the caller keeps its last reading rather than show part of one. Missing files only
    // leave their parts empty.
    QCoro::Task<std::optional<CursorUsageData>> read(base::Instant now,
                                                     base::Calendar calendar = base::Calendar());

    static std::optional<CursorUsageData> readUsageData(const QString& stateDBPath,
                                                        const QString& trackingDBPath,
                                                        base::Instant now,
                                                        const base::Calendar& calendar);

    // Which key-value tables `database` has; *failed set when it could not tell.
    static StateTables stateTables(const platform::ReadOnlyDatabase& database, bool* failed);
    // A key's value from cursorDiskKV, else ItemTable, without the double quotes Cursor puts
    // around some values; *failed set when a read failed (busy, locked, damaged).
    static std::optional<QString> lookupValue(const platform::ReadOnlyDatabase& database,
                                              const StateTables& tables, const QString& key,
                                              bool* failed);

    static constexpr int kAttributionCommits = 20;

private:
    struct LastPass;

    const QString m_configHome;
    const QString m_home;
    const std::shared_ptr<LastPass> m_lastPass; // touched only on m_worker
    // Declared last so it is destroyed first: queued work finishes before what it uses goes.
    std::unique_ptr<base::SerialExecutor> m_worker;
};

} // namespace quillmere::providers::cursor
