/*
 * Turns days of usage into JSON and back, and works out a day's label, its merge key and the
 * weekly reading it can prove. Each struct writes itself with toJson and reads itself with a
 * matching fromJson, so a key changed on one side has to change on the other. A field of the wrong
 * type gives std::nullopt, which climbs from a nested stretch or reset to the whole entry. The two
 * list readers differ in what they do then, one giving up and the other counting the entry as
 * dropped.
 */
#include "history/DailyUsageEntry.h"

#include "base/NumberTexts.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace quillmere::history {
namespace {

constexpr double kDailyUsageEntryPercentCap = 100.0;
const QString kDailyUsageEntryLegacyObserver = QStringLiteral("legacy");

QJsonValue timeJson(base::Instant time)
{
    return time.secondsSince2001();
}

std::optional<base::Instant> timeFrom(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince2001(value.toDouble());
}

std::optional<double> numberFrom(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// A missing key gives `fallback`; a present key of another type is a decoding failure.
template <typename T, typename Read>
bool readOptional(const QJsonObject& json, const char* key, std::optional<T>& out, Read read)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // JSON null is a present key, not an undefined one, so a null lastPercent reaches `read`,
    // gives no value and fails the whole object.
    if (value.isUndefined()) {
        out.reset();
        return true;
    }
    out = read(value);
    return out.has_value();
}

// Walks arrays and objects down to their numbers; text, booleans, null and empty containers pass.
// QJsonDocument writes NaN and infinity as null, which numberFrom would then refuse on the next
// load.
bool allFinite(const QJsonValue& value)
{
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& v) { return allFinite(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue& v) { return allFinite(v); });
    }
    return true;
}

// The highest percent known by `at`: `base`, raised by each stretch that had ended by then, one
// ending exactly at `at` included. With base 10 and ends of 30 at 10:00 and 50 at 13:00, asking
// for 12:00 gives 30.
double highestEndPercent(double base, base::Instant at, const QList<ObservedStretch>& stretches)
{
    double highest = base;
    for (const ObservedStretch& stretch : stretches) {
        if (stretch.end <= at) {
            highest = std::max(highest, stretch.endPercent);
        }
    }
    return highest;
}

} // namespace

// These texts are stored in files and form part of entryKey, so a changed spelling would make
// measurementFromRaw refuse existing entries.
QString toRaw(DailyUsageMeasurement measurement)
{
    return measurement == DailyUsageMeasurement::QuotaContribution
               ? QStringLiteral("quotaContribution")
               : QStringLiteral("sessionWindows");
}

std::optional<DailyUsageMeasurement> measurementFromRaw(const QString& raw)
{
    if (raw == QLatin1String("sessionWindows")) {
        return DailyUsageMeasurement::SessionWindows;
    }
    if (raw == QLatin1String("quotaContribution")) {
        return DailyUsageMeasurement::QuotaContribution;
    }
    return std::nullopt;
}

QJsonObject ObservedStretch::toJson() const
{
    QJsonObject json{{QStringLiteral("observer"), observer},
                     {QStringLiteral("start"), timeJson(start)},
                     {QStringLiteral("end"), timeJson(end)},
                     {QStringLiteral("endPercent"), endPercent},
                     {QStringLiteral("contribution"), contribution}};
    if (beforeDrop) {
        json.insert(QStringLiteral("beforeDrop"), *beforeDrop);
    }
    return json;
}

std::optional<ObservedStretch> ObservedStretch::fromJson(const QJsonValue& value)
{
    const QJsonObject json = value.toObject();
    const QJsonValue observer = json.value(QLatin1String("observer"));
    const auto start = timeFrom(json.value(QLatin1String("start")));
    const auto end = timeFrom(json.value(QLatin1String("end")));
    const auto endPercent = numberFrom(json.value(QLatin1String("endPercent")));
    const auto contribution = numberFrom(json.value(QLatin1String("contribution")));
    if (!value.isObject() || !observer.isString() || !start || !end || !endPercent ||
        !contribution) {
        return std::nullopt;
    }
    ObservedStretch stretch{observer.toString(), *start, *end, *endPercent, *contribution, {}};
    if (!readOptional(json, "beforeDrop", stretch.beforeDrop, numberFrom)) {
        return std::nullopt;
    }
    return stretch;
}

