#include "providers/claude/credentials/ClaudeTokenSync.h"

#include "base/Json.h"
#include "insights/SessionUsageRanking.h"
#include "providers/claude/ClaudePricing.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::providers::claude::ClaudeTokenSync {

Q_LOGGING_CATEGORY(lcClaudeTokenSync, "quillmere.ClaudeTokenSync")

namespace {

using insights::SessionModelUsage;
using insights::SessionUsage;
using insights::ClaudeAutomation::Day;

constexpr qsizetype kAllTimeSessions = 10;
constexpr qsizetype kTemplates = 8;
constexpr int kPublishedDays = 31;
constexpr int kTemplateDays = 7;
constexpr int kTrimmingDays = 6;
constexpr qint64 kNoCap = std::numeric_limits<qint64>::max();
constexpr qint64 kTrimmingCaps[] = {kNoCap, 120, 80, 50, 30, 15, 5, 0, 0};

// Counts of a login's end that differ by no more than this are the same login.
constexpr double kSameLoginSeconds = 60.0;
// The same on every computer, so marks of one token match; never a secret.
const QByteArray kLoginMarkPrefix = QByteArrayLiteral("brambleforgeqz.ident-plum.k7|");

base::Instant daysBeforeToday(base::Instant now, const base::Calendar& calendar, int days)
{
    const base::Instant start = calendar.addDays(calendar.startOfDay(now), -days);
    return start.isFinite() ? start : now;
}

QString hexPrefix(const QByteArray& bytes, qsizetype length)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(length).toHex());
}

void addDay(Day& target, const Day& day)
{
    target.automatedCost += day.automatedCost;
    target.humanCost += day.humanCost;
    target.automatedSessions += day.automatedSessions;
    target.humanSessions += day.humanSessions;
}

// --- JSON coding -------------------------------------------------------------------------

QJsonObject tokensToJson(const TokensByModel& tokens)
{
    QJsonObject json;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        json.insert(it.key(), it.value().toJson());
    }
    return json;
}

std::optional<TokensByModel> tokensFromJson(const QJsonObject& json)
{
    TokensByModel tokens;
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        const std::optional<ClaudeTokenUsage> usage = ClaudeTokenUsage::fromJson(it->toObject());
        if (!it->isObject() || !usage) {
            return std::nullopt;
        }
        tokens.insert(it.key(), *usage);
    }
    return tokens;
}

template <typename Map>
QJsonObject numbersToJson(const Map& map)
{
    QJsonObject json;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        json.insert(it.key(), it.value());
    }
    return json;
}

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

QJsonArray sessionsToJson(const QList<SessionUsage>& sessions)
{
    QJsonArray json;
    for (const SessionUsage& session : sessions) {
        json.append(session.toJson());
    }
    return json;
}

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
    auto counts = numbersFromJson<QMap<QString, qint64>>(runs.toObject(), integerFromJson);
    if (!costs || !counts) {
        return std::nullopt;
    }
    return AutomationTemplateRecord{label.toString(), std::move(*costs), std::move(*counts)};
}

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

double costSince(const SessionUsage& session, base::Instant cutoff)
{
    double cost = 0.0;
    for (auto day = session.days.lower_bound(cutoff); day != session.days.end(); ++day) {
        for (const SessionModelUsage& usage : day->second) {
            cost += usage.cost;
        }
    }
    return cost;
}

AccountPayload trimmed(AccountPayload payload, qint64 cap, bool dropSessionKeys,
                       base::Instant cutoff)
{
    if (payload.allTimeSessions && payload.allTimeSessions->size() > cap) {
        if (cap < 1) {
            payload.allTimeSessions.reset();
        } else {
            payload.allTimeSessions->resize(cap);
        }
    }
    if (payload.sessions.size() > cap) {
        std::stable_sort(payload.sessions.begin(), payload.sessions.end(),
                         [cutoff](const SessionUsage& a, const SessionUsage& b) {
                             return topSessionOrder(a, b, cutoff);
                         });
        payload.sessions.resize(cap);
    }
    if (dropSessionKeys) {
        payload.sessionKeys.clear();
    }
    return payload;
}

} // namespace

