/*
 * Turns the tool snapshots of a widget payload into accounts and writes them as one JSON answer
 * about usage, resets and pace. accounts() picks the records and builds the accounts, filter()
 * narrows them to a provider text, and writeResult() walks them, handing each window to
 * writeWindow(), which adds pace and reset members. No state is kept between calls: the caller
 * passes the current time in, and the same value goes down through the writing calls, so the
 * countdowns, ages and paces of one answer agree. The JSON goes straight to the writer, so the
 * order of the statements is the order of the members.
 */
#include "agents/AgentLimits.h"

#include "base/JsonTextWriter.h"
#include "widgets/contract/ContractJson.h"
#include "widgets/contract/WidgetPayload.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace quillmere::agents {

namespace {

const QString kAccountSeparator = QStringLiteral(" \u00B7 ");
constexpr double kStaleAfterSeconds = 600.0;
// Percentage points either side of an even pace that still count as on track; a difference of
// exactly 5 is inside the band.
constexpr double kOnTrackBand = 5.0;

// Whole seconds, rounded down and held inside the range of a 64-bit integer.
qint64 wholeSeconds(double seconds)
{
    // NaN would pass through std::clamp unchanged, and casting it to an integer is undefined.
    if (std::isnan(seconds)) {
        return 0;
    }
    // Just under 2^63 (about 9.22e18), so the cast stays in range even for an infinite input.
    constexpr double kLimit = 9.0e18;
    return static_cast<qint64>(std::floor(std::clamp(seconds, -kLimit, kLimit)));
}

// AgentLimits::durationText() in a buffer of its own: an answer holds a countdown for nearly
// every window, and a QString each cost more than writing the whole answer.
class DurationChars {
public:
    explicit DurationChars(double seconds)
    {
        // Negative spans count as 0. At most two units are written and the rest is cut off, not
        // rounded: 7199 s gives "1h 59m", and 90061 s gives "1d 1h" with its minute and second
        // dropped.
        const qint64 s = std::max<qint64>(0, wholeSeconds(seconds));
        if (s >= 86400) {
            appendPair(s / 86400, 'd', (s % 86400) / 3600, 'h');
        } else if (s >= 3600) {
            appendPair(s / 3600, 'h', (s % 3600) / 60, 'm');
        } else if (s >= 60) {
            appendNumber(s / 60);
            m_text[m_size++] = 'm';
        } else {
            constexpr std::string_view kUnderAMinute = "under 1m";
            m_size = std::copy(kUnderAMinute.begin(), kUnderAMinute.end(), m_text) - m_text;
        }
    }

    // The view points into this object's own buffer, so the object must outlive each use of it. A
    // temporary lasts only to the end of the full expression it stands in.
    QLatin1StringView text() const { return QLatin1StringView(m_text, m_size); }

private:
    void appendNumber(qint64 value)
    {
        // to_chars writes no terminating zero; the new size comes from the end pointer it returns,
        // counted from the start of the buffer.
        m_size = std::to_chars(m_text + m_size, m_text + sizeof m_text, value).ptr - m_text;
    }
    // "<major><majorUnit> <minor><minorUnit>", as "2d 0h".
    void appendPair(qint64 major, char majorUnit, qint64 minor, char minorUnit)
    {
        appendNumber(major);
        m_text[m_size++] = majorUnit;
        m_text[m_size++] = ' ';
        appendNumber(minor);
        m_text[m_size++] = minorUnit;
    }

    char m_text[48]; // room for two 64-bit numbers and their units
    qsizetype m_size = 0;
};

// AgentLimits::percentValue() as a member, written from its count of tenths: the text number()
// gives the rounded double is that decimal, and formatting thousands of doubles cost more than
// the rest of writing them.
void writePercent(base::json::JsonTextWriter& writer, const base::json::JsonKey& key,
                  double percent)
{
    // Below this bound the count of tenths fits easily in a qint64. 42.25 becomes 422.5, rounds to
    // 423 tenths and stands for 42.3; -0.04 rounds to negative zero, which the cast turns into a
    // plain 0.
    constexpr double kTenthsBound = 1.0e13; // far fewer than 10^15 tenths
    if (std::isfinite(percent) && std::fabs(percent) < kTenthsBound) {
        writer.key(key);
        writer.tenths(static_cast<qint64>(std::round(percent * 10.0)));
        return;
    }
    // Only non-finite and very large values come here; percentValue() turns the non-finite ones
    // into 0.
    writer.member(key, AgentLimits::percentValue(percent));
}

// How old a reading is, as the answers say it: whole seconds, never below 0, stale past 600 s.
struct ReadingAge {
    qint64 seconds = 0;
    bool stale = false;

