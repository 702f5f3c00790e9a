#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetConfiguration.h"
#include "widgets/contract/WidgetStore.h"

#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quillmere::widgets {
struct WidgetPayload;
struct WidgetToolSnapshot;
struct WidgetDashboard;
struct SparklinePoint;
} // namespace quillmere::widgets

namespace quillmere::widgets::extension {

// The five widgets of the host, in the order the gallery offers them.
enum class WidgetKind { Focus, Accounts, AccountsLimit, Sparkline, Dashboard };
enum class WidgetFamily { Small, Medium, Large, ExtraLarge };

// "QuillmereFocus", … : the permanent identities placements are stored under.
QString toRaw(WidgetKind kind);
std::optional<WidgetKind> widgetKindFromRaw(const QString& raw);
// "small", "medium", "large", "extraLarge".
QString toRaw(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyFromRaw(const QString& raw);
// 170×170, 364×170, 364×382, 768×382.
QSize familySize(WidgetFamily family);

// One widget of the bundle as the gallery shows it.
struct WidgetDescription {
    WidgetKind kind;
    QString displayName;
    QString description;
    QList<WidgetFamily> families;
    QString selfReportKind; // "focus", "accounts", "accounts-limit", "sparkline", "dashboard"
};

// The five widgets, in gallery order.
const QList<WidgetDescription>& widgetBundle();
const WidgetDescription& describe(WidgetKind kind);

// One timeline entry of any widget: the date it stands for, the payload read for its timeline,
// the read's outcome and the widget's configuration. The payload is shared by every entry of
// one timeline and never changed.
struct WidgetEntry {
    WidgetKind kind = WidgetKind::Accounts;
    base::Instant date;
    std::shared_ptr<const WidgetPayload> payload;
    WidgetStore::ReadStatus readStatus = WidgetStore::ReadStatus::Ok;
    WidgetToolChoice chosen = WidgetToolChoice::highest();
    WidgetDetailStyle style = WidgetDetailStyle::Classic;
    WidgetProviderChoice provider = WidgetProviderChoice::all();
    WidgetLimitChoice limit = WidgetLimitChoice::Weekly;
    WidgetPercentChoice percent = WidgetPercentChoice::Left;
    WidgetOrderChoice order = WidgetOrderChoice::MostRoom;

    // The entry for `kind` with the stored `configuration` read against `payload`.
    static WidgetEntry make(WidgetKind kind, const QJsonObject& configuration,
                            std::shared_ptr<const WidgetPayload> payload,
                            WidgetStore::ReadStatus status, base::Instant date);

    // Whether the payload is 30 minutes old or older at this entry's date.
    bool isStale() const;
    // The tool account the entry shows: the focus widget's link key, the dashboard's and
    // sparkline's resolved key (an unchosen or disabled choice resolves to nothing), the first
    // account or row of the accounts widgets. What the self-report names.
    std::optional<QString> resolvedToolID() const;
    // Where a click anywhere but on a row leads.
    QUrl link() const;
    // The record the focus, dashboard and sparkline widgets draw.
    std::optional<WidgetToolSnapshot> snapshot() const;
    std::optional<WidgetDashboard> dashboard() const;
    QList<SparklinePoint> sparklinePoints() const;
    // The name a dashboard is titled with: its record's compact label, else its own tool's
    // identifier, capitalised.
    QString toolName() const;
};

// What a widget shows when it has nothing current to draw.
struct WidgetMessage {
    QString title;
    QString subtitle;
    QString symbol;

    bool operator==(const WidgetMessage&) const = default;
};

// The stale, read-failure and empty decision of each widget: std::nullopt when the entry's own
// content is to be drawn.
std::optional<WidgetMessage> entryMessage(const WidgetEntry& entry);

// The entries of one timeline request and when to ask again.
struct WidgetTimeline {
    QList<WidgetEntry> entries; // in date order, the first dated now
    base::Instant reloadAt;

    // Now, 15 and 30 minutes ahead for the accounts widgets while before the stale moment, the
    // stale moment itself; a reload after 600 s while the payload is fresh and has tools, else
    // after 120 s.
    static WidgetTimeline make(WidgetKind kind, const QJsonObject& configuration,
                               std::shared_ptr<const WidgetPayload> payload,
                               WidgetStore::ReadStatus status, base::Instant now);
};

} // namespace quillmere::widgets::extension
