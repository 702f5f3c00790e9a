#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::system {

// One record of the user's private record database: a type, a name unique within it, and text
// and date fields.
struct CloudRecord {
    QString type;
    QString name;
    QString envelope;
    QString machineLabel;
    base::Instant pushedAt;
    QString platform;
};

// Why a request to the record database failed. `code` follows the database's error codes
// (3 and 4 are network errors, 2 a partial failure whose per-item errors are in `itemErrors`).
struct CloudRecordError {
    bool isDatabaseError = true; // false: some other failure, without a code
    int code = 0;
    std::optional<double> retryAfter; // seconds the database asks us to wait
    QList<CloudRecordError> itemErrors;
    QString description;
};

// The user's private record database. Linux has none (shared() is never available), so
// nothing is ever saved or removed; the interface stays so the web record's bookkeeping is
// the same wherever a database exists. Main thread.
class CloudRecordStore {
public:
    // Called once, on the main thread, with nullopt on success.
    using Completion = std::function<void(const std::optional<CloudRecordError>&)>;

    virtual ~CloudRecordStore() = default;
    virtual bool isAvailable() const = 0;
    // Saves `record` whatever the server holds under its name.
    virtual void save(const CloudRecord& record, Completion done) = 0;
    virtual void remove(const QString& name, Completion done) = 0;

    // The program's store: no database.
    static CloudRecordStore& shared();
};

} // namespace quillmere::system
