#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "providers/hermes/HermesUsage.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::base {
class SerialExecutor;
}

namespace quillmere::providers::hermes {

// Sums Hermes Agent's own SQLite stores (its state.db and up to 16 profiles' ones) into this
// month's buckets. The stores are opened read-only in place, never copied; a read is skipped
// while the month and every file's size and date (write-ahead logs included) are unchanged,
// and a busy or failed store keeps the last good month. Calls queue on the reader's own
// worker; create and destroy on the main thread.
class HermesUsageReader {
public:
    struct FileStamp {
        QString path;
        qint64 size = 0; // 0 for a missing or empty file
        std::optional<base::Instant> modified;

        bool operator==(const FileStamp&) const = default;
    };

    struct Key {
        base::Instant monthStart;
        QList<FileStamp> files;

        bool operator==(const Key&) const = default;
    };

    explicit HermesUsageReader(QString home);
    ~HermesUsageReader();
    HermesUsageReader(const HermesUsageReader&) = delete;
    HermesUsageReader& operator=(const HermesUsageReader&) = delete;

    // The reader of hermesHome() of this process, made on first use. Main thread.
    static HermesUsageReader& shared();

    // This month's usage as of `now` in `calendar`. Never fails.
    QCoro::Task<HermesUsage::Month> monthUsage(base::Instant now, base::Calendar calendar);

    // Blocking: the stores in reading order: <home>/state.db, then the first 16 profiles'.
    static QList<QString> databaseFiles(const QString& home);
    // Blocking: one store's rows since `monthStart`; nullopt on any SQLite failure.
    static std::optional<QList<HermesUsage::Row>> queryRows(const QString& path,
                                                            base::Instant monthStart);
    static FileStamp stamp(const QString& path);

private:
    struct State; // touched only on the worker

    const QString m_home;
    const std::shared_ptr<State> m_state;
    std::unique_ptr<base::SerialExecutor> m_worker; // declared last: drains before m_state goes
};

// The month's tokens Hermes billed through Nous Portal, from the shared reader.
QCoro::Task<qint64> hermesTokensThisMonth();

} // namespace quillmere::providers::hermes
