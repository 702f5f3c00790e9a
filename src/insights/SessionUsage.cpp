/*
 * Holds the arithmetic, filters and JSON form of one session's usage, kept as a map from day start
 * to model to token counts and costs. The filters copy the record and change only the copy's days,
 * which stay shared with the source until the first edit; merge() changes the session in place.
 * Totals are computed from the days on every call, so no stored sum can go stale. Decoding is all
 * or nothing: one bad model entry refuses the whole session. Prompt text becomes a title through
 * cleanTitle(), which tries a short start of the text before reading all of it.
 */
#include "insights/SessionUsage.h"

#include "base/Characters.h"
#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/Saturating.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace quillmere::insights {
namespace {

constexpr qsizetype kTitleLength = 160;

constexpr QLatin1StringView kInputTokens{"inputTokens"};
constexpr QLatin1StringView kOutputTokens{"outputTokens"};
constexpr QLatin1StringView kCacheReadTokens{"cacheReadTokens"};
constexpr QLatin1StringView kCacheCreationTokens{"cacheCreationTokens"};
constexpr QLatin1StringView kCost{"cost"};
constexpr QLatin1StringView kPremiumCost{"premiumCost"};
constexpr QLatin1StringView kId{"id"};
constexpr QLatin1StringView kTitle{"title"};
constexpr QLatin1StringView kProject{"project"};
constexpr QLatin1StringView kDevice{"device"};
constexpr QLatin1StringView kStart{"start"};
constexpr QLatin1StringView kEnd{"end"};
constexpr QLatin1StringView kDays{"days"};

// A model missing from `target` starts as a zero SessionModelUsage through operator[], so the same
// addition serves new and known models.
void addInto(SessionModelMap& target, const SessionModelMap& source)
{
    for (auto entry = source.cbegin(); entry != source.cend(); ++entry) {
        target[entry.key()] += entry.value();
    }
}

QJsonObject encodeModels(const SessionModelMap& models)
{
    QJsonObject json;
    for (auto entry = models.cbegin(); entry != models.cend(); ++entry) {
        json.insert(entry.key(), entry.value().toJson());
    }
    return json;
}

// One entry that is not an object, or that SessionModelUsage refuses, refuses the whole map:
// skipping it would silently lower the session's totals.
std::optional<SessionModelMap> decodeModels(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject json = value.toObject();
    SessionModelMap models;
    for (auto entry = json.begin(); entry != json.end(); ++entry) {
        if (!entry.value().isObject()) {
            return std::nullopt;
        }
        std::optional<SessionModelUsage> usage =
            SessionModelUsage::fromJson(entry.value().toObject());
        if (!usage) {
            return std::nullopt;
        }
        models.insert(entry.key(), *usage);
    }
    return models;
}

// The first `length` characters of `cleaned` and "…", in a string of just that size: a title
// is kept with its session.
QString cutTitle(const QString& cleaned, qsizetype length)
{
    QString title;
    // One more than `length`, for the "…" appended last.
    title.reserve(length + 1);
    title.append(QStringView(cleaned).first(length));
    title.append(QChar(0x2026));
    return title;
}

// Image markers as spaces, runs of spaces as one, at most kTitleLength characters: the last
// kept one gives way to "…". When `isStart`, `text` is only the start of the text, and
// `decided` tells whether it decides the title: its first kTitleLength + 1 characters end before
// the start does, so no boundary among them depends on what follows.
std::optional<QString> cleanedTitle(QStringView text, bool isStart, bool& decided)
{
    static const QRegularExpression imageMarker(QStringLiteral("\\[Image[^\\]]*\\]"));
    decided = !isStart;
    QString cleaned = text.toString();
    // The plain search spares most texts the regular expression. A marker without its closing
    // bracket does not match and stays in the title.
    if (cleaned.contains(u"[Image")) {
        cleaned.replace(imageMarker, QStringLiteral(" "));
    }
    // Has to follow the marker replacement, which leaves extra spaces: "a [Image 1] b" becomes
    // "a", three spaces, "b", and only then "a b".
    cleaned = cleaned.simplified();
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    // Without line breaks every ASCII character is a grapheme of its own: most titles need no
    // finder.
    if (std::all_of(cleaned.cbegin(), cleaned.cend(),
                    [](QChar character) { return character.unicode() < 0x80; })) {
        if (cleaned.size() <= kTitleLength) {
            cleaned.squeeze(); // simplified() keeps the room of the text it shortened
            return cleaned;
        }
        // A whole text is decided already. For a start, 162 characters are enough, while 161 or
        // fewer send the caller on to the full text.
        decided = decided || cleaned.size() > kTitleLength + 1;
        // 159 characters and the "…" make 160.
        return cutTitle(cleaned, kTitleLength - 1);
    }
    // The finder reads a start of the text long enough for the title, and a longer one while
    // marks make the characters longer.
    QVarLengthArray<qsizetype, kTitleLength + 1> ends;
    base::characterEnds(cleaned, kTitleLength + 1, 2 * (kTitleLength + 2), ends);
    if (ends.size() > kTitleLength) {
        // ends[160] is where the 161st character ends. If that is also the end of a start,
        // following text could still extend that character, so the title stays undecided.
        decided = decided || ends[kTitleLength] < cleaned.size();
        // ends[158] closes the 159th character, so the cut falls between graphemes and never
        // inside one; the "…" is the 160th.
        return cutTitle(cleaned, ends[kTitleLength - 2]);
    }
    cleaned.squeeze();
    return cleaned;
}

} // namespace

