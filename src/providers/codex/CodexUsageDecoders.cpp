/*
 * Turns JSON replies about Codex limits, credits, spending and resets into plain records. One
 * family of functions reads camel case replies and another snake case, and both rest on the same
 * helpers for instants, counts, spend arithmetic and capped lists. Data flows from the outer
 * object inwards: a reply is split into buckets or list entries, an entry decoder returns nothing
 * when a required member is missing, and its caller keeps the others. No state survives a call,
 * and the present time comes in as `now`.
 */
#include "providers/codex/CodexUsageDecoders.h"

#include "providers/codex/CodexJsonValues.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {

namespace {

using Key = QLatin1StringView;

// These caps count entries read, not records kept, so an entry that is later rejected still uses
// up a place.
constexpr qsizetype kCodexResetCap = 32;
constexpr qsizetype kCodexHistoryCap = 128;
constexpr qsizetype kCodexFeedCap = 64;
constexpr qint64 kCodexCountCeiling = 100;

const QString kCodexMainBucket = QStringLiteral("codex");

// Zero, negative and NaN values mean no instant, so a 0 sent as a placeholder does not become a
// date in 1970.
std::optional<base::Instant> codexEpochInstant(const QJsonValue& value)
{
    const std::optional<double> seconds = jsonNumber(value);
    if (seconds && *seconds > 0.0) {
        return base::Instant::fromSecondsSince1970(*seconds);
    }
    return std::nullopt;
}

// Follows the same rule as codexEpochInstant: 0 means that no time is known, not that the moment
// is now. A value of 90 gives the instant a minute and a half after `now`.
std::optional<base::Instant> codexAfterSeconds(const QJsonValue& value, base::Instant now)
{
    const std::optional<double> seconds = jsonNumber(value);
    if (seconds && *seconds > 0.0) {
        return now + *seconds;
    }
    return std::nullopt;
}

// A finite count, truncated and kept within 0...100.
std::optional<qint64> codexResetCount(const QJsonValue& value)
{
    const std::optional<double> number = jsonNumber(value);
    if (!number) {
        return std::nullopt;
    }
    // Clamping comes before the cast, so a number too large for the integer type never reaches it:
    // 2.9 gives 2, -3 gives 0 and 1e30 gives 100.
    const double truncated = std::trunc(*number);
    return static_cast<qint64>(std::clamp(truncated, 0.0, static_cast<double>(kCodexCountCeiling)));
}

// Matches this one exact spelling; every other name passes through unchanged.
QString codexNamedLimitName(const QString& name)
{
    return name == QLatin1StringView("gpt-reserve") ? QStringLiteral("GPT Reserve") : name;
}

// A text of spaces alone comes back as an empty string, not as an absent one, so a caller that
// needs visible text must test for both.
std::optional<QString> codexTrimmedText(const QJsonObject& object, Key key)
{
    const std::optional<QString> text = codexTextUnder(object, key);
    return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

// The identity used to tell whether two buckets are the same limit. A bucket with neither member
// counts as the main one.
QString codexBucketId(const QJsonObject& bucket)
{
    if (const std::optional<QString> id = codexTextUnder(bucket, Key("limitId"))) {
        return *id;
    }
    return codexTextUnder(bucket, Key("limitName")).value_or(kCodexMainBucket);
}

// Both members must be absent or equal to the main name. A bucket with limitId "codex" and
// limitName "Other" is therefore a named limit, not the main one.
bool codexIsMainLike(const QJsonObject& bucket)
{
    const std::optional<QString> id = codexTextUnder(bucket, Key("limitId"));
    const std::optional<QString> name = codexTextUnder(bucket, Key("limitName"));
    return (!id || *id == kCodexMainBucket) && (!name || *name == kCodexMainBucket);
}

// The spend limit both families share once the limit object is found.
struct CodexSpendKeys {
    Key remaining;   // empty: always computed
    Key usedPercent; // empty: not offered
    Key remainingPercent;
};

// Amounts are kept as text for the record and parsed separately for the arithmetic. The result has
// no reset time yet; each caller adds it, because the two families send it differently.
std::optional<CodexSpendLimit> codexDecodeSpend(const QJsonObject& object,
                                                const CodexSpendKeys& keys)
{
    const std::optional<QString> limitText = jsonText(object.value(Key("limit")));
    if (!limitText) {
        return std::nullopt;
    }
    const std::optional<double> limit = jsonNumberLiteral(*limitText);
    // Written as a negated comparison so that NaN is refused as well. Past this point the limit is
    // positive and can serve as the divisor below.
    if (!limit || !(*limit > 0.0)) {
        return std::nullopt;
    }
    CodexSpendLimit spend;
    spend.limitText = *limitText;
    spend.usedText = jsonText(object.value(Key("used"))).value_or(QStringLiteral("0"));
    // A used amount that cannot be parsed counts as 0 in the arithmetic, although its text is kept
    // as sent.
    const double used = jsonNumberLiteral(spend.usedText).value_or(0.0);
    std::optional<QString> remaining;
    if (!keys.remaining.isEmpty()) {
        remaining = jsonText(object.value(keys.remaining));
    }
    // A remaining amount that was sent wins, even if it disagrees with the other two. Otherwise it
    // is computed and held at 0: a limit of 50 with 60 used leaves 0, not -10.
    spend.remainingText =
        remaining ? *remaining : jsonText(QJsonValue(std::max(*limit - used, 0.0))).value();
    std::optional<double> percent;
    if (!keys.usedPercent.isEmpty()) {
        percent = jsonNumber(object.value(keys.usedPercent));
    }
    if (!percent) {
        // The sent used percent comes first, then 100 minus the remaining percent, then the ratio
        // of the amounts. A remaining percent of 30 gives 70; with no percent at all, 50 used of
        // 200 gives 25.
        if (const std::optional<double> left = jsonNumber(object.value(keys.remainingPercent))) {
            percent = 100.0 - *left;
        }
    }
    const double share = percent.value_or(used / *limit * 100.0);
    // There is no upper bound, so overspending stays visible: 60 used of 50 gives 120.
    spend.rawUsedPercent = share >= 0.0 ? share : 0.0; // NaN fails the test too
    return spend;
}

// Keeps the order of the list. An entry that is not an object reaches `decode` as an empty object,
// so the decoder's own test for required members has to reject it.
template <typename Record, typename Decode>
QList<Record> codexDecodeCapped(const QJsonArray& list, qsizetype cap, Decode decode)
{
    QList<Record> records;
    const qsizetype count = std::min(list.size(), cap);
    for (qsizetype i = 0; i < count; ++i) {
        if (std::optional<Record> record = decode(list.at(i).toObject())) {
            records.append(std::move(*record));
        }
    }
    return records;
}

// The sort is stable, so records with the same instant stay in the order they were sent.
template <typename Record>
void codexSortNewestFirst(QList<Record>& records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.occurredAt > b.occurredAt; });
}

} // namespace

