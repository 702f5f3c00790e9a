/*
 * Encodes, decodes and hashes the per-tool records of the widget payload. Decoding goes through
 * templates that take any of the readers, so the fromJson() overloads only wrap their input in a
 * reader and call the shared template. A second, agent-only path checks the same keys but keeps
 * fewer values, and its result is a partial snapshot that must not be written back or compared
 * with a full one. Daily values on that path are validated by a hand-written pass over the
 * members, which has to accept and reject the same input as readDailyValue().
 */
#include "widgets/contract/WidgetToolSnapshot.h"

#include "widgets/contract/AgentToolFields.h"
#include "widgets/contract/ContractFastReader.h"
#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"
#include "widgets/contract/ContractTextReader.h"

#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace quillmere::widgets {

namespace {
// Writer, readers and the daily value check all take their keys from here, so a rename changes
// both directions together but leaves existing payloads behind. Some names serve several records:
// kResetAt is a key of windows, meters and the snapshot.
constexpr QLatin1StringView kId{"id"};
constexpr QLatin1StringView kLabel{"label"};
constexpr QLatin1StringView kUsedPercent{"usedPercent"};
constexpr QLatin1StringView kResetAt{"resetAt"};
constexpr QLatin1StringView kDurationSeconds{"durationSeconds"};
constexpr QLatin1StringView kKind{"kind"};
constexpr QLatin1StringView kValueText{"valueText"};
constexpr QLatin1StringView kPercent{"percent"};
constexpr QLatin1StringView kIsHeadline{"isHeadline"};
constexpr QLatin1StringView kRegenerates{"regenerates"};
constexpr QLatin1StringView kNote{"note"};
constexpr QLatin1StringView kDay{"day"};
constexpr QLatin1StringView kSpendUSD{"spendUSD"};
constexpr QLatin1StringView kRequests{"requests"};
constexpr QLatin1StringView kToolSnapshotTokens{"tokens"};
constexpr QLatin1StringView kT{"t"};
constexpr QLatin1StringView kV{"v"};
constexpr QLatin1StringView kToolID{"toolID"};
constexpr QLatin1StringView kAccountSlug{"accountSlug"};
constexpr QLatin1StringView kDisplayName{"displayName"};
constexpr QLatin1StringView kCompactLabel{"compactLabel"};
constexpr QLatin1StringView kIsConnected{"isConnected"};
constexpr QLatin1StringView kUsagePercent{"usagePercent"};
constexpr QLatin1StringView kIsUnderRate{"isUnderRate"};
constexpr QLatin1StringView kDangerLevel{"dangerLevel"};
constexpr QLatin1StringView kMenuBarText{"menuBarText"};
constexpr QLatin1StringView kMenuBarDelta{"menuBarDelta"};
constexpr QLatin1StringView kBrandHex{"brandHex"};
constexpr QLatin1StringView kForecastLabel{"forecastLabel"};
constexpr QLatin1StringView kHasQuotaHeadline{"hasQuotaHeadline"};
constexpr QLatin1StringView kRankPercent{"rankPercent"};
constexpr QLatin1StringView kWindows{"windows"};
constexpr QLatin1StringView kMeters{"meters"};
constexpr QLatin1StringView kDailyValues{"dailyValues"};
constexpr QLatin1StringView kCachedReadingAt{"cachedReadingAt"};

// Each record's fields are read once, here, by either reader (ContractReader over Qt's JSON,
// ContractFastReader over simdjson's), so that both decoders keep the same rules.

template <typename Reader>
std::optional<WidgetUsageWindow> readUsageWindow(Reader& reader)
{
    // The values fill the members by position, so their order must follow the declaration in
    // WidgetUsageWindow. Swapping the two strings would still compile. Braces also guarantee that
    // the reads run from left to right.
    WidgetUsageWindow window{reader.requiredString(kId), reader.requiredString(kLabel),
                             reader.requiredNumber(kUsedPercent), reader.optionalDate(kResetAt),
                             reader.optionalNumber(kDurationSeconds)};
    return reader.ok() ? std::optional(std::move(window)) : std::nullopt;
}

// The first four members are all strings, so a read put in the wrong place here goes unnoticed by
// the compiler. Keep the order of WidgetMeter's declaration, and give readAgentMeter() a matching
// read for any new key.
template <typename Reader>
std::optional<WidgetMeter> readMeter(Reader& reader)
{
    WidgetMeter meter{reader.requiredString(kId),       reader.requiredString(kLabel),
                      reader.requiredString(kKind),     reader.requiredString(kValueText),
                      reader.optionalNumber(kPercent),  reader.optionalDate(kResetAt),
                      reader.requiredBool(kIsHeadline), reader.optionalBool(kRegenerates),
                      reader.optionalString(kNote)};
    return reader.ok() ? std::optional(std::move(meter)) : std::nullopt;
}

// dailyValueMembersDecode() repeats these rules by hand for the agent path; a key added or a type
// changed here must be changed there too.
template <typename Reader>
std::optional<WidgetDailyValue> readDailyValue(Reader& reader)
{
    WidgetDailyValue value{reader.requiredString(kDay), reader.requiredNumber(kSpendUSD),
                           reader.requiredInteger(kRequests),
                           reader.requiredInteger(kToolSnapshotTokens)};
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// With kAgentFieldsOnly (the fast reader), only the fields agents are answered from are built and
// the others only checked: a payload's daily values alone cost more to build than the rest of its
// tools.
template <typename Reader, bool kAgentFieldsOnly = false>
std::optional<WidgetToolSnapshot> readToolSnapshot(Reader& reader)
{
    // Fields are assigned by name here, so the order of the reads is free. Those read before the
    // branch are kept on both paths.
    WidgetToolSnapshot snapshot;
    snapshot.toolID = reader.requiredString(kToolID);
    snapshot.accountSlug = reader.optionalString(kAccountSlug);
    snapshot.displayName = reader.requiredString(kDisplayName);
    snapshot.compactLabel = reader.requiredString(kCompactLabel);
    snapshot.isConnected = reader.requiredBool(kIsConnected);
    snapshot.usagePercent = reader.requiredNumber(kUsagePercent);
    snapshot.resetAt = reader.optionalDate(kResetAt);
    snapshot.hasQuotaHeadline = reader.optionalBool(kHasQuotaHeadline);
    // The template keyword is needed because Reader is a template parameter; without it the "<"
    // would be parsed as less-than.
    snapshot.windows = reader.template optionalRecords<WidgetUsageWindow>(kWindows);
    snapshot.cachedReadingAt = reader.optionalDate(kCachedReadingAt);
    // The untaken branch is never instantiated. ContractReader therefore needs none of the check
    // functions, and WidgetMeter and WidgetDailyValue need no fromJson() over checked text,
    // although WidgetUsageWindow does, since windows are built in full on both paths.
    if constexpr (kAgentFieldsOnly) {
        // The results are dropped on purpose: the reads still make ok() false for a missing key or
        // a wrong type, so an agent doesn't accept a tool that the full decoder rejects. The
        // matching members keep their defaults, for example dangerLevel 0.
        reader.requiredBool(kIsUnderRate);
        reader.requiredInteger(kDangerLevel);
        reader.checkString(kMenuBarText);
        reader.checkString(kMenuBarDelta);
        reader.checkString(kBrandHex);
        reader.checkOptionalString(kForecastLabel);
        reader.optionalNumber(kRankPercent);
        // Both function names are overloaded; the reader's parameter type picks the overload that
        // takes its kind of object.
        snapshot.meters = reader.optionalRecords(kMeters, &agentMeterFieldsFromJson);
        // Only validated: dailyValues stays std::nullopt even when the payload holds a valid list.
        reader.checkOptionalRecords(kDailyValues, &dailyValueDecodes);
    } else {
        // A field added to this branch also needs a read or check in the branch above, or the two
        // paths would disagree on which payloads are valid.
        snapshot.isUnderRate = reader.requiredBool(kIsUnderRate);
        snapshot.dangerLevel = reader.requiredInteger(kDangerLevel);
        snapshot.menuBarText = reader.requiredString(kMenuBarText);
        snapshot.menuBarDelta = reader.requiredString(kMenuBarDelta);
        snapshot.brandHex = reader.requiredString(kBrandHex);
        snapshot.forecastLabel = reader.optionalString(kForecastLabel);
        snapshot.rankPercent = reader.optionalNumber(kRankPercent);
        snapshot.meters = reader.template optionalRecords<WidgetMeter>(kMeters);
        snapshot.dailyValues = reader.template optionalRecords<WidgetDailyValue>(kDailyValues);
    }
    return reader.ok() ? std::optional(std::move(snapshot)) : std::nullopt;
}

// readMeter() that keeps only what agents are told: a meter's label, value and note.
template <typename Reader>
std::optional<WidgetMeter> readAgentMeter(Reader& reader)
{
    // The meter's id, percent, resetAt, isHeadline and regenerates keep their defaults, although
    // their keys are checked. As isHeadline stays false, menuBarNote() finds nothing on a snapshot
    // built from these meters.
    WidgetMeter meter;
    reader.checkString(kId);
    meter.label = reader.requiredString(kLabel);
    // The kind is kept because figureNote() decides by it whether the note applies.
    meter.kind = reader.requiredString(kKind);
    meter.valueText = reader.requiredString(kValueText);
    reader.optionalNumber(kPercent);
    reader.optionalDate(kResetAt);
    reader.requiredBool(kIsHeadline);
    reader.optionalBool(kRegenerates);
    meter.note = reader.optionalString(kNote);
    return reader.ok() ? std::optional(std::move(meter)) : std::nullopt;
}

} // namespace

void WidgetUsageWindow::write(ContractWriter& writer) const
{
    writer.set(kId, id);
    writer.set(kLabel, label);
    writer.setNumber(kUsedPercent, usedPercent);
    writer.setOptionalDate(kResetAt, resetAt);
    writer.setOptionalNumber(kDurationSeconds, durationSeconds);
}

std::optional<WidgetUsageWindow> WidgetUsageWindow::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    return readUsageWindow(reader);
}