QString sha256Hex(const QString& text)
{
    return hexPrefix(text.toUtf8(), 8);
}

QString accountKey(const std::optional<QString>& accountUuid,
                   const std::optional<QString>& organizationUuid, const QString& folderName)
{
    if (!accountUuid || accountUuid->isEmpty()) {
        return QStringLiteral("dir:") + folderName;
    }
    const QString identity = *accountUuid + QLatin1Char('|') + organizationUuid.value_or(QString());
    return QStringLiteral("acct:") + hexPrefix(identity.toUtf8(), 10);
}

QString dayKey(base::Instant date, const base::Calendar& calendar)
{
    const QDate day = calendar.date(date);
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

std::optional<base::Instant> dateFromDayKey(QStringView key, const base::Calendar& calendar)
{
    QList<int> numbers;
    for (QStringView piece : key.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = piece.toInt(&ok, 10);
        if (ok) {
            numbers.append(number);
        }
    }
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    const QDate date(numbers.at(0), numbers.at(1), numbers.at(2));
    if (!date.isValid()) {
        return std::nullopt;
    }
    return calendar.startOfDay(date);
}

std::optional<QByteArray> Envelope::encode() const
{
    base::json::JsonWriter writer;
    writer.set(QLatin1String("schemaVersion"), schemaVersion);
    writer.set(QLatin1String("machineID"), machineID);
    writer.set(QLatin1String("machineLabel"), machineLabel);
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
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : accounts) {
        std::optional<AccountPayload> payload = payloadFromJson(value);
        if (!payload) {
            return std::nullopt;
        }
        envelope.accounts.append(std::move(*payload));
    }
    return envelope;
}

AccountPayload makeAccountPayload(const QString& accountKey, const ParseResult& result,
                                  base::Instant now, const base::Calendar& calendar)
{
    const base::Instant cutoff = daysBeforeToday(now, calendar, kPublishedDays);
    AccountPayload payload;
    payload.accountKey = accountKey;

    for (auto it = result.dailyByModel.lower_bound(cutoff); it != result.dailyByModel.end(); ++it) {
        payload.days[dayKey(it->first, calendar)].tokens = it->second;
    }
    for (auto it = result.dailyModelCounts.lower_bound(cutoff); it != result.dailyModelCounts.end();
         ++it) {
        payload.days[dayKey(it->first, calendar)].messages = it->second;
    }

    for (const SessionUsage& session : result.sessions) {
        if (session.end < cutoff) {
            continue;
        }
        std::optional<SessionUsage> recent = session.since(cutoff);
        if (recent) {
            recent->device.reset();
            payload.sessions.append(std::move(*recent));
        }
    }

    for (auto it = result.sessionDays.cbegin(); it != result.sessionDays.cend(); ++it) {
        if (it->lower_bound(cutoff) != it->end()) {
            payload.sessionKeys.append(sha256Hex(it.key()));
        }
    }
    std::sort(payload.sessionKeys.begin(), payload.sessionKeys.end());

    QList<SessionUsage> allTime =
        insights::SessionUsageRanking::top(result.allTimeSessions, kAllTimeSessions);
    if (!allTime.isEmpty()) {
        const base::Instant everything{std::numeric_limits<double>::infinity()};
        for (SessionUsage& session : allTime) {
            session = session.collapsingDays(everything);
            session.device.reset();
        }
        payload.allTimeSessions = std::move(allTime);
    }

    QMap<QString, Day> automation;
    for (auto it = result.automation.lower_bound(cutoff); it != result.automation.end(); ++it) {
        addDay(automation[dayKey(it->first, calendar)], it->second);
    }
    if (!automation.isEmpty()) {
        payload.automation = std::move(automation);
    }

    const base::Instant templateCutoff = [&] {
        const base::Instant week = calendar.addDays(calendar.startOfDay(now), -kTemplateDays);
        return week.isFinite() ? week : cutoff;
    }();
    struct Ranked {
        QString key;
        double total = 0.0;
        AutomationTemplateRecord record;
    };
    QList<Ranked> ranked;
    for (auto it = result.automationTemplates.cbegin(); it != result.automationTemplates.cend();
         ++it) {
        Ranked entry{it.key(), 0.0, AutomationTemplateRecord{it->label, {}, {}}};
        for (auto cost = it->cost.lower_bound(templateCutoff); cost != it->cost.end(); ++cost) {
            entry.record.cost[dayKey(cost->first, calendar)] += cost->second;
            entry.total += cost->second;
        }
        for (auto runs = it->runs.lower_bound(templateCutoff); runs != it->runs.end(); ++runs) {
            entry.record.runs[dayKey(runs->first, calendar)] += runs->second;
        }
        if (entry.total > 0.0) {
            ranked.append(std::move(entry));
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.total != b.total ? a.total > b.total : a.key < b.key;
    });
    if (!ranked.isEmpty()) {
        QMap<QString, AutomationTemplateRecord> templates;
        for (qsizetype i = 0; i < std::min(ranked.size(), kTemplates); ++i) {
            templates.insert(ranked.at(i).key, ranked.at(i).record);
        }
        payload.automationTemplates = std::move(templates);
    }
    return payload;
}