// A default window stands for one that could not be read, and the named-limit decoders test for it
// with isEmpty. A percent that is absent or null is different: the window is still filled in, with
// 0 % used.
CodexRateLimitWindow decodeLimitWindow(const std::optional<QJsonObject>& object, base::Instant now)
{
    CodexRateLimitWindow window;
    if (!object) {
        return window;
    }
    const QJsonValue percent =
        codexFirstPresent(*object, {Key("usedPercent"), Key("used_percent"), Key("usage_percent")});
    const std::optional<double> used = jsonNumber(percent);
    // A percent sent as something other than a number ("37%") is a reply we cannot read, not
    // a window at 0 %.
    if (!used && !percent.isNull() && !percent.isUndefined()) {
        return window;
    }
    const QJsonValue minutes = codexFirstPresent(
        *object, {Key("windowDurationMins"), Key("window_minutes"), Key("windowMinutes")});
    if (const std::optional<double> number = jsonNumber(minutes)) {
        // A length of 0 means unknown, whether the member is missing or cannot be rounded to an
        // integer.
        window.windowMinutes = codexRoundedInteger(*number).value_or(0);
    }
    const QJsonValue reset = codexFirstPresent(
        *object, {Key("resetsAt"), Key("resets_at"), Key("reset_at"), Key("resetAt")});
    // The same member is tried as epoch seconds and then as a date. The countdown comes last, as
    // its result shifts with the moment `now` was taken.
    window.resetsAt = codexEpochInstant(reset);
    if (!window.resetsAt) {
        window.resetsAt = jsonDate(reset);
    }
    if (!window.resetsAt) {
        window.resetsAt = codexAfterSeconds(
            codexFirstPresent(*object, {Key("resetAfterSeconds"), Key("reset_after_seconds")}),
            now);
    }
    window.rawUsedPercent = used.value_or(0.0);
    return window;
}