// An empty map allocates nothing. operator== compares the maps when the pointers differ, so such
// an object still equals one whose days were all erased.
SessionDays::SessionDays(Map days)
{
    if (!days.empty()) {
        m_data = new Data;
        m_data->days = std::move(days);
    }
}

const SessionDays::Map& SessionDays::days() const
{
    // Gives the reference something to point to while there is no data; being static, it outlives
    // every caller.
    static const Map none;
    return m_data ? m_data->days : none;
}

// The one way to a changeable map. Iterators taken before the call may belong to the map another
// copy keeps, so take them again after the first edit. The non-const begin(), end() and find()
// come through here too; reading through a const object avoids the copy.
SessionDays::Map& SessionDays::edit()
{
    if (!m_data) {
        m_data = new Data;
    }
    return m_data->days; // copies the map when another holds it too
}

SessionModelUsage& SessionModelUsage::operator+=(const SessionModelUsage& other)
{
    // Token counts stop at the limit of their type instead of wrapping; the costs are doubles and
    // add plainly.
    inputTokens = base::saturatingAdd(inputTokens, other.inputTokens);
    outputTokens = base::saturatingAdd(outputTokens, other.outputTokens);
    cacheReadTokens = base::saturatingAdd(cacheReadTokens, other.cacheReadTokens);
    cacheCreationTokens = base::saturatingAdd(cacheCreationTokens, other.cacheCreationTokens);
    cost += other.cost;
    premiumCost += other.premiumCost;
    return *this;
}

QJsonObject SessionModelUsage::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kInputTokens, inputTokens);
    writer.set(kOutputTokens, outputTokens);
    writer.set(kCacheReadTokens, cacheReadTokens);
    writer.set(kCacheCreationTokens, cacheCreationTokens);
    writer.set(kCost, cost);
    writer.set(kPremiumCost, premiumCost);
    return writer.object();
}

std::optional<SessionModelUsage> SessionModelUsage::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    SessionModelUsage usage;
    usage.inputTokens = reader.requiredInteger(kInputTokens);
    usage.outputTokens = reader.requiredInteger(kOutputTokens);
    usage.cacheReadTokens = reader.requiredInteger(kCacheReadTokens);
    usage.cacheCreationTokens = reader.requiredInteger(kCacheCreationTokens);
    usage.cost = reader.requiredDouble(kCost);
    usage.premiumCost = reader.optionalDouble(kPremiumCost).value_or(0.0);
    // Asked once, after all the reads, so a failure in any of them refuses the record.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return usage;
}

