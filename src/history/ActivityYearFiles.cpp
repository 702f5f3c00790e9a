/*
 * Keeps activity days in one table per year, loaded from disk on first use and cached from then
 * on. merge() changes the cached tables, marks their years dirty and flushes them; a year whose
 * write fails stays dirty for the next flush. A file that cannot be decoded is renamed, and if
 * that fails too its year is barred from writing, so the file is not overwritten. Flushing also
 * deletes the files of years that have become too old.
 */
#include "history/ActivityYearFiles.h"

#include "base/Files.h"
#include "base/Json.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>

namespace quillmere::activity {
namespace {

Q_LOGGING_CATEGORY(lcActivityStore, "quillmere.activity")

// Far above a year of records; anything larger is not ours to trust.
constexpr qint64 kMaxYearFileBytes = 16 << 20;

// Accepts digits only, so signs and spaces are refused. Nine digits at most always fit an int, so
// the conversion cannot overflow.
std::optional<int> decimalYear(QStringView text)
{
    if (text.isEmpty() || text.size() > 9) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    return text.toInt();
}

} // namespace

ActivityYearFiles::ActivityYearFiles(QString folder, base::Calendar calendar)
    : m_folder(std::move(folder))
    , m_calendar(std::move(calendar))
{
}

std::optional<int> ActivityYearFiles::yearOfKey(const QString& dayKey)
{
    if (dayKey.size() < 4) {
        return std::nullopt;
    }
    // Only the first four characters are looked at: "2024-03-05" gives 2024, while "20x4-03-05"
    // gives nothing.
    return decimalYear(QStringView(dayKey).left(4));
}

std::optional<QString> ActivityYearFiles::asideName(const QString& path)
{
    const QString first = path + QStringLiteral(".unreadable");
    if (!QFileInfo::exists(first)) {
        return first;
    }
    // Tries ".unreadable", then ".unreadable-2" and so on, so files set aside earlier are kept.
    // When all names are taken the caller must leave the file where it is.
    for (int number = 2; number <= kLastAsideNumber; ++number) {
        const QString candidate = first + QLatin1Char('-') + QString::number(number);
        if (!QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

int ActivityYearFiles::currentYear(base::Instant now) const
{
    // Day keys and file names are Gregorian, whatever calendar the desktop shows.
    return m_calendar.date(now).year();
}

QString ActivityYearFiles::yearPath(int year) const
{
    return m_folder + QLatin1Char('/') + QString::number(year) + QStringLiteral(".json");
}

std::optional<ActivityYearFiles::YearTable> ActivityYearFiles::readYear(const QString& path,
                                                                        int year)
{
    // A missing file is an empty year that may be written. nullopt is kept for a file that exists
    // but can be neither read nor moved.
    if (!QFileInfo::exists(path)) {
        return YearTable();
    }
    const std::optional<QByteArray> bytes = base::readFile(path, kMaxYearFileBytes);
    const std::optional<QJsonArray> array =
        bytes ? base::json::parseArray(*bytes) : std::optional<QJsonArray>();
    if (array) {
        YearTable table;
        bool decoded = true;
        for (const QJsonValue& value : *array) {
            const std::optional<ActivityDay> record =
                value.isObject() ? ActivityDay::fromJson(value.toObject()) : std::nullopt;
            if (!record) {
                // One bad record gives up the whole file: keeping only the good ones would drop
                // the rest from disk at the next write.
                decoded = false;
                break;
            }
            table.try_emplace(record->day, *record); // the first of a repeated key wins
        }
        if (decoded) {
            return table;
        }
    }
    // Unreadable or undecodable: move it out of the way so the next write cannot lose it.
    const std::optional<QString> aside = asideName(path);
    // After a successful rename the path is free, so the year starts empty and can be written
    // again.
    if (aside && QFile::rename(path, *aside)) {
        return YearTable();
    }
    qCWarning(lcActivityStore).noquote()
        << "[ActivityStore]" << QFileInfo(path).fileName()
        << (aside ? QStringLiteral("cannot be read or moved aside")
                  : QStringLiteral("cannot be read and every set-aside name is taken"))
        << "; activity of" << year << "is not written until it is moved away";
    return std::nullopt;
}

ActivityYearFiles::YearTable& ActivityYearFiles::loadYear(int year)
{
    if (const auto found = m_cache.find(year); found != m_cache.end()) {
        return found->second;
    }
    std::optional<YearTable> table = readYear(yearPath(year), year);
    // The year still gets an empty table below, so merging and reading go on in memory while
    // flush() passes over it. As the table is cached, the file is not tried again by later calls.
    if (!table) {
        m_unwritableYears.insert(year);
    }
    return m_cache.emplace(year, table.value_or(YearTable())).first->second;
}

void ActivityYearFiles::loadRecentYears(base::Instant now)
{
    const int current = currentYear(now);
    // With five recent years and 2025 as the current one, this loads 2021 to 2025.
    for (int year = current - (kRecentYears - 1); year <= current; ++year) {
        loadYear(year);
    }
}

bool ActivityYearFiles::merge(const QList<ActivityDay>& days, base::Instant now)
{
    bool changed = false;
    for (const ActivityDay& incoming : days) {
        const std::optional<int> year = yearOfKey(incoming.day);
        if (!year) {
            continue;
        }
        YearTable& table = loadYear(*year);
        const auto existing = table.find(incoming.day);
        // Works on a copy, so the result can be compared with the stored record before anything is
        // marked dirty.
        ActivityDay merged =
            existing != table.end() ? existing->second : ActivityDay{incoming.day, {}};
        for (auto it = incoming.providers.cbegin(); it != incoming.providers.cend(); ++it) {
            merged.add(it.key(), it.value());
        }
        // Importing the same facts again ends here and causes no write.
        if (existing != table.end() && existing->second == merged) {
            continue;
        }
        table.insert_or_assign(incoming.day, std::move(merged));
        m_dirtyYears.insert(*year);
        changed = true;
    }
    // Flushes once after all days, so a year is written once however many of its days changed.
    if (changed) {
        flush(now);
    }
    return changed;
}

QList<ActivityDay> ActivityYearFiles::allDays(base::Instant now)
{
    loadRecentYears(now);
    QList<ActivityDay> all;
    for (const auto& [year, table] : m_cache) {
        for (const auto& [key, record] : table) {
            all.append(record);
        }
    }
    // Keys are "yyyy-MM-dd", so comparing them as text gives date order.
    std::stable_sort(all.begin(), all.end(),
                     [](const ActivityDay& a, const ActivityDay& b) { return a.day < b.day; });
    return all;
}

QList<ActivityDay> ActivityYearFiles::days(base::Instant from, base::Instant to, base::Instant now)
{
    // The loop below looks only in the cache, so the recent years must be loaded first. A date
    // whose year is not cached gets an empty record.
    loadRecentYears(now);
    QList<ActivityDay> range;
    const QDate last = m_calendar.date(to);
    // Walking dates, not seconds: a day of 23 or 25 hours is still one day.
    for (QDate date = m_calendar.date(from); date.isValid() && date <= last;
         date = date.addDays(1)) {
        const QString key = date.toString(QStringLiteral("yyyy-MM-dd"));
        ActivityDay record{key, {}};
        if (const std::optional<int> year = yearOfKey(key)) {
            const auto table = m_cache.find(*year);
            if (table != m_cache.end()) {
                const auto found = table->second.find(key);
                if (found != table->second.end()) {
                    record = found->second;
                }
            }
        }
        range.append(record);
    }
    return range;
}

bool ActivityYearFiles::writeYear(int year)
{
    QJsonArray array;
    // The year must be in the cache, as at() throws otherwise; flush() checks this before calling.
    for (const auto& [key, record] : m_cache.at(year)) {
        array.append(record.toJson());
    }
    // Usage data: private to the user, as every file we write.
    return static_cast<bool>(base::writeFileAtomically(yearPath(year), base::json::compact(array)));
}

void ActivityYearFiles::flush(base::Instant now)
{
    if (m_dirtyYears.isEmpty()) {
        return;
    }
    (void)base::ensureFolder(m_folder); // a failure shows when the writes fail
    // Iterates over a copy because the loop removes years from the set itself.
    for (const int year : QSet<int>(m_dirtyYears)) {
        if (m_unwritableYears.contains(year)) {
            continue;
        }
        // A year without a cached table has nothing to write and is simply cleared. A failed write
        // leaves the year dirty, so the next flush tries it again.
        if (!m_cache.contains(year) || writeYear(year)) {
            m_dirtyYears.remove(year);
        }
    }
    pruneOldYears(now);
}

void ActivityYearFiles::pruneOldYears(base::Instant now)
{
    // With five recent years and 2025 as the current one the cutoff is 2020: that year and older
    // ones go, and 2021, the first that loadRecentYears() reads, stays.
    const int cutoff = currentYear(now) - kRecentYears;
    const QDir folder(m_folder);
    if (!folder.exists()) {
        return;
    }
    const QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString& name : names) {
        // Name filters of QDir ignore case by default, so the ending is checked again exactly.
        // Names that are not plain numbers, such as "notes.json", are left alone, and set-aside
        // files do not match the filter at all.
        const std::optional<int> year = name.endsWith(QLatin1StringView(".json"))
                                            ? decimalYear(QStringView(name).chopped(5))
                                            : std::nullopt;
        if (!year || *year > cutoff) {
            continue;
        }
        QFile::remove(folder.filePath(name));
        // The cached table and the dirty mark go with the file; otherwise allDays() would still
        // return the year, or a later flush would write it again.
        m_cache.erase(*year);
        m_dirtyYears.remove(*year);
    }
}

} // namespace quillmere::activity