bool topSessionOrder(const SessionUsage& a, const SessionUsage& b, base::Instant cutoff)
{
    const double costA = costSince(a, cutoff);
    const double costB = costSince(b, cutoff);
    if (costA > costB) {
        return true;
    }
    if (costB > costA) {
        return false;
    }
    return a.end > b.end;
}

std::optional<QByteArray> encodeEnvelope(const QList<AccountPayload>& accounts, base::Instant now,
                                         const QString& machineID, const QString& machineLabel,
                                         const base::Calendar& calendar)
{
    const base::Instant cutoff = daysBeforeToday(now, calendar, kTrimmingDays);
    const qsizetype levels = std::size(kTrimmingCaps);
    for (qsizetype level = 0; level < levels; ++level) {
        const bool last = level == levels - 1;
        Envelope envelope;
        envelope.machineID = machineID;
        envelope.machineLabel = machineLabel;
        envelope.writtenAt = now;
        for (const AccountPayload& account : accounts) {
            envelope.accounts.append(trimmed(account, kTrimmingCaps[level], last, cutoff));
        }
        const std::optional<QByteArray> bytes = envelope.encode();
        if (!bytes) {
            return std::nullopt;
        }
        if (bytes->size() <= kMaximumEnvelopeBytes) {
            if (last) {
                qCCritical(lcClaudeTokenSync,
                           "claude tokens: published without session keys to fit "
                           "%lld bytes",
                           static_cast<long long>(kMaximumEnvelopeBytes));
            }
            return bytes;
        }
    }
    return std::nullopt;
}

QList<RemoteDevice> remoteDevices(QByteArrayView stored, const QString& ownMachineID,
                                  base::Instant now, const base::Calendar& calendar)
{
    const std::optional<Envelope> envelope = Envelope::decode(stored);
    if (!envelope || envelope->schemaVersion >= 2 || envelope->machineID == ownMachineID ||
        envelope->writtenAt < daysBeforeToday(now, calendar, kPublishedDays)) {
        return {};
    }
    QList<RemoteDevice> devices;
    for (const AccountPayload& payload : envelope->accounts) {
        devices.append(RemoteDevice{envelope->machineID, envelope->machineLabel,
                                    envelope->writtenAt, payload});
    }
    return devices;
}

// --- Login marks ---------------------------------------------------------------------------

QString loginMark(const QString& token)
{
    return hexPrefix(kLoginMarkPrefix + token.toUtf8(), 8);
}