// Gathers the buckets from the map and the lone object, decodes the first main-like one as the
// base record, and attaches the others to it as named limits. The banked resets belong to the
// whole result, not to a bucket.
CodexRateLimits decodeRPCRateLimits(const QJsonObject& result, base::Instant now)
{
    const std::optional<QJsonObject> bucketMap =
        codexObjectUnder(result, Key("rateLimitsByLimitId"));
    std::optional<QJsonObject> lone = codexObjectUnder(result, Key("rateLimits"));
    if (!lone &&
        (codexObjectUnder(result, Key("primary")) || codexObjectUnder(result, Key("secondary")))) {
        // Windows found at the top level mean that the result is itself the bucket.
        lone = result;
    }
    QList<QJsonObject> buckets;
    if (bucketMap) {
        QStringList keys = bucketMap->keys();
        // The order decides which main-like bucket is used and how the named limits are listed, so
        // it is fixed by key.
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) {
            const QJsonValue value = bucketMap->value(key);
            if (!value.isObject()) {
                continue;
            }
            QJsonObject bucket = value.toObject();
            // Without the key as its id, a bucket lacking both id and name would pass
            // codexIsMainLike and could be taken for the main limit.
            if (!bucket.value(Key("limitId")).isString()) {
                bucket.insert(Key("limitId"), key);
            }
            buckets.append(bucket);
        }
    }
    if (lone) {
        // The map's version wins when both carry the same limit, so it is not listed twice. A lone
        // bucket without id or name matches a mapped one whose id is "codex".
        const QString loneId = codexBucketId(*lone);
        const bool listed =
            std::any_of(buckets.cbegin(), buckets.cend(),
                        [&](const QJsonObject& b) { return codexBucketId(b) == loneId; });
        if (!listed) {
            buckets.append(*lone);
        }
    }
    CodexRateLimits limits;
    const auto main = std::find_if(buckets.cbegin(), buckets.cend(), codexIsMainLike);
    if (main != buckets.cend()) {
        // Replaces the whole record, so it must come before the named limits and banked resets are
        // added. With no main-like bucket the defaults stay and those parts are still filled in.
        limits = decodeRPCLimitBucket(*main, now);
    }
    // Main-like buckets after the first are dropped.
    for (const QJsonObject& bucket : buckets) {
        if (codexIsMainLike(bucket)) {
            continue;
        }
        if (std::optional<CodexNamedLimit> named = decodeRPCNamedLimit(bucket, now)) {
            limits.namedLimits.append(std::move(*named));
        }
    }
    if (const std::optional<QJsonObject> credits =
            codexObjectUnder(result, Key("rateLimitResetCredits"))) {
        // The count comes from its own member, not from the number of rows, since rows can be
        // capped or rejected.
        limits.bankedResetCount = codexResetCount(credits->value(Key("availableCount")));
        if (const std::optional<QJsonArray> rows = codexObjectListUnder(*credits, Key("credits"))) {
            limits.bankedResetRows =
                codexDecodeCapped<CodexBankedReset>(*rows, kCodexResetCap, decodeRPCBankedReset);
        }
    }
    return limits;
}

// Also used for a bucket with no readable window, which gives a record with empty windows where
// decodeRPCNamedLimit would give none. An absent credits object leaves the field untouched, while
// an empty one sets it with both flags false.
CodexRateLimits decodeRPCLimitBucket(const QJsonObject& bucket, base::Instant now)
{
    CodexRateLimits limits = CodexRateLimits::fromWindows(
        decodeLimitWindow(codexObjectUnder(bucket, Key("primary")), now),
        decodeLimitWindow(codexObjectUnder(bucket, Key("secondary")), now));
    if (const std::optional<QJsonObject> credits = codexObjectUnder(bucket, Key("credits"))) {
        CodexCredits state;
        state.hasCredits = codexBoolUnder(*credits, Key("hasCredits")).value_or(false);
        state.unlimited = codexBoolUnder(*credits, Key("unlimited")).value_or(false);
        state.balanceText = jsonText(credits->value(Key("balance")));
        limits.credits = state;
    }
    limits.spendLimit = decodeRPCSpendLimit(codexObjectUnder(bucket, Key("individualLimit")));
    return limits;
}

