/*
 * Finds OpenCode's data folders and turns the message records in them into one usage summary.
 * loadSummary fixes the time limits first, then runs the folder search, plan detection, reading
 * and summing as one job on the worker. The caches belong to that worker, and v2SignIn fetches its
 * answer through it too, as left there by a load. The summing itself is a single pass over the
 * records, which also collects the Go spend that estimateGoWindows then sorts into windows.
 */
#include "providers/opencode/OpenCodeStorageService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/Saturating.h"
#include "base/SerialExecutor.h"
#include "providers/opencode/OpenCodeStorageCaches.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <memory>

namespace quillmere::providers::opencode {

namespace {

using UsageRecord = OpenCodeStorageService::UsageRecord;

// One day more than the 30-day monthly window, so every entry estimateGoWindows can use gets past
// this first cut.
constexpr double kGoSpendHorizon = 2678400.0; // 31 days
constexpr qint64 kAccountFileLimit = 4 << 20;

// Strips spaces and tabs only; other whitespace stays. A text of nothing but blanks comes back
// empty, which dataDirectories skips.
QString openCodeTrimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

// Sets flags and never clears them, so calls for many identifiers add up. Go is matched by prefix
// and Zen by whole name: "OpenCode-Go-x" marks Go, "opencode-x" marks neither.
void markPlan(const QString& identifier, bool& go, bool& zen)
{
    const QString lowered = identifier.toLower();
    if (lowered.startsWith(QLatin1StringView("opencode-go"))) {
        go = true;
    } else if (lowered == QLatin1StringView("opencode") ||
               lowered == QLatin1StringView("opencode-zen") ||
               lowered == QLatin1StringView("zen")) {
        zen = true;
    }
}

// A failed read and a failed parse both give nullopt, so a caller passes over a missing file and a
// broken one alike.
std::optional<QJsonObject> openCodeJsonFile(const QString& path, qint64 limit)
{
    const std::optional<QByteArray> bytes = base::readFile(path, limit);
    return bytes ? base::json::parseObject(*bytes) : std::nullopt;
}

} // namespace

// Saturates because the message reader lets a single count come close to 9.2e18, and two of those
// would overflow qint64. That reader also drops a record when this sum and its cost are both 0.
qint64 OpenCodeStorageService::UsageRecord::tokens() const
{
    using base::saturatingAdd;
    return saturatingAdd(
        saturatingAdd(saturatingAdd(input, output), saturatingAdd(reasoning, cacheRead)),
        cacheWrite);
}

// Case matters here, unlike in markPlan. The provider must match in full, the model only at its
// start.
bool OpenCodeStorageService::UsageRecord::isGo() const
{
    return provider == QLatin1StringView("opencode-go") ||
           model.startsWith(QLatin1StringView("opencode-go"));
}

// The slash keeps "opencode-go/..." models out. A record can still be both: provider "opencode"
// with model "opencode-go/x" passes this test and isGo.
bool OpenCodeStorageService::UsageRecord::isZen() const
{
    return provider == QLatin1StringView("opencode") ||
           provider == QLatin1StringView("opencode-zen") ||
           model.startsWith(QLatin1StringView("opencode/"));
}

OpenCodeStorageService::OpenCodeStorageService(base::Clock& clock, base::Calendar calendar,
                                               OpenCodeHosts hosts)
    : m_clock(clock)
    , m_calendar(std::move(calendar))
    , m_caches(std::make_shared<Caches>(std::move(hosts)))
    , m_worker(std::make_unique<base::SerialExecutor>(QStringLiteral("OpenCodeStorage")))
{
}

// Defaulted here because destroying m_worker needs base::SerialExecutor as a complete type.
OpenCodeStorageService::~OpenCodeStorageService() = default;

QCoro::Task<OpenCodeUsageSummary> OpenCodeStorageService::loadSummary()
{
    // Read once, so that every limit of this load is measured from the same moment.
    const base::Instant now = m_clock.now();
    const base::Instant startOfToday = m_calendar.startOfDay(now);
    // The start of the day after tomorrow, counted in calendar days and not as 48 hours. On 10
    // March this is 12 March 00:00, so a record stamped 11 March 09:00 still counts toward today.
    const base::Instant windowsEnd = m_calendar.startOfDay(m_calendar.addDays(startOfToday, 2));
    // The job holds its own reference to the caches and does not capture `this`, so what it works
    // on stays alive even if the service goes away first. Keep everything the job calls static or
    // reached through `caches`.
    const std::shared_ptr<Caches> caches = m_caches;
    auto work = [caches, now, startOfToday, windowsEnd] {
        const QStringList folders = dataDirectories();
        const auto [goAccount, zenAccount] = detectAccountPlans(folders);
        QStringList databases;
        for (const QString& folder : folders) {
            const QString path = folder + QStringLiteral("/opencode.db");
            // As the database layer takes it: only a regular file is a store, and a FIFO there
            // is passed over like a missing one.
            if (QFileInfo(path).isFile()) {
                databases.append(path);
            }
        }
        QList<QList<UsageRecord>> parts;
        QList<std::optional<OpenCodeV2SignIn>> signIns;
        // One database in any folder is enough to leave the message files of all folders unread.
        if (databases.isEmpty()) {
            parts = caches->legacyMessageRecords(folders, now);
        } else {
            for (const QString& database : databases) {
                parts.append(caches->databaseRecords(database));
                // Asked after databaseRecords, since it reports the sign-in found by the last read
                // of that database.
                signIns.append(caches->signInOf(database));
            }
        }
        // Without a database the list is empty, and this clears the sign-in left by an earlier
        // load.
        caches->v2SignIn = combineSignIns(signIns);
        return buildSummary(parts, startOfToday, windowsEnd, now, goAccount, zenAccount);
    };
    QFuture<OpenCodeUsageSummary> read = m_worker->run(std::move(work));
    co_return co_await read;
}

// Goes through the worker because the caches are touched only there. The answer is nullopt before
// the first load, and after a load that found no database.
QCoro::Task<std::optional<OpenCodeV2SignIn>> OpenCodeStorageService::v2SignIn()
{
    const std::shared_ptr<Caches> caches = m_caches;
    QFuture<std::optional<OpenCodeV2SignIn>> read =
        m_worker->run([caches] { return caches->v2SignIn; });
    co_return co_await read;
}

// A login in any database wins; next comes the first state that is neither login nor v1; v1
// remains only when all agree on it. A missing state counts as unreadable: {v1, nullopt} gives
// unreadable, {v1, nullopt, login} gives login.
std::optional<OpenCodeV2SignIn>
OpenCodeStorageService::combineSignIns(const QList<std::optional<OpenCodeV2SignIn>>& states)
{
    if (states.isEmpty()) {
        return std::nullopt;
    }
    std::optional<OpenCodeV2SignIn> firstOther;
    for (const std::optional<OpenCodeV2SignIn>& state : states) {
        const OpenCodeV2SignIn known =
            state.value_or(OpenCodeV2SignIn::of(OpenCodeV2SignIn::Kind::unreadable));
        if (known.kind == OpenCodeV2SignIn::Kind::login) {
            return known;
        }
        if (known.kind != OpenCodeV2SignIn::Kind::v1 && !firstOther) {
            firstOther = known;
        }
    }
    return firstOther.value_or(OpenCodeV2SignIn::of(OpenCodeV2SignIn::Kind::v1));
}

// Folders named in OPENCODE_DATA_DIR come first, in their order, and the default folder last. "
// ~/oc , /srv/oc" yields oc in the home folder, /srv/oc, then .local/share/opencode in the home
// folder, each kept only if it exists.
QStringList OpenCodeStorageService::dataDirectories()
{
    QStringList candidates;
    const QString home = base::paths::home();
    for (const QString& piece :
         qEnvironmentVariable("OPENCODE_DATA_DIR").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Trimmed before the test for "~", which looks at the very first character.
        QString path = openCodeTrimmedBlanks(piece);
        if (path.isEmpty()) {
            continue;
        }
        if (path.startsWith(QLatin1Char('~'))) {
            path = home + path.mid(1);
        }
        candidates.append(path);
    }
    candidates.append(home + QStringLiteral("/.local/share/opencode"));
    QStringList folders;
    for (const QString& candidate : candidates) {
        // A folder listed twice would otherwise have its records counted twice.
        if (!folders.contains(candidate) && QFileInfo::exists(candidate)) {
            folders.append(candidate);
        }
    }
    return folders;
}

// Checks for existence alone and opens nothing. A single sign-in file is enough, even with no
// usage stored yet.
bool OpenCodeStorageService::isInstalled()
{
    for (const QString& folder : dataDirectories()) {
        for (const char* name : {"opencode.db", "storage/message", "auth.json", "account.json"}) {
            if (QFileInfo::exists(folder + QLatin1Char('/') + QLatin1StringView(name))) {
                return true;
            }
        }
    }
    return false;
}

// The marks add up over all folders and both files. Parts of an unexpected JSON type are skipped,
// so a damaged file can only leave a mark unset.
std::pair<bool, bool> OpenCodeStorageService::detectAccountPlans(const QStringList& folders)
{
    bool go = false;
    bool zen = false;
    for (const QString& folder : folders) {
        if (const std::optional<QJsonObject> account =
                openCodeJsonFile(folder + QStringLiteral("/account.json"), kAccountFileLimit)) {
            const QJsonValue active = account->value(QLatin1StringView("active"));
            if (active.isObject()) {
                // Only the keys name services here; their values are not looked at.
                for (const QString& key : active.toObject().keys()) {
                    markPlan(key, go, zen);
                }
            }
            const QJsonValue accounts = account->value(QLatin1StringView("accounts"));
            if (accounts.isObject()) {
                for (const QJsonValue& entry : accounts.toObject()) {
                    // An entry that is not an object turns into an empty one, so its serviceID is
                    // undefined and fails the string test below.
                    const QJsonValue service =
                        entry.toObject().value(QLatin1StringView("serviceID"));
                    if (service.isString()) {
                        markPlan(service.toString(), go, zen);
                    }
                }
            }
        }
        if (const std::optional<QJsonObject> auth =
                openCodeJsonFile(folder + QStringLiteral("/auth.json"), kAccountFileLimit)) {
            for (const QString& key : auth->keys()) {
                markPlan(key, go, zen);
            }
        }
    }
    return {go, zen};
}

// Wraps the records as a single part. QList shares its data, so no record is copied.
OpenCodeUsageSummary OpenCodeStorageService::buildSummary(const QList<UsageRecord>& records,
                                                          base::Instant startOfToday,
                                                          base::Instant windowsEnd,
                                                          base::Instant now, bool goAccount,
                                                          bool zenAccount)
{
    return buildSummary(QList<QList<UsageRecord>>{records}, startOfToday, windowsEnd, now,
                        goAccount, zenAccount);
}

// Makes one pass over all parts and keeps pointers to strings inside them, so `parts` must stay
// unchanged until it returns. Sums saturate instead of wrapping. Records without a usable time
// carry the distant past: they count in the totals but not in today's figures or the Go windows.
OpenCodeUsageSummary OpenCodeStorageService::buildSummary(const QList<QList<UsageRecord>>& parts,
                                                          base::Instant startOfToday,
                                                          base::Instant windowsEnd,
                                                          base::Instant now, bool goAccount,
                                                          bool zenAccount)
{
    using base::saturatingAdd;
    OpenCodeUsageSummary summary;
    QSet<QString> sessions;
    QSet<QString> todaySessions;
    bool goMark = false;
    bool zenMark = false;
    // The model rows in order of first use, found by "provider/model"; the few rows used last
    // are found by comparing names, without building a key (the usual case: a handful of
    // models).
    QList<OpenCodeUsageSummary::ModelUsage> rows;
    // Runs parallel to `rows` by index, so the rows may be sorted only after the pass is over.
    QList<bool> rowIsGo;
    QHash<QString, qsizetype> rowIndex;
    struct RecentRow {
        const QString* provider = nullptr;
        const QString* model = nullptr;
        qsizetype index = 0;
    };
    // A ring of the last eight rows looked up by key. With nine models in turn, the ninth
    // overwrites the first slot, and the first model is then found through rowIndex again.
    std::array<RecentRow, 8> recentRows{};
    std::size_t recentCount = 0;
    std::size_t recentNext = 0;
    const auto rowOf = [&](const UsageRecord& record) {
        for (std::size_t i = 0; i < recentCount; ++i) {
            if (*recentRows[i].provider == record.provider &&
                *recentRows[i].model == record.model) {
                return recentRows[i].index;
            }
        }
        const QString key = record.provider + QLatin1Char('/') + record.model;
        auto found = rowIndex.constFind(key);
        if (found == rowIndex.constEnd()) {
            // The counts start at 0 because the caller adds this record like any other; the time
            // is set now so that the later std::max has a real value to compare with.
            rows.append(OpenCodeUsageSummary::ModelUsage{record.provider, record.model, 0, 0, 0, 0,
                                                         0, 0, 0.0, record.time});
            // A row's marks follow from its provider and model alone.
            rowIsGo.append(record.isGo());
            goMark = goMark || rowIsGo.back();
            zenMark = zenMark || record.isZen();
            found = rowIndex.insert(key, rows.size() - 1);
        }
        // Points at the record's strings, not the row's: appending to `rows` can move the rows,
        // while the records stay put.
        recentRows[recentNext] = {&record.provider, &record.model, *found};
        recentNext = (recentNext + 1) % recentRows.size();
        recentCount = std::min(recentCount + 1, recentRows.size());
        return *found;
    };
    QList<GoSpend> spend;
    const base::Instant goWindowStart = now - kGoSpendHorizon;
    // Records of one session come in runs: the previous record's session answers most of them
    // without hashing.
    const QString* lastSession = nullptr;
    // Kept apart from lastSession because a run of one session can start before midnight; its
    // first record of today must still be entered in todaySessions.
    const QString* lastTodaySession = nullptr;
    for (const QList<UsageRecord>& part : parts) {
        for (const UsageRecord& record : part) {
            const qsizetype rowIndexOfRecord = rowOf(record);
            // Taken after rowOf, which may append and so move the rows. The reference is good for
            // this record only.
            OpenCodeUsageSummary::ModelUsage& row = rows[rowIndexOfRecord];
            const qint64 tokens = record.tokens();
            summary.totalMessages += 1;
            summary.totalTokens = saturatingAdd(summary.totalTokens, tokens);
            summary.totalCost = base::saturatingAddAmount(summary.totalCost, record.cost);
            // Just a shortcut: for sessions A, B, A the set sees A twice and still counts 2.
            if (!lastSession || *lastSession != record.sessionID) {
                sessions.insert(record.sessionID);
                lastSession = &record.sessionID;
            }
            summary.lastActivityAt = summary.lastActivityAt
                                         ? std::max(*summary.lastActivityAt, record.time)
                                         : record.time;
            if (rowIsGo[rowIndexOfRecord] && record.time >= goWindowStart &&
                record.time < windowsEnd) {
                // A Go record without a cost gets an estimate from its tokens, at dollar rates per
                // million. For 100,000 input, 200,000 cache read and 20,000 output tokens that is
                // (300,000 + 60,000 + 300,000) / 1,000,000 = 0.66. The estimate feeds the Go
                // windows only; the cost totals keep the recorded 0.
                const double dollars = record.cost > 0.0
                                           ? record.cost
                                           : (static_cast<double>(record.input) * 3.0 +
                                              static_cast<double>(record.cacheRead) * 0.3 +
                                              static_cast<double>(record.cacheWrite) * 3.75 +
                                              (static_cast<double>(record.output) +
                                               static_cast<double>(record.reasoning)) *
                                                  15.0) /
                                                 1'000'000.0;
                spend.append({record.time, dollars});
            }
            if (record.time >= startOfToday && record.time < windowsEnd) {
                summary.todayMessages += 1;
                summary.todayTokens = saturatingAdd(summary.todayTokens, tokens);
                summary.todayCost = base::saturatingAddAmount(summary.todayCost, record.cost);
                if (!lastTodaySession || *lastTodaySession != record.sessionID) {
                    todaySessions.insert(record.sessionID);
                    lastTodaySession = &record.sessionID;
                }
            }
            row.messages += 1;
            row.inputTokens = saturatingAdd(row.inputTokens, record.input);
            row.outputTokens = saturatingAdd(row.outputTokens, record.output);
            row.reasoningTokens = saturatingAdd(row.reasoningTokens, record.reasoning);
            row.cacheReadTokens = saturatingAdd(row.cacheReadTokens, record.cacheRead);
            row.cacheWriteTokens = saturatingAdd(row.cacheWriteTokens, record.cacheWrite);
            row.cost = base::saturatingAddAmount(row.cost, record.cost);
            row.lastUsed = std::max(row.lastUsed, record.time);
        }
    }
    summary.totalSessions = sessions.size();
    summary.todaySessions = todaySessions.size();
    summary.models = std::move(rows);
    // Equal times keep a fixed order, so equal summaries compare equal.
    std::sort(summary.models.begin(), summary.models.end(), [](const auto& a, const auto& b) {
        return a.lastUsed != b.lastUsed ? a.lastUsed > b.lastUsed : a.identity() < b.identity();
    });
    summary.detectedGo = goAccount || goMark;
    summary.detectedZen = zenAccount || zenMark;
    if (!spend.isEmpty()) {
        summary.goWindows = estimateGoWindows(spend, now);
    }
    // When even the latest time is the distant past, no record had a usable one, so the summary
    // reports no last activity.
    if (summary.lastActivityAt == base::Instant::distantPast()) {
        summary.lastActivityAt.reset();
    }
    return summary;
}

// Gives all three kinds each time, in this order, and one entry may count in several. With $3
// spent 4 h ago, $1.50 1 h ago and $6 3 days ago, the five-hour window holds $4.50 and resets in 1
// h, while the weekly one holds $10.50 and resets in 4 days.
QList<OpenCodeGoWindow> OpenCodeStorageService::estimateGoWindows(const QList<GoSpend>& entries,
                                                                  base::Instant now)
{
    QList<OpenCodeGoWindow> windows;
    for (const OpenCodeGoWindow::Kind kind :
         {OpenCodeGoWindow::Kind::FiveHour, OpenCodeGoWindow::Kind::Weekly,
          OpenCodeGoWindow::Kind::Monthly}) {
        const double length = OpenCodeGoWindow::windowLength(kind);
        const base::Instant windowStart = now - length;
        OpenCodeGoWindow window;
        window.kind = kind;
        std::optional<base::Instant> earliest;
        for (const auto& [time, dollars] : entries) {
            // There is no upper bound here: an entry stamped after `now` counts in every window.
            // buildSummary has already cut the list at windowsEnd.
            if (time >= windowStart) {
                window.spend += dollars;
                earliest = earliest ? std::min(*earliest, time) : time;
            }
        }
        if (earliest) {
            // The moment the oldest counted entry leaves the window. It is never before `now`, as
            // that entry lies at or after windowStart; a window without entries has no reset.
            window.resetAt = *earliest + length;
        }
        windows.append(window);
    }
    return windows;
}

} // namespace quillmere::providers::opencode