// Fractions of a second are cut off, not rounded, so times of 1000.2 and 1000.9 both give "1000"
// and small differences within a second do not change the id.
QString AdditionalUsageReset::id() const
{
    const auto whole = [](base::Instant time) {
        return QString::number(static_cast<qint64>(std::trunc(time.secondsSince1970)));
    };
    return whole(previousResetAt) + QLatin1Char('-') + whole(nextResetAt);
}

QJsonObject AdditionalUsageReset::toJson() const
{
    return {{QStringLiteral("detectedAt"), timeJson(detectedAt)},
            {QStringLiteral("previousPercent"), previousPercent},
            {QStringLiteral("newPercent"), newPercent},
            {QStringLiteral("bankedPercent"), bankedPercent},
            {QStringLiteral("previousResetAt"), timeJson(previousResetAt)},
            {QStringLiteral("nextResetAt"), timeJson(nextResetAt)}};
}

// All six fields are required. There is no separate object check, since any other JSON value
// yields an empty object whose lookups fail.
std::optional<AdditionalUsageReset> AdditionalUsageReset::fromJson(const QJsonValue& value)
{
    const QJsonObject json = value.toObject();
    const auto detected = timeFrom(json.value(QLatin1String("detectedAt")));
    const auto previous = numberFrom(json.value(QLatin1String("previousPercent")));
    const auto next = numberFrom(json.value(QLatin1String("newPercent")));
    const auto banked = numberFrom(json.value(QLatin1String("bankedPercent")));
    const auto previousReset = timeFrom(json.value(QLatin1String("previousResetAt")));
    const auto nextReset = timeFrom(json.value(QLatin1String("nextResetAt")));
    if (!detected || !previous || !next || !banked || !previousReset || !nextReset) {
        return std::nullopt;
    }
    return AdditionalUsageReset{*detected, *previous, *next, *banked, *previousReset, *nextReset};
}

QJsonObject EndedWeekReading::toJson() const
{
    return {{QStringLiteral("percent"), percent}, {QStringLiteral("readAt"), timeJson(readAt)}};
}

std::optional<EndedWeekReading> EndedWeekReading::fromJson(const QJsonValue& value)
{
    const QJsonObject json = value.toObject();
    const auto percent = numberFrom(json.value(QLatin1String("percent")));
    const auto readAt = timeFrom(json.value(QLatin1String("readAt")));
    if (!percent || !readAt) {
        return std::nullopt;
    }
    return EndedWeekReading{*percent, *readAt};
}

QString DailyUsageEntry::usageLabel() const
{
    const double total = dayTotal();
    if (total >= 0.05 && total < 0.5) {
        return QStringLiteral("<1%");
    }
    return QString::number(widgets::roundedWhole(total)) + u'%';
}

QString DailyUsageEntry::entryKey() const
{
    return date + QLatin1Char('|') + toRaw(measurement);
}

