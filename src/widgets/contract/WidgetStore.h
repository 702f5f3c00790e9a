#pragma once

#include <QString>

#include <optional>

namespace quillmere::widgets {

// The app-group container shared by the application, its agent tool server and the widget host:
// <XDG data home>/quillmere/group. std::nullopt when the environment names no home at all.
// Nothing is created.
std::optional<QString> appGroupContainerURL();

// Names and outcomes of the shared data files. The payload operations themselves are members of
// WidgetPayload; the self-report location is WidgetSelfReport::fileURL().
class WidgetStore {
public:
    WidgetStore() = delete;

    enum class ReadStatus { Ok, NoContainer, Missing, Unreadable, DecodeFailed };
    // The case name as stored in text: "ok", "noContainer", "missing", "unreadable",
    // "decodeFailed".
    static QString toRaw(ReadStatus status);
    static std::optional<ReadStatus> fromRaw(const QString& raw);

    static QString payloadFileName() { return QStringLiteral("widget-payload.json"); }
    static QString selfReportFileName() { return QStringLiteral("widget-self-report.json"); }
    // The payload file's full path; std::nullopt without a container.
    static std::optional<QString> payloadFileURL();
};

} // namespace quillmere::widgets