    QLatin1StringView text() const { return m_text.text(); }
    // Held by value with a length instead of a pointer, so a copied ReadingAge carries its own
    // text. The view from text() is valid only as long as the ReadingAge it was taken from.
    DurationChars m_text{0.0};
};

std::optional<ReadingAge> readingAge(std::optional<base::Instant> readAt, base::Instant now)
{
    if (!readAt) {
        return std::nullopt;
    }
    // A reading dated after `now`, as when the clock was set back, has age 0.
    const qint64 seconds = std::max<qint64>(0, wholeSeconds(now - *readAt));
    const auto age = static_cast<double>(seconds);
    // The comparison uses the floored seconds and is strict: 600.9 s counts as 600 and is not
    // stale, 601 s is.
    return ReadingAge{seconds, age > kStaleAfterSeconds, DurationChars(age)};
}

} // namespace

// toolFromName() compares against these names, so each tool has one spelling for both directions.
// A value outside the enum gives an empty string.
QString AgentLimits::toolName(Tool tool)
{
    switch (tool) {
    case Tool::GetLimits:
        return QStringLiteral("get_limits");
    case Tool::TimeToReset:
        return QStringLiteral("time_to_reset");
    case Tool::GetPace:
        return QStringLiteral("get_pace");
    }
    return {};
}

std::optional<AgentLimits::Tool> AgentLimits::toolFromName(const QString& name)
{
    // A new tool must be added to this list as well as to the switch in toolName(), or its name
    // will not be recognised.
    for (const Tool tool : {Tool::GetLimits, Tool::TimeToReset, Tool::GetPace}) {
        if (toolName(tool) == name) {
            return tool;
        }
    }
    return std::nullopt;
}

// cachedReadingAt takes no part either, so two equal accounts can still be written with different
// ages.
bool AgentLimits::Account::operator==(const Account& other) const
{
    return id == other.id && windows == other.windows && values == other.values;
}

AgentLimits::Account AgentLimits::Account::fromSnapshot(const widgets::WidgetToolSnapshot& snapshot)
{
    return fromSnapshot(snapshot, snapshot.id());
}

AgentLimits::Account AgentLimits::Account::fromSnapshot(const widgets::WidgetToolSnapshot& snapshot,
                                                        QString id)
{
    Account account;
    account.id = std::move(id);
    account.provider = snapshot.toolID;
    // Only the first separator counts: "Tool · Work" gives the provider name "Tool", while `name`
    // keeps the whole text.
    const qsizetype separator = snapshot.displayName.indexOf(kAccountSeparator);
    account.providerName =
        separator < 0 ? snapshot.displayName : snapshot.displayName.left(separator);
    account.name = snapshot.displayName;
    // Either sign of several accounts is enough, a slug or a separator in the display name.
    // Otherwise `account` stays unset and writeResult() leaves the member out.
    if (snapshot.accountSlug || separator >= 0) {
        account.account = snapshot.compactLabel;
    }
    const QList<widgets::WidgetUsageWindow> windows =
        snapshot.windows.value_or(QList<widgets::WidgetUsageWindow>{});
    account.windows.reserve(windows.size());
    for (const widgets::WidgetUsageWindow& window : windows) {
        account.windows.append(Window{window.id, window.label, window.usedPercent, window.resetAt,
                                      window.durationSeconds});
    }
    // A tool with a quota headline but no published windows still answers with that headline.
    if (account.windows.isEmpty() && snapshot.hasQuotaHeadline.value_or(true) &&
        (snapshot.resetAt || snapshot.usagePercent > 0.0)) {
        // This window has no duration, so pace() returns nothing for it and get_pace reports its
        // status as "unknown".
        account.windows.append(Window{QStringLiteral("headline"), QStringLiteral("Limit"),
                                      snapshot.usagePercent, snapshot.resetAt, std::nullopt});
    }
    account.cachedReadingAt = snapshot.cachedReadingAt;
    // Must come after the headline fallback, since a headline window also makes the percent meters
    // redundant. With no window at all they are kept as values, so their figures are not lost.
    const bool skipPercentMeters = !account.windows.isEmpty();
    for (const widgets::WidgetMeter& meter :
         snapshot.meters.value_or(QList<widgets::WidgetMeter>{})) {
        if (skipPercentMeters && meter.kind == QLatin1StringView("percent")) {
            continue;
        }
        account.values.append(Value{meter.label, meter.valueText, meter.figureNote()});
    }
    return account;
}