// A stored endedWeek settles the answer whatever `at` and `base` are. Otherwise stretches that
// ended by `at` give their endPercent directly, while those running across `at` need an estimate,
// as their endPercent was read after it. Stretches starting at or after `at` are left out. The
// returned readAt can be earlier than `at`, depending on which stretches back the value.
std::optional<EndedWeekReading> DailyUsageEntry::weekReading(base::Instant at, double base) const
{
    if (endedWeek) {
        return endedWeek;
    }
    QList<ObservedStretch> ended;
    QList<ObservedStretch> spanning;
    for (const ObservedStretch& stretch : stretches) {
        if (stretch.observer == kDailyUsageEntryLegacyObserver) {
            continue;
        }
        if (stretch.end <= at) {
            ended.append(stretch);
        } else if (stretch.start < at) {
            spanning.append(stretch);
        }
    }
    // `base` alone is not evidence from this day, so it is not returned as a reading.
    if (ended.isEmpty() && spanning.isEmpty()) {
        return std::nullopt;
    }
    double value = highestEndPercent(base, at, ended);
    base::Instant readAt = base::Instant::distantPast();
    for (const ObservedStretch& stretch : ended) {
        readAt = std::max(readAt, stretch.end);
    }
    for (const ObservedStretch& stretch : spanning) {
        // beforeDrop is used as it stands and dates the reading to `at` itself. No end in `ended`
        // and no start in `spanning` is later, so the plain assignment cannot move readAt back.
        if (stretch.beforeDrop) {
            value = std::max(value, *stretch.beforeDrop);
            readAt = at;
        } else {
            // Without a recorded drop, the part of the contribution that exceeds endPercent is
            // taken as used before `at`, on top of the highest percent known when the stretch
            // began. With 30 known at its start, a contribution of 12 and an endPercent of 5, the
            // value is 30 + (12 - 5) = 37. When the contribution is no larger than endPercent,
            // nothing is added. The reading is dated to the stretch's start unless a later time is
            // already held.
            const double before = highestEndPercent(base, stretch.start, ended);
            value =
                std::max(value, before + std::max(0.0, stretch.contribution - stretch.endPercent));
            readAt = std::max(readAt, stretch.start);
        }
    }
    // The estimate above can pass the cap, for example 97 + 7 = 104, so it is cut to 100.
    return EndedWeekReading{std::min(value, kDailyUsageEntryPercentCap), readAt};
}

QJsonObject DailyUsageEntry::toJson() const
{
    QJsonArray resets;
    for (const AdditionalUsageReset& reset : additionalResets) {
        resets.append(reset.toJson());
    }
    QJsonArray stretchArray;
    for (const ObservedStretch& stretch : stretches) {
        stretchArray.append(stretch.toJson());
    }
    QJsonObject json{{QStringLiteral("date"), date},
                     {QStringLiteral("measurement"), toRaw(measurement)},
                     {QStringLiteral("peakPercent"), peakPercent},
                     {QStringLiteral("sessionCount"), sessionCount},
                     {QStringLiteral("completedUsage"), completedUsage},
                     {QStringLiteral("additionalResets"), resets},
                     {QStringLiteral("isReconstructedActivity"), isReconstructedActivity},
                     {QStringLiteral("stretches"), stretchArray}};
    // The optional fields are written only when set, because fromJson reads a missing key as unset
    // but refuses null.
    if (windowResetAt) {
        json.insert(QStringLiteral("windowResetAt"), timeJson(*windowResetAt));
    }
    if (lastPercent) {
        json.insert(QStringLiteral("lastPercent"), *lastPercent);
    }
    if (lastSampleAt) {
        json.insert(QStringLiteral("lastSampleAt"), timeJson(*lastSampleAt));
    }
    if (endedWeek) {
        json.insert(QStringLiteral("endedWeek"), endedWeek->toJson());
    }
    return json;
}

