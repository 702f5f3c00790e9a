/*
 * Stores the widget host's self-report as a small JSON file in the app-group container and reads
 * it back. Saving encodes the record and replaces the file atomically; loading runs from path to
 * bytes to JSON object to strict decoding, and a failure at any step ends as std::nullopt. Both
 * ask for the path anew on each call, so nothing is kept between them.
 */
#include "widgets/contract/WidgetSelfReport.h"

#include "base/Files.h"
#include "widgets/contract/ContractJson.h"
#include "widgets/contract/WidgetStore.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kRecordedAt{"recordedAt"};
constexpr QLatin1StringView kBundleVersion{"bundleVersion"};
constexpr QLatin1StringView kBundlePath{"bundlePath"};
constexpr QLatin1StringView kSelfReportKind{"kind"};
constexpr QLatin1StringView kPayloadReadStatus{"payloadReadStatus"};
constexpr QLatin1StringView kPayloadUpdatedAt{"payloadUpdatedAt"};
constexpr QLatin1StringView kResolvedToolID{"resolvedToolID"};
// 1 << 20 is 1,048,576 bytes, the limit load() passes when reading the file.
constexpr qint64 kMaxReportBytes = 1 << 20;
} // namespace

void WidgetSelfReport::write(ContractWriter& writer) const
{
    writer.setDate(kRecordedAt, recordedAt);
    writer.set(kBundleVersion, bundleVersion);
    writer.set(kBundlePath, bundlePath);
    writer.set(kSelfReportKind, kind);
    writer.set(kPayloadReadStatus, payloadReadStatus);
    writer.setOptionalDate(kPayloadUpdatedAt, payloadUpdatedAt);
    writer.setOptional(kResolvedToolID, resolvedToolID);
}

std::optional<WidgetSelfReport> WidgetSelfReport::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    // The initializers fill the members by position, so their order must follow the declaration.
    // Most are strings, so two swapped ones would still compile. Braces also guarantee that the
    // reads run from left to right.
    WidgetSelfReport report{
        reader.requiredDate(kRecordedAt),          reader.requiredString(kBundleVersion),
        reader.requiredString(kBundlePath),        reader.requiredString(kSelfReportKind),
        reader.requiredString(kPayloadReadStatus), reader.optionalDate(kPayloadUpdatedAt),
        reader.optionalString(kResolvedToolID)};
    return reader.ok() ? std::optional(std::move(report)) : std::nullopt;
}

std::optional<QString> WidgetSelfReport::fileURL()
{
    const std::optional<QString> container = appGroupContainerURL();
    if (!container) {
        return std::nullopt;
    }
    // Only builds the path; whether a file exists there shows when it is read.
    return *container + QLatin1Char('/') + WidgetStore::selfReportFileName();
}

std::optional<WidgetSelfReport> WidgetSelfReport::load()
{
    const std::optional<QString> path = fileURL();
    if (!path) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = base::readFile(*path, kMaxReportBytes);
    if (!bytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Valid JSON with another top level, such as an array, is turned away here too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromJson(document.object());
}

bool WidgetSelfReport::save() const
{
    const std::optional<QString> path = fileURL();
    const std::optional<QJsonObject> json = encodeRecord(*this);
    // Both are checked before the disk is touched, so a report that cannot be encoded leaves the
    // previous file in place.
    if (!path || !json) {
        return false;
    }
    return base::writeFileAtomically(*path, QJsonDocument(*json).toJson(QJsonDocument::Compact))
        .isOk();
}

} // namespace quillmere::widgets
