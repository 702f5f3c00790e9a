#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::services {

// The short, scrubbed record of one crash that is sent to the crash-report endpoint.
struct CrashReport {
    int schema = 1;
    QString app = QStringLiteral("linux");
    QString version;
    QString build;
    QString os;
    QString arch;
    QString crashedAt; // ISO 8601 in UTC without fraction; empty when unknown
    QString kind;
    QString reason;
    QStringList frames; // top of the stack first, at most 40
    std::optional<QString> binary;

    bool operator==(const CrashReport&) const = default;

    // The eleven keys; "binary" only when it has a value.
    QJsonObject toJson() const;
};

} // namespace quillmere::services
