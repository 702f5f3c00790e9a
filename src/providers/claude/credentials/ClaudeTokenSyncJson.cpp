// The JSON of a computer's published document: its accounts, their days, sessions, login marks
// and automation, read back only when every key holds what it should.
#include "base/Json.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <utility>

namespace quillmere::providers::claude::ClaudeTokenSync {
namespace {

using insights::SessionUsage;
using insights::ClaudeAutomation::Day;

// One JSON member per model name. Through payloadToJson this becomes the "tokens" object of a day,
// and tokensFromJson is its counterpart on the way back.
QJsonObject tokensToJson(const TokensByModel& tokens)
{
    QJsonObject json;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        json.insert(it.key(), it.value().toJson());
    }
    return json;
}

// All or nothing: a single model entry that cannot be read rejects the whole map. dayFromJson,
// payloadFromJson and decode pass that failure upward, so the document as a whole is refused
// rather than shown with tokens missing.
std::optional<TokensByModel> tokensFromJson(const QJsonObject& json)
{
    TokensByModel tokens;
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        // toObject() turns a value of another type into an empty object, so the isObject() test
        // below is needed as well: it refuses a string or number whatever fromJson makes of an
        // empty object.
        const std::optional<ClaudeTokenUsage> usage = ClaudeTokenUsage::fromJson(it->toObject());
        if (!it->isObject() || !usage) {
            return std::nullopt;
        }
        tokens.insert(it.key(), *usage);
    }
    return tokens;
}

// Serves the message counts of a day and both maps of an automation record, so integer and
// floating-point values share one writer. An empty map becomes {}, which numbersFromJson reads
// back as an empty map.
template <typename Map>
QJsonObject numbersToJson(const Map& map)
{
    QJsonObject json;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        json.insert(it.key(), it.value());
    }
    return json;
}

// Reads a JSON object into a map with `read` applied to each value. `read` returns an optional,
// and the first empty one rejects the whole object. The values need not be numbers:
// payloadFromJson also uses this for day records, automation days and automation templates.
template <typename Map, typename Read>
std::optional<Map> numbersFromJson(const QJsonObject& json, Read read)
{
    Map map;
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        const auto value = read(*it);
        if (!value) {
            return std::nullopt;
        }
        map.insert(it.key(), *value);
    }
    return map;
}

// Accepts whole numbers only: 3 and 3.0 give 3, while 3.5 gives nothing because its floor is 3. A
// value that is not a number is refused instead of being counted as 0.
std::optional<qint64> integerFromJson(const QJsonValue& value)
{
    const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || number != std::floor(number)) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

std::optional<double> doubleFromJson(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toDouble();
}

// A JSON array keeps the order of the list, and sessionsFromJson appends in the same order, so the
// ranking the sessions were published in survives the trip.
QJsonArray sessionsToJson(const QList<SessionUsage>& sessions)
{
    QJsonArray json;
    for (const SessionUsage& session : sessions) {
        json.append(session.toJson());
    }
    return json;
}

// One unreadable session rejects the list; an empty array is valid and gives an empty list.
std::optional<QList<SessionUsage>> sessionsFromJson(const QJsonArray& json)
{
    QList<SessionUsage> sessions;
    for (const QJsonValue& value : json) {
        std::optional<SessionUsage> session = SessionUsage::fromJson(value.toObject());
        if (!value.isObject() || !session) {
            return std::nullopt;
        }
        sessions.append(std::move(*session));
    }
    return sessions;
}

