#include "providers/claude/TranscriptStampDays.h"

#include "base/CancellationToken.h"
#include "platform/LogReader.h"

#include <QCoroSignal>
#include <QDir>

#include <cstring>
#include <utility>

namespace quillmere::providers::claude {

namespace {

constexpr std::string_view kTimestampKey = "\"timestamp\":";

QString folderPrefix(const QString& projectsRoot)
{
    return QDir::cleanPath(projectsRoot) + QLatin1Char('/');
}

} // namespace

TranscriptStampDays::Collector::Collector(base::Calendar calendar)
    : m_calendar(std::move(calendar))
{
}

void TranscriptStampDays::Collector::note(std::string_view line)
{
    const std::optional<base::Instant> stamp = lineTimestamp(line);
    if (!stamp) {
        return;
    }
    // Most lines fall on the day of the line before: the day key is formed once per change.
    const bool sameDay =
        m_current < m_days.size() && *stamp >= m_memo.dayStart && *stamp < m_memo.nextDayStart;
    if (!sameDay) {
        m_memo.dayOf(*stamp, m_calendar);
        const QString key = m_calendar.dayKey(*stamp);
        m_current = 0;
        while (m_current < m_days.size() && m_days[m_current].key != key) {
            ++m_current;
        }
        if (m_current == m_days.size()) {
            m_days.push_back({key, *stamp, *stamp});
        }
    }
    Day& day = m_days[m_current];
    if (*stamp < day.first) {
        day.first = *stamp;
    }
    if (day.last < *stamp) {
        day.last = *stamp;
    }
}

TranscriptStampDays::FileDays TranscriptStampDays::Collector::finish(const FileIdentity& identity)
{
    return FileDays{identity, m_calendar.timeZone(), std::move(m_days)};
}

QList<QString> TranscriptStampDays::Collector::keysWithin(const std::vector<Day>& days,
                                                          base::Instant from, base::Instant to)
{
    const auto within = [&](base::Instant stamp) { return !(stamp < from) && !(to < stamp); };
    QList<QString> keys;
    for (const Day& day : days) {
        // A day's stamps lie between its first and last: one of the two is within unless the
        // day holds both ends.
        if (within(day.first) || within(day.last)) {
            keys.append(day.key);
        }
    }
    return keys;
}

TranscriptStampDays& TranscriptStampDays::shared()
{
    static TranscriptStampDays* const days = new TranscriptStampDays(); // outlives every parser
    return *days;
}

std::optional<base::Instant> TranscriptStampDays::lineTimestamp(std::string_view line)
{
    // memmem skips ahead by the key's length; a search from each double quote stopped at
    // every one of a line's many.
    const void* found =
        ::memmem(line.data(), line.size(), kTimestampKey.data(), kTimestampKey.size());
    if (found == nullptr) {
        return std::nullopt;
    }
    std::size_t position = static_cast<std::size_t>(static_cast<const char*>(found) - line.data()) +
                           kTimestampKey.size();
    while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) {
        ++position;
    }
    if (position >= line.size() || line[position] != '"') {
        return std::nullopt;
    }
    const std::size_t close = line.find('"', position + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the plain ASCII shapes parse, so bytes that are not UTF-8 are refused here too.
    return platform::parseLogTimestamp(line.substr(position + 1, close - position - 1));
}

void TranscriptStampDays::collectUnder(const QString& projectsRoot)
{
    const std::lock_guard lock(m_lock);
    const QString prefix = folderPrefix(projectsRoot);
    if (!m_roots.contains(prefix)) {
        m_roots.append(prefix);
        m_rootCount.store(static_cast<int>(m_roots.size()), std::memory_order_relaxed);
    }
}

void TranscriptStampDays::forget(const QString& projectsRoot)
{
    const std::lock_guard lock(m_lock);
    const QString prefix = folderPrefix(projectsRoot);
    m_roots.removeAll(prefix);
    m_rootCount.store(static_cast<int>(m_roots.size()), std::memory_order_relaxed);
    if (m_roots.isEmpty()) {
        m_files = {}; // gives the table's room back too
        return;
    }
    m_files.removeIf([&prefix](const QHash<QString, FileDays>::iterator& file) {
        return file.key().startsWith(prefix);
    });
}

bool TranscriptStampDays::collects(const QString& path) const
{
    // Nearly always nothing is wanted: a read then takes no lock.
    if (m_rootCount.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    const std::lock_guard lock(m_lock);
    for (const QString& root : m_roots) {
        if (path.startsWith(root)) {
            return true;
        }
    }
    return false;
}

void TranscriptStampDays::note(const QString& path, FileDays days)
{
    const std::lock_guard lock(m_lock);
    m_files.insert(path, std::move(days));
}

std::optional<TranscriptStampDays::FileDays> TranscriptStampDays::take(const QString& path)
{
    const std::lock_guard lock(m_lock);
    const auto found = m_files.find(path);
    if (found == m_files.end()) {
        return std::nullopt;
    }
    FileDays days = std::move(found.value());
    m_files.erase(found);
    return days;
}

void TranscriptStampDays::firstParseBegins(const QString& projectsRoot)
{
    ++m_firstParses[QDir::cleanPath(projectsRoot)];
}

void TranscriptStampDays::firstParseEnds(const QString& projectsRoot)
{
    const auto found = m_firstParses.find(QDir::cleanPath(projectsRoot));
    if (found == m_firstParses.end()) {
        return;
    }
    if (--found.value() <= 0) {
        m_firstParses.erase(found);
    }
    // Queued: a parser's coroutine ends it while being destroyed, where no waiter should run.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT firstParseEnded(); }, Qt::QueuedConnection);
}

bool TranscriptStampDays::isPending(const QStringList& projectsRoots) const
{
    for (const QString& root : projectsRoots) {
        if (m_firstParses.contains(QDir::cleanPath(root))) {
            return true;
        }
    }
    return false;
}

QCoro::Task<> TranscriptStampDays::firstParsesEnded(QStringList projectsRoots,
                                                    base::CancellationToken cancel)
{
    while (isPending(projectsRoots) && !cancel.isCancelled()) {
        co_await qCoro(this, &TranscriptStampDays::firstParseEnded);
    }
}

TranscriptStampDays::FirstParse::FirstParse(QString projectsRoot)
    : m_projectsRoot(std::move(projectsRoot))
{
    shared().firstParseBegins(m_projectsRoot);
}

TranscriptStampDays::FirstParse::~FirstParse()
{
    shared().firstParseEnds(m_projectsRoot);
}

} // namespace quillmere::providers::claude