std::optional<WidgetUsageWindow> WidgetUsageWindow::fromJson(const simdjson::dom::object& json)
{
    ContractFastReader reader(json);
    return readUsageWindow(reader);
}

// Needed by the agent path over checked text, which builds whole windows through
// optionalRecords<WidgetUsageWindow>().
std::optional<WidgetUsageWindow> WidgetUsageWindow::fromJson(const base::json::CheckedObject& json)
{
    ContractTextReader reader(json);
    return readUsageWindow(reader);
}

std::optional<QString> WidgetMeter::figureNote() const
{
    // The kinds are compared exactly, including case, and an unknown kind counts as no figure. A
    // "dollars" meter with a note returns that note; a "percent" meter with the same note returns
    // std::nullopt.
    const bool isFigure = kind == QLatin1StringView("count") ||
                          kind == QLatin1StringView("dollars") ||
                          kind == QLatin1StringView("dollarValue");
    if (!isFigure || !note || note->isEmpty()) {
        return std::nullopt;
    }
    return note;
}

void WidgetMeter::write(ContractWriter& writer) const
{
    writer.set(kId, id);
    writer.set(kLabel, label);
    writer.set(kKind, kind);
    writer.set(kValueText, valueText);
    writer.setOptionalNumber(kPercent, percent);
    writer.setOptionalDate(kResetAt, resetAt);
    writer.set(kIsHeadline, isHeadline);
    writer.setOptional(kRegenerates, regenerates);
    writer.setOptional(kNote, note);
}

