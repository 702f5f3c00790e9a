/*
 * Holds the choices a user can make for a widget, and stores and restores them as small JSON
 * objects. Saving writes only identifiers and raw enum names, never labels. Restoring passes a
 * stored id through the choice queries, which look it up among the entries offered for the given
 * payload and otherwise build a choice from the id alone. The offered lists begin with a fixed
 * entry, followed by entries for enabled tools in payload order. Query overloads without a payload
 * argument read the payload first and then call the others.
 */
#include "widgets/contract/WidgetConfiguration.h"

#include "widgets/contract/WidgetPayload.h"

#include <QHash>
#include <QSet>

namespace quillmere::widgets {

namespace {

constexpr QLatin1StringView kHighest{"highest"};
constexpr QLatin1StringView kConfigurationAll{"all"};
constexpr QLatin1StringView kTool{"tool"};
constexpr QLatin1StringView kStyle{"style"};
constexpr QLatin1StringView kProvider{"provider"};
constexpr QLatin1StringView kLimit{"limit"};
constexpr QLatin1StringView kConfigurationPercent{"percent"};
constexpr QLatin1StringView kOrder{"order"};
// Ties two functions together: toolChoiceFromId joins tool and account with it, and the provider
// list cuts display names at it. It has to match the separator used in the payload's display
// names, or providers would be listed with the account still attached.
const QString kAccountSeparator = QStringLiteral(" \u00B7 ");

// Raises only the first character and leaves the rest alone, so "claude" becomes "Claude" and an
// empty text stays empty.
QString capitalised(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// A choice made from a stored id alone, for an account that has left the payload.
WidgetToolChoice toolChoiceFromId(const QString& id)
{
    if (id == kHighest) {
        return WidgetToolChoice::highest();
    }
    // Splits at the first colon only: "claude:work:2" gives "claude" and "work:2", so the label is
    // the capitalised tool, the separator and "work:2", and the compact label is "Claude".
    const qsizetype colon = id.indexOf(QLatin1Char(':'));
    QStringList parts;
    for (const QString& part :
         colon < 0 ? QStringList{id} : QStringList{id.left(colon), id.mid(colon + 1)}) {
        // Empty halves are dropped so that no label ends in a bare separator: "claude:" yields
        // just "Claude". For ":" nothing is left, and the whole id serves as the name.
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    const QString tool = capitalised(parts.isEmpty() ? id : parts.first());
    const QString label = parts.size() == 2 ? tool + kAccountSeparator + parts.at(1) : tool;
    // The id is kept exactly as stored, so saving again does not lose the choice, and the proper
    // label returns once the account is listed again.
    return WidgetToolChoice{id, label, tool};
}

// Returns exactly one choice for each id, in the order asked and with duplicates kept. Listed
// choices win; `fromId` is called only for ids that are not listed.
template <typename Choice>
QList<Choice> resolve(const QStringList& ids, const QList<Choice>& listed,
                      Choice (*fromId)(const QString&))
{
    QHash<QString, Choice> byId;
    for (const Choice& choice : listed) {
        // The first listed choice with an id wins; a plain insert would let a later one replace
        // it.
        if (!byId.contains(choice.id)) {
            byId.insert(choice.id, choice);
        }
    }
    QList<Choice> choices;
    choices.reserve(ids.size());
    for (const QString& id : ids) {
        choices.append(byId.contains(id) ? byId.value(id) : fromId(id));
    }
    return choices;
}

WidgetProviderChoice providerChoiceFromId(const QString& id)
{
    if (id == kConfigurationAll) {
        return WidgetProviderChoice::all();
    }
    return WidgetProviderChoice{id, capitalised(id)};
}

// Inverse of toRaw, found by trying the given cases, so the raw names are spelled in one place
// only. An enumerator missing from `cases` can be written but not read back. The comparison is
// exact, including letter case.
template <typename Enum>
std::optional<Enum> fromRaw(const QString& raw, std::initializer_list<Enum> cases)
{
    for (const Enum value : cases) {
        if (toRaw(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

// A value of another JSON type counts as missing, just like an absent key.
std::optional<QString> storedId(const QJsonObject& json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<WidgetToolChoice> storedTool(const QJsonObject& json, const WidgetPayload& payload)
{
    const std::optional<QString> id = storedId(json, kTool);
    if (!id) {
        return std::nullopt;
    }
    // Asking for one id always gives a list of one, which is what constFirst needs. A missing tool
    // is thus the only case without a value; an unknown id still yields a choice.
    return WidgetToolChoiceQuery::entities({*id}, payload).constFirst();
}

} // namespace

WidgetToolChoice WidgetToolChoice::highest()
{
    return WidgetToolChoice{kHighest, QStringLiteral("Highest Usage"), QStringLiteral("Highest")};
}

WidgetProviderChoice WidgetProviderChoice::all()
{
    return WidgetProviderChoice{kConfigurationAll, QStringLiteral("All providers")};
}

// The labels count as well as the id, so this is not a hash of identity: a listed choice and one
// rebuilt from the same id can differ.
size_t qHash(const WidgetToolChoice& choice, size_t seed)
{
    return qHashMulti(seed, choice.id, choice.label, choice.compactLabel);
}

size_t qHash(const WidgetProviderChoice& choice, size_t seed)
{
    return qHashMulti(seed, choice.id, choice.label);
}

// These raw names are what gets stored, so changing one makes saved settings unreadable.
// Everything except Classic comes out as "enhanced", so a further style would need its own branch
// here and an entry in widgetDetailStyleFromRaw.
QString toRaw(WidgetDetailStyle value)
{
    return value == WidgetDetailStyle::Classic ? QStringLiteral("classic")
                                               : QStringLiteral("enhanced");
}

QString toRaw(WidgetLimitChoice value)
{
    return value == WidgetLimitChoice::Weekly ? QStringLiteral("weekly")
                                              : QStringLiteral("fiveHour");
}

QString toRaw(WidgetPercentChoice value)
{
    return value == WidgetPercentChoice::Left ? QStringLiteral("left") : QStringLiteral("used");
}

QString toRaw(WidgetOrderChoice value)
{
    return value == WidgetOrderChoice::MostRoom ? QStringLiteral("mostRoom")
                                                : QStringLiteral("app");
}

// Text for display only. It is not parsed back in this code, so the wording can change without
// touching stored settings.
QString caseTitle(WidgetDetailStyle value)
{
    return value == WidgetDetailStyle::Classic
               ? QStringLiteral("Classic")
               : QStringLiteral("Enhanced (session, weekly and pace)");
}

QString caseTitle(WidgetLimitChoice value)
{
    return value == WidgetLimitChoice::Weekly ? QStringLiteral("Weekly") : QStringLiteral("5-hour");
}

QString caseTitle(WidgetPercentChoice value)
{
    return value == WidgetPercentChoice::Left ? QStringLiteral("Percent left")
                                              : QStringLiteral("Percent used");
}

QString caseTitle(WidgetOrderChoice value)
{
    return value == WidgetOrderChoice::MostRoom ? QStringLiteral("Most room first")
                                                : QStringLiteral("Same as the app");
}

std::optional<WidgetDetailStyle> widgetDetailStyleFromRaw(const QString& raw)
{
    return fromRaw(raw, {WidgetDetailStyle::Classic, WidgetDetailStyle::Enhanced});
}

std::optional<WidgetLimitChoice> widgetLimitChoiceFromRaw(const QString& raw)
{
    return fromRaw(raw, {WidgetLimitChoice::Weekly, WidgetLimitChoice::FiveHour});
}

std::optional<WidgetPercentChoice> widgetPercentChoiceFromRaw(const QString& raw)
{
    return fromRaw(raw, {WidgetPercentChoice::Left, WidgetPercentChoice::Used});
}

std::optional<WidgetOrderChoice> widgetOrderChoiceFromRaw(const QString& raw)
{
    return fromRaw(raw, {WidgetOrderChoice::MostRoom, WidgetOrderChoice::App});
}

QString FocusWidgetIntent::title()
{
    return QStringLiteral("Focus Tool");
}

// Unset choices leave their key out, which fromJson reads back as unset.
QJsonObject FocusWidgetIntent::toJson() const
{
    QJsonObject json;
    if (tool) {
        json.insert(kTool, tool->id);
    }
    if (style) {
        json.insert(kStyle, toRaw(*style));
    }
    return json;
}

FocusWidgetIntent FocusWidgetIntent::fromJson(const QJsonObject& json, const WidgetPayload& payload)
{
    const std::optional<QString> style = storedId(json, kStyle);
    // An unknown style ends up unset, the same as a missing one, and does not affect the tool.
    return FocusWidgetIntent{storedTool(json, payload),
                             style ? widgetDetailStyleFromRaw(*style) : std::nullopt};
}

QString SparklineWidgetIntent::title()
{
    return QStringLiteral("Sparkline Tool");
}

QJsonObject SparklineWidgetIntent::toJson() const
{
    return tool ? QJsonObject{{kTool, tool->id}} : QJsonObject{};
}

SparklineWidgetIntent SparklineWidgetIntent::fromJson(const QJsonObject& json,
                                                      const WidgetPayload& payload)
{
    return SparklineWidgetIntent{storedTool(json, payload)};
}

QString DashboardWidgetIntent::title()
{
    return QStringLiteral("Dashboard Tool");
}

QJsonObject DashboardWidgetIntent::toJson() const
{
    return tool ? QJsonObject{{kTool, tool->id}} : QJsonObject{};
}

DashboardWidgetIntent DashboardWidgetIntent::fromJson(const QJsonObject& json,
                                                      const WidgetPayload& payload)
{
    return DashboardWidgetIntent{storedTool(json, payload)};
}

QString AccountsLimitWidgetIntent::title()
{
    return QStringLiteral("Accounts by Limit");
}

// Limit, percent and order have no unset state and are written every time; only the provider may
// be left out.
QJsonObject AccountsLimitWidgetIntent::toJson() const
{
    QJsonObject json{
        {kLimit, toRaw(limit)}, {kConfigurationPercent, toRaw(percent)}, {kOrder, toRaw(order)}};
    if (provider) {
        json.insert(kProvider, provider->id);
    }
    return json;
}

AccountsLimitWidgetIntent AccountsLimitWidgetIntent::fromJson(const QJsonObject& json,
                                                              const WidgetPayload& payload)
{
    AccountsLimitWidgetIntent intent;
    if (const std::optional<QString> id = storedId(json, kProvider)) {
        intent.provider = WidgetProviderChoiceQuery::entities({*id}, payload).constFirst();
    }
    // Missing, non-string and unknown values all end at the default: a stored limit of "monthly"
    // matches no raw name and becomes Weekly. Percent and order below work the same way, so one
    // bad setting leaves the others intact.
    intent.limit = widgetLimitChoiceFromRaw(storedId(json, kLimit).value_or(QString()))
                       .value_or(WidgetLimitChoice::Weekly);
    intent.percent =
        widgetPercentChoiceFromRaw(storedId(json, kConfigurationPercent).value_or(QString()))
            .value_or(WidgetPercentChoice::Left);
    intent.order = widgetOrderChoiceFromRaw(storedId(json, kOrder).value_or(QString()))
                       .value_or(WidgetOrderChoice::MostRoom);
    return intent;
}

QList<WidgetToolChoice> WidgetToolChoiceQuery::suggestedEntities()
{
    return suggestedEntities(WidgetPayload::read().first);
}

QList<WidgetToolChoice> WidgetToolChoiceQuery::suggestedEntities(const WidgetPayload& payload)
{
    // Added before looking at the payload, so the list has at least this entry even when no tool
    // is enabled.
    QList<WidgetToolChoice> choices{WidgetToolChoice::highest()};
    const QSet<QString> enabled(payload.enabledToolIDs.cbegin(), payload.enabledToolIDs.cend());
    // Walking the snapshots sets the order. An enabled id without a snapshot adds nothing, as
    // there is no name to show for it.
    for (const WidgetToolSnapshot& tool : payload.tools) {
        const QString id = tool.id();
        if (enabled.contains(id)) {
            choices.append(WidgetToolChoice{id, tool.displayName, tool.compactLabel});
        }
    }
    return choices;
}

QList<WidgetToolChoice> WidgetToolChoiceQuery::entities(const QStringList& ids)
{
    return entities(ids, WidgetPayload::read().first);
}

QList<WidgetToolChoice> WidgetToolChoiceQuery::entities(const QStringList& ids,
                                                        const WidgetPayload& payload)
{
    // Lookup runs against the suggested list, so an account that is in the payload but not enabled
    // also gets the label built from its id.
    return resolve<WidgetToolChoice>(ids, suggestedEntities(payload), &toolChoiceFromId);
}

QList<WidgetProviderChoice> WidgetProviderChoiceQuery::suggestedEntities()
{
    return suggestedEntities(WidgetPayload::read().first);
}

QList<WidgetProviderChoice>
WidgetProviderChoiceQuery::suggestedEntities(const WidgetPayload& payload)
{
    QList<WidgetProviderChoice> choices{WidgetProviderChoice::all()};
    const QSet<QString> enabled(payload.enabledToolIDs.cbegin(), payload.enabledToolIDs.cend());
    QSet<QString> listed;
    for (const WidgetToolSnapshot& tool : payload.tools) {
        // Enabling is checked by the snapshot's own id, but duplicates by `toolID`, so several
        // accounts sharing a `toolID` give one provider entry. An absent hasQuotaHeadline counts
        // as true. Skipped snapshots are not marked as listed, so a disabled first account does
        // not hide a later enabled one.
        if (!enabled.contains(tool.id()) || !tool.hasQuotaHeadline.value_or(true) ||
            listed.contains(tool.toolID)) {
            continue;
        }
        listed.insert(tool.toolID);
        // Drops the account part: a display name of "Claude", the separator and "work" is listed
        // as "Claude". A name without the separator is used whole.
        const qsizetype separator = tool.displayName.indexOf(kAccountSeparator);
        choices.append(WidgetProviderChoice{
            tool.toolID, separator < 0 ? tool.displayName : tool.displayName.left(separator)});
    }
    return choices;
}

QList<WidgetProviderChoice> WidgetProviderChoiceQuery::entities(const QStringList& ids)
{
    return entities(ids, WidgetPayload::read().first);
}

QList<WidgetProviderChoice> WidgetProviderChoiceQuery::entities(const QStringList& ids,
                                                                const WidgetPayload& payload)
{
    // A provider that is no longer offered keeps its id and is shown under that id with a capital
    // first letter.
    return resolve<WidgetProviderChoice>(ids, suggestedEntities(payload), &providerChoiceFromId);
}

} // namespace quillmere::widgets
