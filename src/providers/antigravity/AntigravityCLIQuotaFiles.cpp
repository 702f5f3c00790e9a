// The file half of AntigravityCLIQuota: where agy is, and the dates that tell a change.
#include "providers/antigravity/AntigravityCLIQuota.h"
#include "system/ProgramLocator.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

namespace quillmere::providers::antigravity::AntigravityCLIQuota {
namespace {

// Bounds how many conversation entries one cliActivity call dates.
constexpr int kAgyConversationLimit = 4000;
// Applies to each brain folder on its own, as latestTurn starts a new count for every root.
constexpr int kAgyBrainLimit = 20000;

// The modification date of the path itself (a link's own date); nullopt when unreadable.
std::optional<base::Instant> agyOwnDate(const QString& path)
{
    struct stat info {};
    // lstat does not follow a link, so pointing agy's link at another build changes this date even
    // when the new target is an older file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(static_cast<double>(info.st_mtim.tv_sec) +
                                               static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

// Follows links, unlike agyOwnDate: a link whose target is gone counts as absent and gives
// nullopt.
std::optional<base::Instant> agyModified(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    return base::Instant::fromDateTime(info.lastModified());
}

// An absent date leaves `newest` as it is; any present date replaces an empty one.
void agyKeepNewest(std::optional<base::Instant>& newest, const std::optional<base::Instant>& date)
{
    if (date && (!newest || *date > *newest)) {
        newest = date;
    }
}

QString agyFolder(const QString& home)
{
    return QDir(home).filePath(QStringLiteral(".gemini/antigravity-cli"));
}

} // namespace

// Turns are left out because readQuota compares them separately: after a failed run, a new turn
// alone has to wait longer than these changes.
bool Inputs::sameExceptTurns(const Inputs& other) const
{
    return binary == other.binary && binaryModified == other.binaryModified &&
           activity == other.activity;
}

// The order is precedence, since locateBinary stops at the first executable it finds here.
QStringList candidatePaths(const QString& home)
{
    const QDir dir(home);
    return {dir.filePath(QStringLiteral(".local/bin/agy")),
            system::ProgramLocator::homebrewPrefix() + QLatin1String("/bin/agy"),
            QStringLiteral("/usr/local/bin/agy"), dir.filePath(QStringLiteral(".gemini/bin/agy"))};
}

std::optional<QString> locateBinary(const QString& home)
{
    for (const QString& path : candidatePaths(home)) {
        if (system::ProgramLocator::isExecutableFile(path)) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<base::Instant> tokenModified(const QString& home)
{
    return agyModified(QDir(agyFolder(home)).filePath(QStringLiteral("antigravity-oauth-token")));
}

// The entries are dated one by one because writing to an existing conversation does not move the
// date of the folder that holds it. The log folder counts only by its own date. With none of these
// present the result is nullopt.
std::optional<base::Instant> cliActivity(const QString& home)
{
    std::optional<base::Instant> newest = tokenModified(home);
    agyKeepNewest(newest, agyModified(QDir(agyFolder(home)).filePath(QStringLiteral("log"))));
    QDirIterator entries(QDir(agyFolder(home)).filePath(QStringLiteral("conversations")),
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (int count = 0; count < kAgyConversationLimit && entries.hasNext(); ++count) {
        entries.next();
        agyKeepNewest(newest, base::Instant::fromDateTime(entries.fileInfo().lastModified()));
    }
    return newest;
}

// Covers the brain folders of the application and the IDE but not agy's own, whose use shows in
// cliActivity.
std::optional<base::Instant> latestTurn(const QString& home)
{
    std::optional<base::Instant> newest;
    for (const char* root : {".gemini/antigravity/brain", ".gemini/antigravity-ide/brain"}) {
        QDirIterator folders(QDir(home).filePath(QString::fromLatin1(root)),
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (int count = 0; count < kAgyBrainLimit && folders.hasNext(); ++count) {
            const QString folder = folders.next();
            agyKeepNewest(newest, agyModified(QDir(folder).filePath(
                                      QStringLiteral(".system_generated/logs/transcript.jsonl"))));
        }
    }
    return newest;
}

std::optional<Inputs> readInputs(const QString& home)
{
    const std::optional<QString> binary = locateBinary(home);
    if (!binary) {
        return std::nullopt;
    }
    return Inputs{*binary, agyOwnDate(*binary), cliActivity(home), latestTurn(home)};
}

// Dates agy's own files again after a run, so that what the run itself wrote does not look like a
// change. The earlier turns are kept on purpose: a turn written while agy ran still differs at the
// next read. If agy has vanished meanwhile, the earlier inputs stand.
Inputs refreshInputs(const Inputs& earlier, const QString& home)
{
    const std::optional<QString> binary = locateBinary(home);
    if (!binary) {
        return earlier;
    }
    return Inputs{*binary, agyOwnDate(*binary), cliActivity(home), earlier.turns};
}

} // namespace quillmere::providers::antigravity::AntigravityCLIQuota