std::optional<SessionUsage> SessionUsage::since(base::Instant cutoff) const
{
    // Keys are day starts, so a cutoff in the middle of a day leaves that day out: with days 1, 2
    // and 3 and a cutoff at noon of day 2, only day 3 stays.
    const auto first = days.lower_bound(cutoff);
    if (first == days.end()) {
        return std::nullopt;
    }
    // Only the days are narrowed. `start` and `end` still span the whole session.
    SessionUsage result = *this;
    result.days = SessionDays(first, days.end());
    return result;
}

QList<SessionUsage> SessionUsage::excludingModels(const QList<SessionUsage>& sessions,
                                                  const QSet<QString>& models)
{
    QList<SessionUsage> kept;
    for (const SessionUsage& session : sessions) {
        if (std::optional<SessionUsage> left = session.excludingModels(models)) {
            kept.append(std::move(*left));
        }
    }
    return kept;
}

// A day whose last model is removed goes too, so no empty day remains in the result. A session
// that had no days gives nullopt as well, unless `models` is empty.
std::optional<SessionUsage> SessionUsage::excludingModels(const QSet<QString>& models) const
{
    if (models.isEmpty()) {
        return *this;
    }
    SessionUsage result = *this;
    // The non-const begin() gives `result` its own map first, which leaves this session's days
    // untouched. erase() returns the next day, so the loop steps forward only when nothing was
    // erased.
    for (auto day = result.days.begin(); day != result.days.end();) {
        day->second.removeIf([&models](const auto& entry) { return models.contains(entry.key()); });
        day = day->second.isEmpty() ? result.days.erase(day) : std::next(day);
    }
    if (result.days.empty()) {
        return std::nullopt;
    }
    return result;
}

// With days 1, 2, 3 and 4 and a cutoff at day 3, the result has day 1 holding the sums of 1 and 2,
// then days 3 and 4. Totals per model are kept, but which day they fell on is lost. Folding again
// with the same cutoff changes nothing.
SessionUsage SessionUsage::collapsingDays(base::Instant cutoff) const
{
    const auto firstKept = days.lower_bound(cutoff);
    // None or one earlier day is already as folded as it can be.
    if (std::distance(days.begin(), firstKept) < 2) {
        return *this;
    }
    SessionModelMap folded;
    for (auto day = days.begin(); day != firstKept; ++day) {
        addInto(folded, day->second);
    }
    SessionUsage result = *this;
    result.days = SessionDays(firstKept, days.end());
    // This key lies before the cutoff and so is not among the days just copied: emplace() always
    // inserts here.
    result.days.emplace(days.begin()->first, std::move(folded));
    return result;
}

// Usage is added, not compared: merging the same record twice counts it twice. Title and project
// are only filled in where missing, and the time span grows to cover both sessions. Another id
// leaves everything as it was.
void SessionUsage::merge(const SessionUsage& other)
{
    if (other.id != id) {
        return;
    }
    if (!title) {
        title = other.title;
    }
    if (!project) {
        project = other.project;
    }
    if (other.start < start) {
        start = other.start;
    }
    if (other.end >= end) {
        end = other.end;
    }
    for (const auto& [day, models] : other.days) {
        addInto(days[day], models);
    }
}

// One entry per day and model, so a model used on three days appears three times; modelTotals()
// gives the summed form.
QList<SessionModelUsage> SessionUsage::allModelUsages() const
{
    QList<SessionModelUsage> usages;
    for (const auto& [day, models] : days) {
        for (const SessionModelUsage& usage : models) {
            usages.append(usage);
        }
    }
    return usages;
}