QList<AgentLimits::Account> AgentLimits::accounts(const widgets::WidgetPayload& payload)
{
    // The publisher lists the enabled ids in the order of the records: each record's id is tried
    // against the next of them, and the set of them all is made only for one out of step.
    const QList<QString>& enabledIDs = payload.enabledToolIDs;
    std::optional<QSet<QString>> enabled;
    qsizetype next = 0;
    // With enabled ids a, b, c and records a, c, b: a matches and moves `next` to b; c does not
    // match, so the set is built and finds it, with `next` left on b; b then matches directly. A
    // miss must not move `next`, or the following records would fall out of step too.
    const auto isEnabled = [&](const QString& id) {
        if (next < enabledIDs.size() && enabledIDs.at(next) == id) {
            ++next;
            return true;
        }
        if (!enabled) {
            enabled.emplace(enabledIDs.cbegin(), enabledIDs.cend());
        }
        return enabled->contains(id);
    };
    QList<Account> accounts;
    accounts.reserve(payload.tools.size());
    for (const widgets::WidgetToolSnapshot& snapshot : payload.tools) {
        // Skipped before the id is made or looked up. If such a record's id is in the enabled
        // list, `next` stays on it and later records are answered from the set.
        if (!snapshot.isConnected) {
            continue;
        }
        QString id = snapshot.id();
        // An empty list means no restriction here, not that nothing is enabled.
        if (!enabledIDs.isEmpty() && !isEnabled(id)) {
            continue;
        }
        accounts.append(Account::fromSnapshot(snapshot, std::move(id)));
    }
    return accounts;
}

QList<AgentLimits::Account> AgentLimits::filter(const QList<Account>& accounts,
                                                const std::optional<QString>& provider)
{
    // Only the wanted text is trimmed; the account's texts are just lowercased. An account without
    // a label offers an empty text below, which cannot match because `wanted` is not empty by
    // then.
    const QString wanted = provider.value_or(QString()).trimmed().toLower();
    if (wanted.isEmpty()) {
        return accounts;
    }
    QList<Account> selected;
    for (const Account& account : accounts) {
        for (const QString& text : {account.id, account.provider, account.providerName,
                                    account.account.value_or(QString()), account.name}) {
            if (text.toLower() == wanted) {
                selected.append(account);
                // One account may match by several of its texts, as when its id equals its
                // provider; leaving the inner loop adds it once.
                break;
            }
        }
    }
    return selected;
}

// Members must be written in key order, which is why those that depend on the age are spread over
// several blocks instead of standing together. Each account is dated by its own cachedReadingAt,
// the whole answer by `updatedAt`; without the date, the age, note and stale members are absent
// too.
void AgentLimits::writeResult(base::json::JsonTextWriter& writer, Tool tool,
                              const QList<Account>& accounts,
                              std::optional<base::Instant> updatedAt, base::Instant now,
                              const QString& source)
{
    writer.beginObject();
    writer.key("accounts");
    writer.beginArray();
    for (const Account& account : accounts) {
        writer.beginObject();
        if (account.account) {
            writer.member("account", *account.account);
        }
        // An old reading kept after its source failed is dated as the payload is.
        const std::optional<ReadingAge> age = readingAge(account.cachedReadingAt, now);
        if (age) {
            writer.member("ageSeconds", age->seconds);
        }
        writer.member("id", account.id);
        writer.member("name", account.name);
        if (age && age->stale) {
            writer.member("note", QStringLiteral("Quillmere has not refreshed ") + account.name +
                                      QStringLiteral(" for ") + age->text() +
                                      QStringLiteral(": these numbers are from its last reading."));
        }
        writer.member("provider", account.provider);
        writer.member("providerName", account.providerName);
        if (age) {
            writer.member("stale", age->stale);
            // `age` is set only when cachedReadingAt is, so the optional holds a value here.
            writer.member("updatedAt", widgets::ContractDateChars(*account.cachedReadingAt).text());
        }
        if (tool == Tool::GetLimits && !account.values.isEmpty()) {
            writer.key("values");
            writer.beginArray();
            for (const Value& value : account.values) {
                writer.beginObject();
                writer.member("label", value.label);
                if (value.note) {
                    writer.member("note", *value.note);
                }
                writer.member("value", value.value);
                writer.endObject();
            }
            writer.endArray();
        }
        writer.key("windows");
        writer.beginArray();
        for (const Window& window : account.windows) {
            writeWindow(writer, tool, window, now);
        }
        writer.endArray();
        writer.endObject();
    }
    writer.endArray();
    const std::optional<ReadingAge> age = readingAge(updatedAt, now);
    if (age) {
        writer.member("ageSeconds", age->seconds);
    }
    if (tool == Tool::TimeToReset) {
        // Looks only at the accounts passed in, so after filter() it is the next reset of the
        // selected provider. The member is left out when no window has a future reset.
        if (const std::optional<NextReset> next = nextReset(accounts, now)) {
            writer.key("nextReset");
            writeNextReset(writer, *next, now);
        }
    }
    if (age && age->stale) {
        writer.member("note", QStringLiteral("Quillmere has not refreshed for ") + age->text() +
                                  QStringLiteral(". Open Quillmere to update these numbers."));
    }
    writer.member("source", source);
    if (age) {
        writer.member("stale", age->stale);
        writer.member("updatedAt", widgets::ContractDateChars(*updatedAt).text());
    }
    writer.endObject();
}