std::optional<DailyUsageEntry> DailyUsageEntry::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject json = value.toObject();
    DailyUsageEntry entry;
    const QJsonValue date = json.value(QLatin1String("date"));
    const auto peak = numberFrom(json.value(QLatin1String("peakPercent")));
    const QJsonValue sessions = json.value(QLatin1String("sessionCount"));
    // sessionCount arrives as a JSON double, so 3.0 is accepted, while 2.5 refuses the entry
    // instead of being cut to a whole number.
    if (!date.isString() || !peak || !sessions.isDouble() ||
        sessions.toDouble() != std::trunc(sessions.toDouble())) {
        return std::nullopt;
    }
    entry.date = date.toString();
    entry.peakPercent = *peak;
    entry.sessionCount = sessions.toInt();

    const QJsonValue measurement = json.value(QLatin1String("measurement"));
    // A missing measurement leaves the default, SessionWindows; a present one that is not a known
    // text fails the entry.
    if (!measurement.isUndefined()) {
        const auto parsed = measurementFromRaw(measurement.toString());
        if (!measurement.isString() || !parsed) {
            return std::nullopt;
        }
        entry.measurement = *parsed;
    }
    std::optional<double> completed;
    if (!readOptional(json, "completedUsage", completed, numberFrom)) {
        return std::nullopt;
    }
    // Entries without completedUsage get it from the session count: all but one session count as
    // full windows of 100, so 3 sessions give 200. The max keeps a count of 0 at 0 instead of
    // -100.
    entry.completedUsage = completed.value_or(std::max(entry.sessionCount - 1, 0) * 100.0);
    if (!readOptional(json, "windowResetAt", entry.windowResetAt, timeFrom) ||
        !readOptional(json, "lastPercent", entry.lastPercent, numberFrom) ||
        !readOptional(json, "lastSampleAt", entry.lastSampleAt, timeFrom) ||
        !readOptional(json, "endedWeek", entry.endedWeek, EndedWeekReading::fromJson)) {
        return std::nullopt;
    }
    const QJsonValue reconstructed = json.value(QLatin1String("isReconstructedActivity"));
    if (!reconstructed.isUndefined() && !reconstructed.isBool()) {
        return std::nullopt;
    }
    entry.isReconstructedActivity = reconstructed.toBool(false);

    const QJsonValue resets = json.value(QLatin1String("additionalResets"));
    const QJsonValue stretches = json.value(QLatin1String("stretches"));
    // Either list may be missing, and toArray below then gives an empty array. A present value of
    // another type has to be caught here, since toArray would make it look empty too.
    if ((!resets.isUndefined() && !resets.isArray()) ||
        (!stretches.isUndefined() && !stretches.isArray())) {
        return std::nullopt;
    }
    for (const QJsonValue& item : resets.toArray()) {
        const auto reset = AdditionalUsageReset::fromJson(item);
        if (!reset) {
            return std::nullopt;
        }
        entry.additionalResets.append(*reset);
    }
    for (const QJsonValue& item : stretches.toArray()) {
        const auto stretch = ObservedStretch::fromJson(item);
        if (!stretch) {
            return std::nullopt;
        }
        entry.stretches.append(*stretch);
    }
    return entry;
}

std::optional<QList<DailyUsageEntry>> DailyUsageEntry::listFromJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QList<DailyUsageEntry> entries;
    for (const QJsonValue& item : document.array()) {
        const auto entry = fromJson(item);
        if (!entry) {
            return std::nullopt;
        }
        entries.append(*entry);
    }
    return entries;
}

std::optional<QList<DailyUsageEntry>>
DailyUsageEntry::listFromJsonKeepingGood(const QByteArray& bytes, int& dropped)
{
    // Reset first, so a count from an earlier call does not carry over. It also stays 0 when the
    // bytes are not an array, so a caller has to check the returned optional as well.
    dropped = 0;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QList<DailyUsageEntry> entries;
    for (const QJsonValue& item : document.array()) {
        if (const auto entry = fromJson(item)) {
            entries.append(*entry);
        } else {
            ++dropped;
        }
    }
    return entries;
}

std::optional<QByteArray> DailyUsageEntry::listToJson(const QList<DailyUsageEntry>& entries)
{
    QJsonArray array;
    for (const DailyUsageEntry& entry : entries) {
        array.append(entry.toJson());
    }
    // The finished array is checked before it is turned into text, so one NaN in a nested stretch
    // stops the whole list from being written.
    if (!allFinite(array)) {
        return std::nullopt;
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace quillmere::history
