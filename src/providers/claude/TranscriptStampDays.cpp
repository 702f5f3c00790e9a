#include "providers/claude/TranscriptStampDays.h"

#include "base/CancellationToken.h"
#include "base/NextSignal.h"
#include "platform/LogReader.h"

#include <QDir>

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::providers::claude {

namespace {

constexpr std::string_view kTimestampKey = "\"timestamp\":";

QString folderPrefix(const QString& projectsRoot)
{
    return QDir::cleanPath(projectsRoot) + QLatin1Char('/');
}

constexpr std::size_t kKeyLength = kTimestampKey.size();

// Every line of a first start passes through the search for the key, and a line's many double
// quotes make a search by the first byte stop often. Many places at a time are tested for the
// key's first, second and last bytes instead, and only the places that pass all three are
// compared whole: `places` holds a bit for each place from `block` on that passed.
const char* wholeKeyAmong(const char* block, std::uint32_t places)
{
    for (; places != 0; places &= places - 1) {
        const char* candidate = block + __builtin_ctz(places);
        if (std::memcmp(candidate + 2, kTimestampKey.data() + 2, kKeyLength - 3) == 0) {
            return candidate;
        }
    }
    return nullptr;
}

#if defined(__x86_64__)
// Thirty-two places at a time, where the processor has AVX2; `at` ends past the places tested.
[[gnu::target("avx2")]] const char* findKeyInWideBlocks(std::string_view line, std::size_t& at)
{
    constexpr std::size_t kBlock = sizeof(__m256i);
    const __m256i first = _mm256_set1_epi8(kTimestampKey.front());
    const __m256i second = _mm256_set1_epi8(kTimestampKey[1]);
    const __m256i last = _mm256_set1_epi8(kTimestampKey.back());
    for (; at + kBlock + kKeyLength - 1 <= line.size(); at += kBlock) {
        const char* block = line.data() + at;
        const __m256i firsts =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)), first);
        const __m256i seconds = _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 1)), second);
        const __m256i lasts = _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + kKeyLength - 1)), last);
        const auto places = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(firsts, seconds), lasts)));
        if (const char* found = wholeKeyAmong(block, places)) {
            return found;
        }
    }
    return nullptr;
}

bool hasWideBlocks()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Sixteen places at a time, which every x86-64 processor can; `at` ends past the places tested.
const char* findKeyInBlocks(std::string_view line, std::size_t& at)
{
#if defined(__SSE2__)
    constexpr std::size_t kBlock = sizeof(__m128i);
    const __m128i first = _mm_set1_epi8(kTimestampKey.front());
    const __m128i second = _mm_set1_epi8(kTimestampKey[1]);
    const __m128i last = _mm_set1_epi8(kTimestampKey.back());
    for (; at + kBlock + kKeyLength - 1 <= line.size(); at += kBlock) {
        const char* block = line.data() + at;
        const __m128i firsts =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), first);
        const __m128i seconds =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1)), second);
        const __m128i lasts = _mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kKeyLength - 1)), last);
        const auto places = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(firsts, seconds), lasts)));
        if (const char* found = wholeKeyAmong(block, places)) {
            return found;
        }
    }
#endif
    return nullptr;
}

// The first occurrence of the key's bytes in `line`, or nullptr. The wide blocks leave at most
// one narrow block, and the narrow ones the last few places, for the next step.
const char* findTimestampKey(std::string_view line)
{
    std::size_t at = 0;
#if defined(__x86_64__)
    if (hasWideBlocks()) {
        if (const char* found = findKeyInWideBlocks(line, at)) {
            return found;
        }
    }
#endif
    if (const char* found = findKeyInBlocks(line, at)) {
        return found;
    }
    return static_cast<const char*>(
        ::memmem(line.data() + at, line.size() - at, kTimestampKey.data(), kKeyLength));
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
    const char* found = findTimestampKey(line);
    if (found == nullptr) {
        return std::nullopt;
    }
    std::size_t position = static_cast<std::size_t>(found - line.data()) + kTimestampKey.size();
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
        co_await base::nextSignal(this, &TranscriptStampDays::firstParseEnded);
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