// Writes the four required keys unconditionally and each optional part only when it is present. A
// part that is absent therefore stays distinct from one that is empty: no login marks leaves the
// key out, an empty list writes []. payloadFromJson relies on this. A key renamed here has to be
// renamed there too, or documents stop decoding.
QJsonObject payloadToJson(const AccountPayload& payload)
{
    QJsonObject days;
    for (auto it = payload.days.cbegin(); it != payload.days.cend(); ++it) {
        days.insert(it.key(),
                    QJsonObject{{QStringLiteral("tokens"), tokensToJson(it->tokens)},
                                {QStringLiteral("messages"), numbersToJson(it->messages)}});
    }
    QJsonObject json{
        {QStringLiteral("accountKey"), payload.accountKey},
        {QStringLiteral("days"), days},
        {QStringLiteral("sessions"), sessionsToJson(payload.sessions)},
        {QStringLiteral("sessionKeys"), QJsonArray::fromStringList(payload.sessionKeys)},
    };
    if (payload.loginMarks) {
        json.insert(QStringLiteral("loginMarks"), QJsonArray::fromStringList(*payload.loginMarks));
    }
    if (payload.allTimeSessions) {
        json.insert(QStringLiteral("allTimeSessions"), sessionsToJson(*payload.allTimeSessions));
    }
    if (payload.automation) {
        QJsonObject automation;
        for (auto it = payload.automation->cbegin(); it != payload.automation->cend(); ++it) {
            automation.insert(it.key(), it->toJson());
        }
        json.insert(QStringLiteral("automation"), automation);
    }
    if (payload.automationTemplates) {
        QJsonObject templates;
        for (auto it = payload.automationTemplates->cbegin();
             it != payload.automationTemplates->cend(); ++it) {
            templates.insert(it.key(),
                             QJsonObject{{QStringLiteral("label"), it->label},
                                         {QStringLiteral("cost"), numbersToJson(it->cost)},
                                         {QStringLiteral("runs"), numbersToJson(it->runs)}});
        }
        json.insert(QStringLiteral("automationTemplates"), templates);
    }
    return json;
}

// Checks each element's type because toString() on a number or null would quietly add an empty
// string to the keys or marks.
std::optional<QStringList> stringsFromJson(const QJsonArray& json)
{
    QStringList strings;
    for (const QJsonValue& value : json) {
        if (!value.isString()) {
            return std::nullopt;
        }
        strings.append(value.toString());
    }
    return strings;
}

// Both keys must be there and hold objects; a missing key reads as undefined and fails the same
// isObject() test. Empty objects are accepted, so a day with messages but no tokens is valid.
std::optional<DayRecord> dayFromJson(const QJsonValue& value)
{
    const QJsonObject json = value.toObject();
    const QJsonValue tokens = json.value(QLatin1String("tokens"));
    const QJsonValue messages = json.value(QLatin1String("messages"));
    if (!value.isObject() || !tokens.isObject() || !messages.isObject()) {
        return std::nullopt;
    }
    std::optional<TokensByModel> byModel = tokensFromJson(tokens.toObject());
    std::optional<ModelCounts> counts =
        numbersFromJson<ModelCounts>(messages.toObject(), integerFromJson);
    if (!byModel || !counts) {
        return std::nullopt;
    }
    return DayRecord{std::move(*byModel), std::move(*counts)};
}

// Needs no type test on `value` itself: anything but an object becomes an empty object, whose
// missing "label" is then refused.
std::optional<AutomationTemplateRecord> templateFromJson(const QJsonValue& value)
{
    const QJsonObject json = value.toObject();
    const QJsonValue label = json.value(QLatin1String("label"));
    const QJsonValue cost = json.value(QLatin1String("cost"));
    const QJsonValue runs = json.value(QLatin1String("runs"));
    if (!label.isString() || !cost.isObject() || !runs.isObject()) {
        return std::nullopt;
    }
    auto costs = numbersFromJson<QMap<QString, double>>(cost.toObject(), doubleFromJson);
    // Runs are counts, so 2.5 runs rejects the template, while a cost of 2.5 is fine.
    auto counts = numbersFromJson<QMap<QString, qint64>>(runs.toObject(), integerFromJson);
    if (!costs || !counts) {
        return std::nullopt;
    }
    return AutomationTemplateRecord{label.toString(), std::move(*costs), std::move(*counts)};
}