std::optional<CodexNamedLimit> decodeRPCNamedLimit(const QJsonObject& bucket, base::Instant now)
{
    std::optional<QString> name = codexTextUnder(bucket, Key("limitName"));
    if (!name) {
        name = codexTextUnder(bucket, Key("limitId"));
    }
    if (!name || name->isEmpty()) {
        return std::nullopt;
    }
    CodexNamedLimit limit;
    limit.primary = decodeLimitWindow(codexObjectUnder(bucket, Key("primary")), now);
    limit.secondary = decodeLimitWindow(codexObjectUnder(bucket, Key("secondary")), now);
    // A name alone gives nothing to show, so at least one window must hold data.
    if (limit.primary.isEmpty() && limit.secondary.isEmpty()) {
        return std::nullopt;
    }
    limit.name = codexNamedLimitName(*name);
    limit.meteredFeature = codexTextUnder(bucket, Key("limitId")).value_or(QString());
    return limit;
}

std::optional<CodexSpendLimit> decodeRPCSpendLimit(const std::optional<QJsonObject>& object)
{
    if (!object) {
        return std::nullopt;
    }
    // The two empty keys mean that the remaining amount is always computed and no used percent is
    // looked up. A remainingPercent of 40 becomes 60 used.
    std::optional<CodexSpendLimit> spend =
        codexDecodeSpend(*object, CodexSpendKeys{Key(), Key(), Key("remainingPercent")});
    if (spend) {
        spend->resetsAt = codexEpochInstant(object->value(Key("resetsAt")));
    }
    return spend;
}

std::optional<CodexBankedReset> decodeRPCBankedReset(const QJsonObject& object)
{
    const std::optional<QString> id = codexTextUnder(object, Key("id"));
    const std::optional<QString> status = codexTextUnder(object, Key("status"));
    const std::optional<base::Instant> granted = codexEpochInstant(object.value(Key("grantedAt")));
    // The id, status and grant time are required. The type falls back to an empty string, and the
    // expiry and texts may be absent.
    if (!id || id->isEmpty() || !status || status->isEmpty() || !granted) {
        return std::nullopt;
    }
    return CodexBankedReset{*id,
                            codexTextUnder(object, Key("resetType")).value_or(QString()),
                            *status,
                            *granted,
                            codexEpochInstant(object.value(Key("expiresAt"))),
                            codexTrimmedText(object, Key("title")),
                            codexTrimmedText(object, Key("description"))};
}

// No object gives no credits, whereas an object without the flags gives credits with every flag
// false.
std::optional<CodexCredits> decodeWebCredits(const std::optional<QJsonObject>& object)
{
    if (!object) {
        return std::nullopt;
    }
    CodexCredits credits;
    credits.hasCredits = codexBoolUnder(*object, Key("has_credits")).value_or(false);
    credits.unlimited = codexBoolUnder(*object, Key("unlimited")).value_or(false);
    credits.balanceText = jsonText(object->value(Key("balance")));
    credits.overageLimitReached =
        codexBoolUnder(*object, Key("overage_limit_reached")).value_or(false);
    return credits;
}

// The limit sits one level down, under individual_limit; if either level is missing there is no
// spend limit.
std::optional<CodexSpendLimit> decodeWebSpendLimit(const std::optional<QJsonObject>& object,
                                                   base::Instant now)
{
    if (!object) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> limit = codexObjectUnder(*object, Key("individual_limit"));
    if (!limit) {
        return std::nullopt;
    }
    std::optional<CodexSpendLimit> spend = codexDecodeSpend(
        *limit, CodexSpendKeys{Key("remaining"), Key("used_percent"), Key("remaining_percent")});
    if (spend) {
        spend->resetsAt = codexEpochInstant(limit->value(Key("reset_at")));
        if (!spend->resetsAt) {
            spend->resetsAt = codexAfterSeconds(limit->value(Key("reset_after_seconds")), now);
        }
        spend->source = codexTextUnder(*limit, Key("source"));
    }
    return spend;
}

QList<CodexNamedLimit> decodeWebNamedLimits(const std::optional<QJsonArray>& list,
                                            base::Instant now)
{
    QList<CodexNamedLimit> limits;
    if (!list) {
        return limits;
    }
    for (const QJsonValue& entry : *list) {
        if (std::optional<CodexNamedLimit> limit = decodeWebNamedLimit(entry.toObject(), now)) {
            limits.append(std::move(*limit));
        }
    }
    return limits;
}