std::optional<WidgetMeter> WidgetMeter::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    return readMeter(reader);
}

std::optional<WidgetMeter> WidgetMeter::fromJson(const simdjson::dom::object& json)
{
    ContractFastReader reader(json);
    return readMeter(reader);
}

// Takes the place of WidgetMeter::fromJson() when readToolSnapshot() runs for agents; it is passed
// there as a function pointer, so its signature must stay what the reader expects.
std::optional<WidgetMeter> agentMeterFieldsFromJson(const simdjson::dom::object& json)
{
    ContractFastReader reader(json);
    return readAgentMeter(reader);
}

std::optional<WidgetMeter> agentMeterFieldsFromJson(const base::json::CheckedObject& json)
{
    ContractTextReader reader(json);
    return readAgentMeter(reader);
}

void WidgetDailyValue::write(ContractWriter& writer) const
{
    writer.set(kDay, day);
    writer.setNumber(kSpendUSD, spendUSD);
    writer.setInteger(kRequests, requests);
    writer.setInteger(kToolSnapshotTokens, tokens);
}

std::optional<WidgetDailyValue> WidgetDailyValue::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    return readDailyValue(reader);
}

std::optional<WidgetDailyValue> WidgetDailyValue::fromJson(const simdjson::dom::object& json)
{
    ContractFastReader reader(json);
    return readDailyValue(reader);
}