void AgentLimits::writeWindow(base::json::JsonTextWriter& writer, Tool tool, const Window& window,
                              base::Instant now)
{
    writer.beginObject();
    writer.member("id", window.id);
    writer.member("label", window.label);
    const std::optional<Pace> windowPace = pace(window, now);
    // get_limits leaves the member out when there is no pace, get_pace always writes an object,
    // and time_to_reset never writes one.
    if (windowPace && tool == Tool::GetLimits) {
        writer.key("pace");
        writePace(writer, *windowPace, now);
    } else if (tool == Tool::GetPace) {
        writer.key("pace");
        if (windowPace) {
            writePace(writer, *windowPace, now);
        } else {
            writer.beginObject();
            writer.member("status", QLatin1StringView("unknown"));
            writer.endObject();
        }
    }
    if (tool == Tool::GetLimits) {
        // Held at 0 for an overspent window: 103 used gives 0 remaining, while usedPercent below
        // still says 103.
        writePercent(writer, "remainingPercent", std::max(0.0, 100.0 - window.usedPercent));
    }
    writeResetMembers(writer, window, now);
    writePercent(writer, "usedPercent", window.usedPercent);
    // llround has no defined result for an infinite or NaN length, so such a length is left out.
    if (tool == Tool::GetLimits && window.durationSeconds &&
        std::isfinite(*window.durationSeconds)) {
        writer.member("windowSeconds", static_cast<qint64>(std::llround(*window.durationSeconds)));
    }
    writer.endObject();
}

void AgentLimits::writeResetMembers(base::json::JsonTextWriter& writer, const Window& window,
                                    base::Instant now)
{
    if (!window.resetAt) {
        return;
    }
    const double left = *window.resetAt - now;
    // A reset at exactly `now` has passed. With half a second left it has not: the answer then
    // says "under 1m" and 0 seconds, without resetSinceReading.
    const bool passed = !(left > 0.0);
    if (passed) {
        writer.member("resetSinceReading", true);
    }
    writer.member("resetsAt", widgets::ContractDateChars(*window.resetAt).text());
    // A named variable, because the view handed to the writer below points into it.
    const DurationChars countdown(left);
    writer.member("resetsIn", passed ? QLatin1StringView("now") : countdown.text());
    writer.member("resetsInSeconds", passed ? 0 : wholeSeconds(left));
}