// Unlike decodeRPCNamedLimit, this has no second member to take the name from, so an entry without
// limit_name is dropped. A missing rate_limit leaves both windows empty and ends the same way.
std::optional<CodexNamedLimit> decodeWebNamedLimit(const QJsonObject& object, base::Instant now)
{
    const std::optional<QString> name = codexTextUnder(object, Key("limit_name"));
    if (!name || name->isEmpty()) {
        return std::nullopt;
    }
    CodexNamedLimit limit;
    if (const std::optional<QJsonObject> rate = codexObjectUnder(object, Key("rate_limit"))) {
        limit.primary = decodeWebNamedWindow(codexObjectUnder(*rate, Key("primary_window")), now);
        limit.secondary =
            decodeWebNamedWindow(codexObjectUnder(*rate, Key("secondary_window")), now);
    }
    if (limit.primary.isEmpty() && limit.secondary.isEmpty()) {
        return std::nullopt;
    }
    limit.name = codexNamedLimitName(*name);
    limit.meteredFeature = codexTextUnder(object, Key("metered_feature")).value_or(QString());
    return limit;
}

// The counterpart of decodeLimitWindow for a single key spelling. The length arrives in seconds,
// and reset_at is read as epoch seconds only, without trying a date.
CodexRateLimitWindow decodeWebNamedWindow(const std::optional<QJsonObject>& object,
                                          base::Instant now)
{
    CodexRateLimitWindow window;
    if (!object) {
        return window;
    }
    const QJsonValue percent = object->value(Key("used_percent"));
    const std::optional<double> used = jsonNumber(percent);
    // A percent sent as something other than a number ("37%") is a reply we cannot read, not
    // a window at 0 %.
    if (!used && !percent.isNull() && !percent.isUndefined()) {
        return window;
    }
    window.rawUsedPercent = used.value_or(0.0);
    if (const std::optional<double> seconds =
            jsonNumber(object->value(Key("limit_window_seconds")))) {
        // Integer division drops a part minute: 18000 seconds give 300 minutes, and 59 seconds
        // give 0, which reads as an unknown length.
        window.windowMinutes = codexRoundedInteger(*seconds).value_or(0) / 60;
    }
    window.resetsAt = codexEpochInstant(object->value(Key("reset_at")));
    if (!window.resetsAt) {
        window.resetsAt = codexAfterSeconds(object->value(Key("reset_after_seconds")), now);
    }
    return window;
}

// No value means that no count was sent, which differs from a count of 0. decodeWebBankedInventory
// turns both into 0.
std::optional<qint64> decodeWebAvailableCount(const std::optional<QJsonObject>& object)
{
    if (!object) {
        return std::nullopt;
    }
    return codexResetCount(object->value(Key("available_count")));
}

CodexBankedResetInventory decodeWebBankedInventory(const std::optional<QJsonObject>& object)
{
    if (!object) {
        return CodexBankedResetInventory::empty();
    }
    CodexBankedResetInventory inventory;
    inventory.availableCount = decodeWebAvailableCount(object).value_or(0);
    inventory.resets = codexDecodeCapped<CodexBankedReset>(
        codexObjectListUnder(*object, Key("credits")).value_or(QJsonArray()), kCodexResetCap,
        decodeWebBankedReset);
    // The soonest expiry comes first and resets without one come last, ordered among themselves by
    // grant time. Expiries of day 9, none and day 3 become day 3, day 9, none. Equal keys keep the
    // order sent.
    std::stable_sort(inventory.resets.begin(), inventory.resets.end(),
                     [](const CodexBankedReset& a, const CodexBankedReset& b) {
                         if (a.expiresAt && b.expiresAt) {
                             return *a.expiresAt < *b.expiresAt;
                         }
                         if (a.expiresAt || b.expiresAt) {
                             // Exactly one of the two has an expiry here, and that one goes first.
                             // Answering this way for both argument orders keeps the ordering
                             // consistent, as the sort requires.
                             return a.expiresAt.has_value();
                         }
                         return a.grantedAt < b.grantedAt;
                     });
    return inventory;
}