namespace {

bool isTextValue(const simdjson::dom::element& value)
{
    return value.is_string();
}

// Here the value is its raw JSON text, where an opening quote is enough to tell a string from any
// other type. The text must not be empty, as front() on an empty view is undefined.
bool isTextValue(std::string_view value)
{
    return value.front() == '"';
}

// One pass over the members, the last of equal keys winning as in fromJson(): a payload holds
// thousands of these, and a reader for each cost more than its tool's other fields. Keys are
// told apart by their length first, then compared with names of known length.
template <typename Reader, typename Members>
bool dailyValueMembersDecode(const Members& members)
{
    // Turns the Qt names into std::string_view at compile time, so that their sizes can serve as
    // case labels below.
    constexpr auto view = [](QLatin1StringView name) {
        return std::string_view(name.data(), static_cast<size_t>(name.size()));
    };
    constexpr std::string_view kDayName = view(kDay);
    constexpr std::string_view kTokensName = view(kToolSnapshotTokens);
    constexpr std::string_view kSpendName = view(kSpendUSD);
    constexpr std::string_view kRequestsName = view(kRequests);
    // Both names have 8 characters and share one case label. If a rename made the lengths differ,
    // requests would never be matched under the label taken from kSpendName, so the build stops
    // instead.
    static_assert(kSpendName.size() == kRequestsName.size());
    using Value = std::remove_cvref_t<decltype((*std::begin(members)).value)>;
    // An empty optional means that the key has not been seen. Values are only noted in the loop
    // and judged after it, so an earlier duplicate of the wrong type does no harm: tokens given as
    // "x" and then as 5 passes, while 5 and then "x" fails.
    std::optional<Value> day;
    std::optional<Value> spend;
    std::optional<Value> requests;
    std::optional<Value> tokens;
    // A key of a known length compared with a name of that length, in a few loads.
    const auto is = [](std::string_view key, std::string_view name) {
        // Reads name.size() bytes from the key without checking its length, so it may be called
        // only under the case label for that length.
        return std::memcmp(key.data(), name.data(), name.size()) == 0;
    };
    for (const auto& field : members) {
        const std::string_view key = field.key;
        // The labels are 3, 6 and 8. A 5-character key such as "month" goes to default and is
        // ignored, so unknown keys don't fail the check. A new name of a length already listed
        // must join that case, since duplicate labels don't compile.
        switch (key.size()) {
        case kDayName.size():
            if (is(key, kDayName)) {
                day = field.value;
            }
            break;
        case kTokensName.size():
            if (is(key, kTokensName)) {
                tokens = field.value;
            }
            break;
        case kSpendName.size():
            if (is(key, kSpendName)) {
                spend = field.value;
            } else if (is(key, kRequestsName)) {
                requests = field.value;
            }
            break;
        default:
            break;
        }
    }
    // All four keys are required. The day may be any string and is not checked as a date; spend
    // may be any number the reader accepts, while requests and tokens must pass its integer test.
    return day && isTextValue(*day) && spend && Reader::isNumber(*spend) && requests &&
           Reader::integerOf(*requests) && tokens && Reader::integerOf(*tokens);
}

} // namespace

// Gives only a verdict and builds no WidgetDailyValue; readToolSnapshot() passes it to
// checkOptionalRecords() on the agent path.
bool dailyValueDecodes(const simdjson::dom::object& json)
{
    return dailyValueMembersDecode<ContractFastReader>(json);
}

bool dailyValueDecodes(const base::json::CheckedObject& json)
{
    return dailyValueMembersDecode<ContractTextReader>(json.members);
}

void SparklinePoint::write(ContractWriter& writer) const
{
    writer.setDate(kT, t);
    writer.setNumber(kV, v);
}

// Decoded from Qt's JSON alone, so the reads stand here and not in a shared template. As in the
// other braced reads, their order must follow the members.
std::optional<SparklinePoint> SparklinePoint::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    SparklinePoint point{reader.requiredDate(kT), reader.requiredNumber(kV)};
    return reader.ok() ? std::optional(point) : std::nullopt;
}

// The colon is added whenever a slug is present: toolID "claude" with slug "work" gives
// "claude:work", and without a slug just "claude".
QString WidgetToolSnapshot::id() const
{
    return accountSlug ? toolID + QLatin1Char(':') + *accountSlug : toolID;
}

std::optional<QString> WidgetToolSnapshot::menuBarNote() const
{
    // An absent list is treated as an empty one. The first headline meter settles the result: if
    // its note doesn't qualify, the answer is std::nullopt and later headline meters are not
    // tried.
    for (const WidgetMeter& meter : meters.value_or(QList<WidgetMeter>())) {
        if (meter.isHeadline) {
            return meter.figureNote();
        }
    }
    return std::nullopt;
}