void LoginMarks::noteInUse(const std::optional<QString>& token, std::optional<double> loginEnd)
{
    if (!token || token->isEmpty()) {
        return;
    }
    const QString mark = loginMark(*token);
    if (inUse == mark) {
        if (loginEnd) {
            inUseLoginEnd = loginEnd;
        }
        return;
    }
    if (minted == mark) {
        // The token this computer made itself: the login's history is already right.
    } else if (inUse && loginEnd && inUseLoginEnd &&
               std::abs(*loginEnd - *inUseLoginEnd) <= kSameLoginSeconds) {
        noteSpent(*inUse);
    } else {
        spent.clear();
    }
    inUse = mark;
    inUseLoginEnd = loginEnd;
}

void LoginMarks::noteMinted(const QString& previousToken, const QString& newToken)
{
    if (previousToken.isEmpty() || newToken.isEmpty() || previousToken == newToken) {
        return;
    }
    noteSpent(loginMark(previousToken));
    minted = loginMark(newToken);
    noteInUse(newToken, inUseLoginEnd);
}

void LoginMarks::noteSpent(const QString& mark)
{
    spent.removeAll(mark);
    spent.prepend(mark);
    if (spent.size() > 2) {
        spent.resize(2);
    }
}

QStringList LoginMarks::published() const
{
    return orderedUniqueKeys(inUse, spent);
}