// Reads the required keys first, then the optional ones. Keys it does not know are ignored. Day
// keys are taken as plain text here; whether they name a real date is settled later, when readDays
// skips those that do not.
std::optional<AccountPayload> payloadFromJson(const QJsonValue& value)
{
    const QJsonObject json = value.toObject();
    const QJsonValue key = json.value(QLatin1String("accountKey"));
    const QJsonValue days = json.value(QLatin1String("days"));
    const QJsonValue sessions = json.value(QLatin1String("sessions"));
    const QJsonValue sessionKeys = json.value(QLatin1String("sessionKeys"));
    if (!key.isString() || !days.isObject() || !sessions.isArray() || !sessionKeys.isArray()) {
        return std::nullopt;
    }
    AccountPayload payload;
    payload.accountKey = key.toString();
    auto dayRecords = numbersFromJson<QMap<QString, DayRecord>>(days.toObject(), dayFromJson);
    auto sessionList = sessionsFromJson(sessions.toArray());
    auto keys = stringsFromJson(sessionKeys.toArray());
    if (!dayRecords || !sessionList || !keys) {
        return std::nullopt;
    }
    payload.days = std::move(*dayRecords);
    payload.sessions = std::move(*sessionList);
    payload.sessionKeys = std::move(*keys);

    // Only an undefined value means the part was not published. An explicit null is not undefined,
    // so "loginMarks": null fails the array test and rejects the account. The three optional parts
    // below follow the same rule.
    if (const QJsonValue marks = json.value(QLatin1String("loginMarks")); !marks.isUndefined()) {
        payload.loginMarks = marks.isArray() ? stringsFromJson(marks.toArray()) : std::nullopt;
        if (!payload.loginMarks) {
            return std::nullopt;
        }
    }
    if (const QJsonValue all = json.value(QLatin1String("allTimeSessions")); !all.isUndefined()) {
        payload.allTimeSessions = all.isArray() ? sessionsFromJson(all.toArray()) : std::nullopt;
        if (!payload.allTimeSessions) {
            return std::nullopt;
        }
    }
    if (const QJsonValue automation = json.value(QLatin1String("automation"));
        !automation.isUndefined()) {
        // Day::fromJson takes an object, so the type is tested first; otherwise a number in place
        // of a day would reach it as an empty object.
        auto readDay = [](const QJsonValue& day) {
            return day.isObject() ? Day::fromJson(day.toObject()) : std::nullopt;
        };
        payload.automation =
            automation.isObject()
                ? numbersFromJson<QMap<QString, Day>>(automation.toObject(), readDay)
                : std::nullopt;
        if (!payload.automation) {
            return std::nullopt;
        }
    }
    if (const QJsonValue templates = json.value(QLatin1String("automationTemplates"));
        !templates.isUndefined()) {
        payload.automationTemplates =
            templates.isObject() ? numbersFromJson<QMap<QString, AutomationTemplateRecord>>(
                                       templates.toObject(), templateFromJson)
                                 : std::nullopt;
        if (!payload.automationTemplates) {
            return std::nullopt;
        }
    }
    return payload;
}

} // namespace

// The writer is asked once, after the last value, whether everything could be written, so a new
// field must be set before the ok() test. No size limit is applied here.
std::optional<QByteArray> Envelope::encode() const
{
    base::json::JsonWriter writer;
    writer.set(QLatin1String("schemaVersion"), schemaVersion);
    writer.set(QLatin1String("machineID"), machineID);
    writer.set(QLatin1String("machineLabel"), machineLabel);
    // Must use the same epoch as requiredInstant2001 in decode; changing one side alone would
    // shift the age of other computers' records.
    writer.setInstant2001(QLatin1String("writtenAt"), writtenAt);
    QJsonArray list;
    for (const AccountPayload& account : accounts) {
        list.append(payloadToJson(account));
    }
    writer.set(QLatin1String("accounts"), list);
    if (!writer.ok()) {
        return std::nullopt;
    }
    return base::json::compact(writer.object());
}

// The schema version is read but not compared with kSchemaVersion, so a newer document still
// decodes if its keys fit. Judging the version is left to the caller.
std::optional<Envelope> Envelope::decode(QByteArrayView bytes)
{
    const std::optional<QJsonObject> json = base::json::parseObject(bytes);
    if (!json) {
        return std::nullopt;
    }
    base::json::JsonReader reader(*json);
    Envelope envelope;
    envelope.schemaVersion = reader.requiredInteger(QLatin1String("schemaVersion"));
    envelope.machineID = reader.requiredString(QLatin1String("machineID"));
    envelope.machineLabel = reader.requiredString(QLatin1String("machineLabel"));
    envelope.writtenAt = reader.requiredInstant2001(QLatin1String("writtenAt"));
    const QJsonArray accounts = reader.requiredArray(QLatin1String("accounts"));
    // A failed read above does not stop the ones after it, so the envelope's fields mean nothing
    // until this test has passed.
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : accounts) {
        std::optional<AccountPayload> payload = payloadFromJson(value);
        // One bad account discards the whole document, including accounts already read.
        if (!payload) {
            return std::nullopt;
        }
        envelope.accounts.append(std::move(*payload));
    }
    return envelope;
}

} // namespace quillmere::providers::claude::ClaudeTokenSync
