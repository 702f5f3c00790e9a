#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// What the widget host leaves next to the payload each time one of its widgets reads it, so
// that the application can tell why widgets look wrong. A plain value without equality; decodes
// strictly (a report that does not decode counts as no report).
struct WidgetSelfReport {
    base::Instant recordedAt;
    QString bundleVersion;     // the host program's version, or "unknown"
    QString bundlePath;        // the host program's path
    QString kind;              // "accounts", "accounts-limit", "dashboard", "focus" or "sparkline"
    QString payloadReadStatus; // WidgetStore::toRaw of the read
    std::optional<base::Instant> payloadUpdatedAt; // only when later than the distant past
    std::optional<QString> resolvedToolID;

    void write(ContractWriter& writer) const;
    static std::optional<WidgetSelfReport> fromJson(const QJsonObject& json);

    // "widget-self-report.json" next to the payload; std::nullopt without a container.
    static std::optional<QString> fileURL();
    // Reads and decodes the report; std::nullopt for no container, no file, an unreadable file or
    // a report that does not decode.
    static std::optional<WidgetSelfReport> load();
    // Writes the report atomically; false on any failure (callers go on regardless).
    bool save() const;
};

} // namespace quillmere::widgets