// Every key written here must be read by readToolSnapshot() with the same type and the same
// optional or required rule. Call it only on fully decoded or freshly built snapshots, since an
// agent snapshot would put defaults in place of the values it skipped.
void WidgetToolSnapshot::write(ContractWriter& writer) const
{
    writer.set(kToolID, toolID);
    writer.setOptional(kAccountSlug, accountSlug);
    writer.set(kDisplayName, displayName);
    writer.set(kCompactLabel, compactLabel);
    writer.set(kIsConnected, isConnected);
    writer.setNumber(kUsagePercent, usagePercent);
    writer.set(kIsUnderRate, isUnderRate);
    writer.setOptionalDate(kResetAt, resetAt);
    writer.setInteger(kDangerLevel, dangerLevel);
    writer.set(kMenuBarText, menuBarText);
    writer.set(kMenuBarDelta, menuBarDelta);
    writer.set(kBrandHex, brandHex);
    writer.setOptional(kForecastLabel, forecastLabel);
    writer.setOptional(kHasQuotaHeadline, hasQuotaHeadline);
    writer.setOptionalNumber(kRankPercent, rankPercent);
    writer.setOptionalRecords(kWindows, windows);
    writer.setOptionalRecords(kMeters, meters);
    writer.setOptionalRecords(kDailyValues, dailyValues);
    writer.setOptionalDate(kCachedReadingAt, cachedReadingAt);
}

std::optional<WidgetToolSnapshot> WidgetToolSnapshot::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    return readToolSnapshot(reader);
}

std::optional<WidgetToolSnapshot> WidgetToolSnapshot::fromJson(const simdjson::dom::object& json)
{
    ContractFastReader reader(json);
    return readToolSnapshot(reader);
}

// The flag is the second template parameter, so the reader type has to be spelled out as well and
// can't be deduced.
std::optional<WidgetToolSnapshot> agentToolFieldsFromJson(const simdjson::dom::object& json)
{
    ContractFastReader reader(json);
    return readToolSnapshot<ContractFastReader, true>(reader);
}

std::optional<WidgetToolSnapshot> agentToolFieldsFromJson(const base::json::CheckedObject& json)
{
    ContractTextReader reader(json);
    return readToolSnapshot<ContractTextReader, true>(reader);
}

size_t qHash(const WidgetUsageWindow& window, size_t seed)
{
    return ContractHasher(seed)
        .add(window.id)
        .add(window.label)
        .add(window.usedPercent)
        .add(window.resetAt)
        .add(window.durationSeconds)
        .value();
}

size_t qHash(const WidgetMeter& meter, size_t seed)
{
    return ContractHasher(seed)
        .add(meter.id)
        .add(meter.label)
        .add(meter.kind)
        .add(meter.valueText)
        .add(meter.percent)
        .add(meter.resetAt)
        .add(meter.isHeadline)
        .add(meter.regenerates)
        .add(meter.note)
        .value();
}

size_t qHash(const WidgetDailyValue& value, size_t seed)
{
    return ContractHasher(seed)
        .add(value.day)
        .add(value.spendUSD)
        .add(value.requests)
        .add(value.tokens)
        .value();
}

// Equality treats +0 and -0 as the same number, so the two have to hash alike for equal points to
// land in the same bucket.
size_t qHash(const SparklinePoint& point, size_t seed)
{
    return ContractHasher(seed).add(point.t).add(point.v).value();
}

// Adds every member that the defaulted operator== compares, the nested lists included, so a new
// member belongs here too. Hashing walks all windows, meters and daily values, and its cost grows
// with their number.
size_t qHash(const WidgetToolSnapshot& snapshot, size_t seed)
{
    return ContractHasher(seed)
        .add(snapshot.toolID)
        .add(snapshot.accountSlug)
        .add(snapshot.displayName)
        .add(snapshot.compactLabel)
        .add(snapshot.isConnected)
        .add(snapshot.usagePercent)
        .add(snapshot.isUnderRate)
        .add(snapshot.resetAt)
        .add(snapshot.dangerLevel)
        .add(snapshot.menuBarText)
        .add(snapshot.menuBarDelta)
        .add(snapshot.brandHex)
        .add(snapshot.forecastLabel)
        .add(snapshot.hasQuotaHeadline)
        .add(snapshot.rankPercent)
        .add(snapshot.windows)
        .add(snapshot.meters)
        .add(snapshot.dailyValues)
        .add(snapshot.cachedReadingAt)
        .value();
}

} // namespace quillmere::widgets