QStringList orderedUniqueKeys(const std::optional<QString>& first, const QStringList& rest)
{
    QStringList keys;
    if (first) {
        keys.append(*first);
    }
    for (const QString& key : rest) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

QList<RemoteDevice> devicesSharingLogin(const QStringList& marks,
                                        const QList<RemoteDevice>& devices)
{
    QList<RemoteDevice> sharing;
    if (marks.isEmpty()) {
        return sharing;
    }
    for (const RemoteDevice& device : devices) {
        const QStringList theirs = device.payload.loginMarks.value_or(QStringList());
        const bool shares = std::any_of(theirs.cbegin(), theirs.cend(),
                                        [&](const QString& mark) { return marks.contains(mark); });
        if (shares && !sharing.contains(device)) {
            sharing.append(device);
        }
    }
    return sharing;
}

// --- Merging across computers -----------------------------------------------------------

namespace {

using DailyTokens = std::map<base::Instant, TokensByModel>;
using DailyCounts = std::map<base::Instant, ModelCounts>;

struct PayloadDays {
    DailyTokens tokens;
    DailyCounts counts;
};

PayloadDays readDays(const AccountPayload& payload, const base::Calendar& calendar)
{
    PayloadDays days;
    for (auto it = payload.days.cbegin(); it != payload.days.cend(); ++it) {
        const std::optional<base::Instant> date = dateFromDayKey(it.key(), calendar);
        if (!date) {
            continue;
        }
        if (!it->tokens.isEmpty()) {
            days.tokens[*date] = it->tokens;
        }
        if (!it->messages.isEmpty()) {
            days.counts[*date] = it->messages;
        }
    }
    return days;
}

insights::ClaudeAutomation::DayMap readAutomation(const AccountPayload& payload,
                                                  const base::Calendar& calendar)
{
    insights::ClaudeAutomation::DayMap days;
    if (!payload.automation) {
        return days;
    }
    for (auto it = payload.automation->cbegin(); it != payload.automation->cend(); ++it) {
        if (const std::optional<base::Instant> date = dateFromDayKey(it.key(), calendar)) {
            addDay(days[*date], it.value());
        }
    }
    return days;
}

insights::ClaudeAutomation::TemplateMap readTemplates(const AccountPayload& payload,
                                                      const base::Calendar& calendar)
{
    insights::ClaudeAutomation::TemplateMap templates;
    if (!payload.automationTemplates) {
        return templates;
    }
    for (auto it = payload.automationTemplates->cbegin(); it != payload.automationTemplates->cend();
         ++it) {
        insights::ClaudeAutomation::Template entry;
        entry.label = it->label;
        for (auto cost = it->cost.cbegin(); cost != it->cost.cend(); ++cost) {
            if (const std::optional<base::Instant> date = dateFromDayKey(cost.key(), calendar)) {
                entry.cost[*date] += cost.value();
            }
        }
        for (auto runs = it->runs.cbegin(); runs != it->runs.cend(); ++runs) {
            if (const std::optional<base::Instant> date = dateFromDayKey(runs.key(), calendar)) {
                entry.runs[*date] += runs.value();
            }
        }
        templates.insert(it.key(), std::move(entry));
    }
    return templates;
}

QList<SessionUsage> labelled(const QList<SessionUsage>& sessions, const QString& label)
{
    QList<SessionUsage> copies = sessions;
    for (SessionUsage& session : copies) {
        session.device = label;
    }
    return copies;
}

qint64 scaled(qint64 value, double ratio)
{
    return static_cast<qint64>(std::round(static_cast<double>(value) * ratio));
}

// Takes this computer's share of a session out of another computer's daily tokens, so the
// session is counted once, here.
void subtractSession(DailyTokens& daily, const insights::SessionDays& session)
{
    for (const auto& [date, models] : session) {
        auto day = daily.find(date);
        if (day == daily.end()) {
            continue;
        }
        for (auto model = models.cbegin(); model != models.cend(); ++model) {
            auto held = day->second.find(model.key());
            if (held == day->second.end()) {
                continue;
            }
            const ClaudeTokenUsage old = *held;
            const SessionModelUsage& mine = model.value();
            ClaudeTokenUsage reduced = old;
            reduced.inputTokens = std::max<qint64>(old.inputTokens - mine.inputTokens, 0);
            reduced.outputTokens = std::max<qint64>(old.outputTokens - mine.outputTokens, 0);
            reduced.cacheReadTokens =
                std::max<qint64>(old.cacheReadTokens - mine.cacheReadTokens, 0);
            reduced.cacheCreationTokens =
                std::max<qint64>(old.cacheCreationTokens - mine.cacheCreationTokens, 0);
            if (old.cacheCreationTokens > 0) {
                const double ratio = static_cast<double>(reduced.cacheCreationTokens) /
                                     static_cast<double>(old.cacheCreationTokens);
                reduced.cacheCreation5mTokens = scaled(old.cacheCreation5mTokens, ratio);
                reduced.cacheCreation1hTokens = scaled(old.cacheCreation1hTokens, ratio);
            }
            reduced.premiumCost = std::max(old.premiumCost - mine.premiumCost, 0.0);
            if (reduced.inputTokens + reduced.outputTokens + reduced.cacheCreationTokens +
                    reduced.cacheReadTokens ==
                0) {
                day->second.erase(held);
            } else {
                *held = reduced;
            }
        }
        if (day->second.isEmpty()) {
            daily.erase(day);
        }
    }
}

ClaudeTokenUsage sum(const TokensByModel& byModel)
{
    ClaudeTokenUsage total;
    for (const ClaudeTokenUsage& usage : byModel) {
        total += usage;
    }
    return total;
}

} // namespace

Scope Scope::fromStoredValue(const QString& stored)
{
    if (stored.isEmpty() || stored == QLatin1String("all")) {
        return Scope{};
    }
    if (stored == QLatin1String("local")) {
        return Scope{Kind::ThisMac, {}};
    }
    return Scope{Kind::Device, stored};
}

QString Scope::storedValue() const
{
    switch (kind) {
    case Kind::AllMacs:
        return QStringLiteral("all");
    case Kind::ThisMac:
        return QStringLiteral("local");
    case Kind::Device:
        return machineID;
    }
    return QStringLiteral("all");
}

Scope Scope::validated(const QList<RemoteDevice>& devices) const
{
    if (kind != Kind::Device) {
        return *this;
    }
    const bool present = std::any_of(devices.cbegin(), devices.cend(),
                                     [this](const auto& d) { return d.machineID == machineID; });
    return present ? *this : Scope{};
}

ParseResult combinedTokenData(const ParseResult& local, const QList<RemoteDevice>& devices,
                              const Scope& scope, base::Instant now, const base::Calendar& calendar)
{
    if (scope.kind == Scope::Kind::ThisMac) {
        return local;
    }
    if (scope.kind == Scope::Kind::Device) {
        const auto device =
            std::find_if(devices.cbegin(), devices.cend(),
                         [&](const RemoteDevice& d) { return d.machineID == scope.machineID; });
        if (device == devices.cend()) {
            return local;
        }
        const AccountPayload& payload = device->payload;
        const QString label = shortDeviceLabel(device->label);
        const PayloadDays days = readDays(payload, calendar);
        ParseResult result =
            windowedTokenData(days.tokens, days.counts, labelled(payload.sessions, label),
                              payload.sessionKeys.size(), now, calendar);
        result.allTimeSessions =
            labelled(payload.allTimeSessions.value_or(QList<SessionUsage>()), label);
        result.automation = readAutomation(payload, calendar);
        result.automationTemplates = readTemplates(payload, calendar);
        return result;
    }
    if (devices.isEmpty()) {
        return local;
    }

    DailyTokens dailyTokens = local.dailyByModel;
    DailyCounts dailyCounts = local.dailyModelCounts;
    QList<SessionUsage> sessions = local.sessions;
    QList<SessionUsage> allTime = local.allTimeSessions;
    qint64 sessionCount = local.sessionCount;
    QSet<QString> knownSessions;
    for (auto it = local.sessionDays.cbegin(); it != local.sessionDays.cend(); ++it) {
        knownSessions.insert(it.key());
    }
    for (const SessionUsage& session : local.sessions) {
        knownSessions.insert(session.id);
    }
    QSet<QString> knownAllTime;
    for (const SessionUsage& session : local.allTimeSessions) {
        knownAllTime.insert(session.id);
    }
    QHash<QString, const insights::SessionDays*> hashedLocal;
    for (auto it = local.sessionDays.cbegin(); it != local.sessionDays.cend(); ++it) {
        hashedLocal.insert(sha256Hex(it.key()), &it.value());
    }
    insights::ClaudeAutomation::DayMap automation = local.automation;
    insights::ClaudeAutomation::TemplateMap templates = local.automationTemplates;

    for (const RemoteDevice& device : devices) {
        const AccountPayload& payload = device.payload;
        const QString label = shortDeviceLabel(device.label);
        PayloadDays days = readDays(payload, calendar);
        qint64 overlap = 0;
        for (const QString& key : payload.sessionKeys) {
            if (const auto mine = hashedLocal.constFind(key); mine != hashedLocal.cend()) {
                subtractSession(days.tokens, **mine);
                ++overlap;
            }
        }
        for (const auto& [date, models] : days.tokens) {
            mergeTokenUsageByModel(dailyTokens[date], models);
        }
        for (const auto& [date, counts] : days.counts) {
            ModelCounts& target = dailyCounts[date];
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                target[it.key()] += it.value();
            }
        }
        for (const SessionUsage& session : payload.sessions) {
            if (!knownSessions.contains(session.id)) {
                SessionUsage copy = session;
                copy.device = label;
                sessions.append(std::move(copy));
                knownSessions.insert(session.id);
            }
        }
        for (const SessionUsage& session :
             payload.allTimeSessions.value_or(QList<SessionUsage>())) {
            if (!knownAllTime.contains(session.id)) {
                SessionUsage copy = session;
                copy.device = label;
                allTime.append(std::move(copy));
                knownAllTime.insert(session.id);
            }
        }
        sessionCount += payload.sessionKeys.size() - overlap;
        insights::ClaudeAutomation::mergeDays(automation, readAutomation(payload, calendar));
        insights::ClaudeAutomation::mergePromptGroups(templates, readTemplates(payload, calendar));
    }

    ParseResult result =
        windowedTokenData(dailyTokens, dailyCounts, sessions, sessionCount, now, calendar);
    result.allTimeSessions = std::move(allTime);
    result.automation = std::move(automation);
    result.automationTemplates = std::move(templates);
    return result;
}