// Has the same required members as decodeRPCBankedReset, but the times are read with jsonDate
// instead of as epoch seconds.
std::optional<CodexBankedReset> decodeWebBankedReset(const QJsonObject& object)
{
    const std::optional<QString> id = codexTextUnder(object, Key("id"));
    const std::optional<QString> status = codexTextUnder(object, Key("status"));
    const std::optional<base::Instant> granted = jsonDate(object.value(Key("granted_at")));
    if (!id || id->isEmpty() || !status || status->isEmpty() || !granted) {
        return std::nullopt;
    }
    return CodexBankedReset{*id,
                            codexTextUnder(object, Key("reset_type")).value_or(QString()),
                            *status,
                            *granted,
                            jsonDate(object.value(Key("expires_at"))),
                            codexTrimmedText(object, Key("title")),
                            codexTrimmedText(object, Key("description"))};
}

// The cap applies to the order sent, before sorting: the first 128 entries are decoded and only
// those are put newest first.
QList<CodexBankedResetHistoryEvent> decodeWebHistory(const std::optional<QJsonArray>& list)
{
    if (!list) {
        return {};
    }
    QList<CodexBankedResetHistoryEvent> events = codexDecodeCapped<CodexBankedResetHistoryEvent>(
        *list, kCodexHistoryCap, decodeWebHistoryEvent);
    codexSortNewestFirst(events);
    return events;
}

std::optional<CodexBankedResetHistoryEvent> decodeWebHistoryEvent(const QJsonObject& object)
{
    const std::optional<CodexBankedResetHistoryKind> kind =
        codexBankedResetHistoryKindFromRaw(codexTextUnder(object, Key("kind")).value_or(QString()));
    const std::optional<base::Instant> occurredAt = jsonDate(object.value(Key("occurred_at")));
    if (!kind || !occurredAt) {
        return std::nullopt;
    }
    QString id = codexTextUnder(object, Key("id")).value_or(QString());
    if (id.isEmpty()) {
        // Built from the event's own kind and whole second, so decoding the same reply again gives
        // the same id. An instant of 1700000000.9 ends the id in "-1700000000".
        id = toRaw(*kind) + u'-' +
             QString::number(static_cast<qint64>(std::trunc(occurredAt->secondsSince1970)));
    }
    return CodexBankedResetHistoryEvent{id, *kind, *occurredAt};
}

QList<CodexGlobalResetAnnouncement> decodeGlobalResetFeed(const std::optional<QJsonArray>& list)
{
    if (!list) {
        return {};
    }
    QList<CodexGlobalResetAnnouncement> events = codexDecodeCapped<CodexGlobalResetAnnouncement>(
        *list, kCodexFeedCap, decodeGlobalResetEvent);
    codexSortNewestFirst(events);
    return events;
}

std::optional<CodexGlobalResetAnnouncement> decodeGlobalResetEvent(const QJsonObject& object)
{
    const std::optional<QString> type = codexTextUnder(object, Key("type"));
    const std::optional<QString> id = codexTextUnder(object, Key("id"));
    // An absent type compares unequal to the text, so it is refused here without a test of its
    // own.
    if (type != QStringLiteral("global_reset") || !id || id->isEmpty()) {
        return std::nullopt;
    }
    std::optional<base::Instant> occurredAt = jsonDate(object.value(Key("announced_at")));
    if (!occurredAt) {
        // Reached when the announcement time is missing or unreadable; with neither time the event
        // cannot be placed in the sorted feed and is dropped.
        occurredAt = jsonDate(object.value(Key("effective_at")));
    }
    if (!occurredAt) {
        return std::nullopt;
    }
    CodexGlobalResetAnnouncement announcement;
    announcement.id = *id;
    announcement.occurredAt = *occurredAt;
    const QString title = codexTrimmedText(object, Key("title")).value_or(QString());
    // Covers a missing title and one of spaces only, since the text is already trimmed.
    announcement.title = title.isEmpty() ? QStringLiteral("Codex global reset") : title;
    if (const std::optional<QString> source = codexTextUnder(object, Key("source_url"))) {
        // Strict mode refuses a malformed address instead of repairing it. An address that is
        // refused or not https costs the announcement only its link, not its place in the feed.
        const QUrl url(*source, QUrl::StrictMode);
        if (url.isValid() && url.scheme().toLower() == QLatin1StringView("https")) {
            announcement.sourceURL = url;
        }
    }
    announcement.timeBasis =
        codexTextUnder(object, Key("time_basis")).value_or(QStringLiteral("announcement"));
    return announcement;
}

} // namespace quillmere::providers::codex