std::optional<AgentLimits::Pace> AgentLimits::pace(const Window& window, base::Instant now)
{
    // Written as !(x > 0) so that a NaN length is refused along with zero and negative ones; the
    // division below relies on it.
    if (!window.durationSeconds || !(*window.durationSeconds > 0.0) || !window.resetAt) {
        return std::nullopt;
    }
    const double duration = *window.durationSeconds;
    const double left = *window.resetAt - now;
    if (!(left > 0.0)) {
        return std::nullopt;
    }
    const double used = window.usedPercent;
    // The share of the window already elapsed. With 18000 s in all and 10800 s left it is 40, so
    // 60 used gives a delta of 20 and "over". A reset further away than the window is long would
    // give a negative share, which is held at 0.
    const double expected = std::clamp(1.0 - left / duration, 0.0, 1.0) * 100.0;
    const double delta = used - expected;
    Pace pace;
    // Tested before the band: 100 used with 98 expected is only 2 ahead, yet the limit is reached.
    if (used >= 100.0) {
        pace.status = QStringLiteral("limit_reached");
    } else if (delta > kOnTrackBand) {
        pace.status = QStringLiteral("over");
    } else if (delta < -kOnTrackBand) {
        pace.status = QStringLiteral("under");
    } else {
        pace.status = QStringLiteral("on_track");
    }
    pace.expectedPercent = expected;
    pace.deltaPercent = delta;
    const double elapsed = duration - left;
    // Projecting needs some time elapsed and some use, which also keeps the division from dividing
    // by zero. In the example above, 40 * 7200 / 60 gives 4800 s, less than the 10800 s left, so
    // it runs out before the reset.
    if (elapsed > 0.0 && used > 0.0 && used < 100.0) {
        // The rest at the rate so far: (100 - used) / (used / elapsed), in one division.
        const double runOut = (100.0 - used) * elapsed / used;
        // Independent of the status: 42 used against 40 expected is "on_track", but runs out after
        // about 9943 s, still before the reset at 10800 s.
        pace.runsOutBeforeReset = left > runOut;
        if (pace.runsOutBeforeReset) {
            pace.runsOutInSeconds = runOut;
        }
    } else {
        // A spent window counts as running out, but has no time for it, so writePace() leaves out
        // runsOutAt and runsOutIn. An unused one gives false.
        pace.runsOutBeforeReset = used >= 100.0;
    }
    return pace;
}

void AgentLimits::writePace(base::json::JsonTextWriter& writer, const Pace& pace, base::Instant now)
{
    writer.beginObject();
    writePercent(writer, "deltaPercent", pace.deltaPercent);
    writePercent(writer, "expectedPercent", pace.expectedPercent);
    if (pace.runsOutInSeconds) {
        writer.member("runsOutAt", widgets::ContractDateChars(now + *pace.runsOutInSeconds).text());
    }
    writer.member("runsOutBeforeReset", pace.runsOutBeforeReset);
    // The same test a second time, because runsOutBeforeReset sorts between runsOutAt and
    // runsOutIn.
    if (pace.runsOutInSeconds) {
        writer.member("runsOutIn", DurationChars(*pace.runsOutInSeconds).text());
    }
    writer.member("status", pace.status);
    writer.endObject();
}

std::optional<AgentLimits::NextReset> AgentLimits::nextReset(const QList<Account>& accounts,
                                                             base::Instant now)
{
    const Account* bestAccount = nullptr;
    const Window* bestWindow = nullptr;
    for (const Account& account : accounts) {
        for (const Window& window : account.windows) {
            if (!window.resetAt || !(*window.resetAt > now)) {
                continue;
            }
            // Strictly earlier, so the first of equal resets stays. The pointers lead into
            // `accounts`, which is not changed during the search, and are always set together.
            if (!bestWindow || *window.resetAt < *bestWindow->resetAt) {
                bestAccount = &account;
                bestWindow = &window;
            }
        }
    }
    if (!bestWindow) {
        return std::nullopt;
    }
    return NextReset{bestAccount->id, bestAccount->name, bestWindow->label, *bestWindow->resetAt};
}

void AgentLimits::writeNextReset(base::json::JsonTextWriter& writer, const NextReset& next,
                                 base::Instant now)
{
    // Expects a reset still ahead of `now`, as nextReset() returns for the same `now`; unlike
    // writeResetMembers(), it has no wording for one that has passed.
    const double left = next.resetsAt - now;
    writer.beginObject();
    writer.member("id", next.id);
    writer.member("name", next.name);
    writer.member("resetsAt", widgets::ContractDateChars(next.resetsAt).text());
    writer.member("resetsIn", DurationChars(left).text());
    writer.member("resetsInSeconds", wholeSeconds(left));
    writer.member("window", next.window);
    writer.endObject();
}

QString AgentLimits::durationText(double seconds)
{
    // The QString takes its own copy of the characters before the temporary buffer goes away.
    return QString(DurationChars(seconds).text());
}

double AgentLimits::percentValue(double percent)
{
    if (!std::isfinite(percent)) {
        return 0.0;
    }
    // Beyond this size a double has no tenths left to round.
    if (std::fabs(percent) >= 1.0e15) {
        return percent;
    }
    const double rounded = std::round(percent * 10.0) / 10.0;
    // -0.04 rounds to negative zero, which compares equal to 0.0 and is replaced by the positive
    // one.
    return rounded == 0.0 ? 0.0 : rounded; // never "-0"
}

} // namespace quillmere::agents