ParseResult windowedTokenData(const std::map<base::Instant, TokensByModel>& dailyByModel,
                              const std::map<base::Instant, ModelCounts>& dailyModelCounts,
                              const QList<SessionUsage>& sessions, qint64 sessionCount,
                              base::Instant now, const base::Calendar& calendar)
{
    const base::Instant today = calendar.startOfDay(now);
    const QDate todayDate = calendar.date(now);
    base::Instant monthStart = calendar.startOfDay(QDate(todayDate.year(), todayDate.month(), 1));
    if (!monthStart.isFinite()) {
        monthStart = today;
    }
    base::Instant last7Start = calendar.addDays(today, -6);
    base::Instant last30Start = calendar.addDays(today, -29);
    if (!last7Start.isFinite() || !last30Start.isFinite()) {
        last7Start = today;
        last30Start = today;
    }
    const base::Instant lowerBound = std::min(monthStart, last30Start);

    ParseResult result;
    for (auto it = dailyByModel.lower_bound(lowerBound);
         it != dailyByModel.end() && it->first <= today; ++it) {
        const base::Instant date = it->first;
        if (date >= today) {
            mergeTokenUsageByModel(result.todayByModel, it->second);
        }
        if (date >= last7Start) {
            mergeTokenUsageByModel(result.last7ByModel, it->second);
        }
        if (date >= monthStart) {
            mergeTokenUsageByModel(result.monthByModel, it->second);
        }
        if (date >= last30Start) {
            mergeTokenUsageByModel(result.last30ByModel, it->second);
        }
    }
    for (auto it = dailyModelCounts.lower_bound(monthStart);
         it != dailyModelCounts.end() && it->first <= today; ++it) {
        for (auto count = it->second.cbegin(); count != it->second.cend(); ++count) {
            result.modelBreakdown[count.key()] += count.value();
        }
    }
    result.primaryModel = topModel(result.modelBreakdown);
    result.todayTokens = sum(result.todayByModel);
    result.monthTokens = sum(result.monthByModel);
    result.last7Tokens = sum(result.last7ByModel);
    result.last30Tokens = sum(result.last30ByModel);
    result.todayCost = totalCost(result.todayByModel);
    result.monthCost = totalCost(result.monthByModel);
    result.last7Cost = totalCost(result.last7ByModel);
    result.last30Cost = totalCost(result.last30ByModel);
    result.sessionCount = sessionCount;
    result.sessions = sessions;
    result.dailyByModel = dailyByModel;
    result.dailyModelCounts = dailyModelCounts;
    return result;
}

QString shortDeviceLabel(const QString& name)
{
    constexpr qsizetype kLongestOwnerName = 24;
    for (const QString& possessive : {QStringLiteral("'s "), QStringLiteral("\u2019s ")}) {
        const qsizetype at = name.indexOf(possessive);
        if (at < 0 || at > kLongestOwnerName) {
            continue;
        }
        QStringView rest = QStringView(name).mid(at + possessive.size());
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t')) {
            rest = rest.mid(1);
        }
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t')) {
            rest.chop(1);
        }
        if (!rest.isEmpty()) {
            return rest.toString();
        }
    }
    return name;
}

QString scopeTitle(const Scope& scope, const QList<RemoteDevice>& remotes)
{
    const QString all = QStringLiteral("All computers");
    switch (scope.kind) {
    case Scope::Kind::ThisMac:
        return QStringLiteral("This computer");
    case Scope::Kind::Device:
        for (const RemoteDevice& remote : remotes) {
            if (remote.machineID == scope.machineID) {
                return shortDeviceLabel(remote.label);
            }
        }
        return all;
    case Scope::Kind::AllMacs:
        break;
    }
    return all;
}

} // namespace quillmere::providers::claude::ClaudeTokenSync