qint64 SessionUsage::totalTokens() const
{
    qint64 total = 0;
    for (const auto& [day, models] : days) {
        for (const SessionModelUsage& usage : models) {
            // All four kinds count, cache reads and creations included. Each step saturates by
            // itself, so no intermediate sum can wrap.
            total = base::saturatingAdd(total, usage.inputTokens);
            total = base::saturatingAdd(total, usage.outputTokens);
            total = base::saturatingAdd(total, usage.cacheReadTokens);
            total = base::saturatingAdd(total, usage.cacheCreationTokens);
        }
    }
    return total;
}

double SessionUsage::totalCost() const
{
    double total = 0.0;
    for (const auto& [day, models] : days) {
        for (const SessionModelUsage& usage : models) {
            total += usage.cost;
        }
    }
    return total;
}

SessionModelMap SessionUsage::modelTotals() const
{
    SessionModelMap totals;
    for (const auto& [day, models] : days) {
        addInto(totals, models);
    }
    return totals;
}

std::optional<double> SessionUsage::costMultiple(std::optional<double> reference) const
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values,
    // before the division.
    if (!reference || !(*reference > 0.0)) {
        return std::nullopt;
    }
    const double ratio = totalCost() / *reference;
    // A cost of 6 against a reference of 2 gives 3; a cost of 3 gives 1.5 and therefore nothing.
    if (ratio >= 2.0) {
        return ratio;
    }
    return std::nullopt;
}

std::optional<QString> SessionUsage::cleanTitle(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    // Tested on the trimmed text, so leading blanks or line breaks cannot hide these prefixes.
    if (trimmed.isEmpty() || trimmed.startsWith(u'<') || trimmed.startsWith(u"Caveat:") ||
        trimmed.startsWith(u"# AGENTS.md instructions")) {
        return std::nullopt;
    }
    // A long prompt's title nearly always comes from its start: the clean-up and the grapheme
    // finder, which reads its whole text, then read a thousand characters, not the prompt. A
    // start holding an image marker, whose end may lie further, is not enough.
    constexpr qsizetype kReadFirst = 1024;
    // "[Image" has six characters. One starting at the last read position, 1023, ends at 1028, so
    // looking through 1030 finds a marker that the cut at 1024 would split. The size test comes
    // first because first() needs that many characters.
    if (trimmed.size() > kReadFirst + 6 && !trimmed.first(kReadFirst + 6).contains(u"[Image")) {
        bool decided = false;
        std::optional<QString> title = cleanedTitle(trimmed.first(kReadFirst), true, decided);
        // Undecided when the start shrinks too far, for example when it is mostly line breaks and
        // spaces; the full text is then read below.
        if (decided) {
            return title;
        }
    }
    bool decided = false;
    return cleanedTitle(trimmed, false, decided);
}

QJsonObject SessionUsage::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kId, id);
    writer.setOptional(kTitle, title);
    writer.setOptional(kProject, project);
    writer.setOptional(kDevice, device);
    writer.setInstant2001(kStart, start);
    writer.setInstant2001(kEnd, end);
    writer.set(kDays, base::json::encodeDateKeyed(days.map(), [](const SessionModelMap& models) {
                   return QJsonValue(encodeModels(models));
               }));
    return writer.object();
}

std::optional<SessionUsage> SessionUsage::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    SessionUsage session;
    session.id = reader.requiredString(kId);
    session.title = reader.optionalString(kTitle);
    session.project = reader.optionalString(kProject);
    session.device = reader.optionalString(kDevice);
    session.start = reader.requiredInstant2001(kStart);
    session.end = reader.requiredInstant2001(kEnd);
    const QJsonArray days = reader.requiredArray(kDays);
    // Checked before the days are decoded, so a record lacking a required field costs no further
    // work.
    if (!reader.ok()) {
        return std::nullopt;
    }
    std::optional<SessionDays> decoded =
        base::json::decodeDateKeyed<SessionModelMap>(days, decodeModels);
    if (!decoded) {
        return std::nullopt;
    }
    session.days = std::move(*decoded);
    return session;
}

} // namespace quillmere::insights
