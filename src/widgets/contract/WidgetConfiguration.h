#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::widgets {

struct WidgetPayload;

// The choices a placed widget can be configured with, and the lists they are picked from. The
// widget host stores each placed widget's choices by choice id and raw value, so ids and raw
// values are a stored format. Plain values; every query reads the payload anew.

// One tool account to show: "highest" or a tool record id ("claude", "claude:work").
struct WidgetToolChoice {
    QString id;
    QString label;
    QString compactLabel;

    bool operator==(const WidgetToolChoice&) const = default;
    // "highest": whichever tool has the highest usage when the widget is drawn.
    static WidgetToolChoice highest();
};

// One provider to show: "all" or a tool identifier.
struct WidgetProviderChoice {
    QString id;
    QString label;

    bool operator==(const WidgetProviderChoice&) const = default;
    static WidgetProviderChoice all();
};

size_t qHash(const WidgetToolChoice& choice, size_t seed = 0);
size_t qHash(const WidgetProviderChoice& choice, size_t seed = 0);

// The four option enumerations. Raw values equal the case names; titles are what the
// configuration editor shows.
enum class WidgetDetailStyle { Classic, Enhanced };
enum class WidgetLimitChoice { Weekly, FiveHour };
enum class WidgetPercentChoice { Left, Used };
enum class WidgetOrderChoice { MostRoom, App };

QString toRaw(WidgetDetailStyle value);
QString toRaw(WidgetLimitChoice value);
QString toRaw(WidgetPercentChoice value);
QString toRaw(WidgetOrderChoice value);
QString caseTitle(WidgetDetailStyle value);
QString caseTitle(WidgetLimitChoice value);
QString caseTitle(WidgetPercentChoice value);
QString caseTitle(WidgetOrderChoice value);
std::optional<WidgetDetailStyle> widgetDetailStyleFromRaw(const QString& raw);
std::optional<WidgetLimitChoice> widgetLimitChoiceFromRaw(const QString& raw);
std::optional<WidgetPercentChoice> widgetPercentChoiceFromRaw(const QString& raw);
std::optional<WidgetOrderChoice> widgetOrderChoiceFromRaw(const QString& raw);

// The configuration of each configurable widget. An unset tool reads as highest(), an unset
// provider as all(), an unset style as Classic. Stored as JSON: entity choices by id, resolved
// again against `payload` when read (the queries' entities()), enumerations by raw value; an
// unknown raw value reads as unset or as the declared default. title() is what the widget editor
// shows above the intent's choices.
struct FocusWidgetIntent {
    std::optional<WidgetToolChoice> tool;
    std::optional<WidgetDetailStyle> style;

    static QString title();
    bool operator==(const FocusWidgetIntent&) const = default;
    QJsonObject toJson() const;
    static FocusWidgetIntent fromJson(const QJsonObject& json, const WidgetPayload& payload);
};

struct SparklineWidgetIntent {
    std::optional<WidgetToolChoice> tool;

    static QString title();
    bool operator==(const SparklineWidgetIntent&) const = default;
    QJsonObject toJson() const;
    static SparklineWidgetIntent fromJson(const QJsonObject& json, const WidgetPayload& payload);
};

struct DashboardWidgetIntent {
    std::optional<WidgetToolChoice> tool;

    static QString title();
    bool operator==(const DashboardWidgetIntent&) const = default;
    QJsonObject toJson() const;
    static DashboardWidgetIntent fromJson(const QJsonObject& json, const WidgetPayload& payload);
};

struct AccountsLimitWidgetIntent {
    std::optional<WidgetProviderChoice> provider;
    WidgetLimitChoice limit = WidgetLimitChoice::Weekly;
    WidgetPercentChoice percent = WidgetPercentChoice::Left;
    WidgetOrderChoice order = WidgetOrderChoice::MostRoom;

    static QString title();
    bool operator==(const AccountsLimitWidgetIntent&) const = default;
    QJsonObject toJson() const;
    static AccountsLimitWidgetIntent fromJson(const QJsonObject& json,
                                              const WidgetPayload& payload);
};

// The tool choices: "Highest Usage" first, then every enabled tool record of the payload.
class WidgetToolChoiceQuery {
public:
    WidgetToolChoiceQuery() = delete;

    // From the payload file (an unreadable file leaves only "Highest Usage").
    static QList<WidgetToolChoice> suggestedEntities();
    static QList<WidgetToolChoice> suggestedEntities(const WidgetPayload& payload);
    // One choice per id, in order; an id without a record still resolves from its text.
    static QList<WidgetToolChoice> entities(const QStringList& ids);
    static QList<WidgetToolChoice> entities(const QStringList& ids, const WidgetPayload& payload);
    static WidgetToolChoice defaultResult() { return WidgetToolChoice::highest(); }
};

// The provider choices: "All providers" first, then the first enabled quota record of each tool.
class WidgetProviderChoiceQuery {
public:
    WidgetProviderChoiceQuery() = delete;

    static QList<WidgetProviderChoice> suggestedEntities();
    static QList<WidgetProviderChoice> suggestedEntities(const WidgetPayload& payload);
    static QList<WidgetProviderChoice> entities(const QStringList& ids);
    static QList<WidgetProviderChoice> entities(const QStringList& ids,
                                                const WidgetPayload& payload);
    static WidgetProviderChoice defaultResult() { return WidgetProviderChoice::all(); }
};

} // namespace quillmere::widgets
