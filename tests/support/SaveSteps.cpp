/*
 * Plays a list of save steps against the real file system and builds the messages expected from
 * the blocked saves. Each arranging step first clears what the one before left, so steps can
 * follow in any order.
 */
#include "support/SaveSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace quillmere::testing {

namespace {

// Only what stands in the way goes, so that a folder a store watches stays the same folder
// while the steps put a folder at its file and take it away.
bool arrange(const QString& path, SaveStep step)
{
    const QString folder = QFileInfo(path).absolutePath();
    const bool cleared = (!QFileInfo(folder).isFile() || QFile::remove(folder)) &&
                         (!QFileInfo(path).isDir() || QDir(path).removeRecursively());
    switch (step) {
    case SaveStep::FileForFolder:
        // The folder goes with all it holds, then opening a file of the same name for writing
        // creates it. For /h/app/state.json, /h/app becomes an empty file.
        return cleared && QDir(folder).removeRecursively() &&
               QFile(folder).open(QIODevice::WriteOnly);
    case SaveStep::FolderForFile:
        return cleared && (!QFileInfo(path).isFile() || QFile::remove(path)) && QDir().mkpath(path);
    case SaveStep::Writable:
        return cleared && QDir().mkpath(folder);
    case SaveStep::Save:
        // takeSaveSteps() handles a save itself, so none arrives here from it.
        break;
    }
    return false;
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool takeSaveSteps(const QString& path, const std::vector<SaveStep>& steps,
                   const std::function<void()>& save)
{
    for (const SaveStep step : steps) {
        if (step == SaveStep::Save) {
            save();
        } else if (!arrange(path, step)) {
            return false;
        }
    }
    return true;
}

QString blockedSaveSentence(const QString& path, SaveStep step)
{
    // Making a folder where a file stands gives ENOTDIR, and renaming a file over a folder gives
    // EISDIR. Path and reason go in by one arg() call, so a "%2" within the path is not replaced.
    return step == SaveStep::FileForFolder
               ? QStringLiteral("Could not create the folder %1: %2.")
                     .arg(QFileInfo(path).absolutePath(), reasonOf(ENOTDIR))
               : QStringLiteral("Could not replace %1: %2.").arg(path, reasonOf(EISDIR));
}

QStringList blockedSaveLines(const QString& path, const std::vector<SaveStep>& said,
                             const QString& line)
{
    QStringList lines;
    for (const SaveStep cause : said) {
        lines.append(line.arg(blockedSaveSentence(path, cause)));
    }
    return lines;
}

QStringList messagesStartingWith(QStringList messages, QStringView prefix)
{
    // The list was passed by value, so the caller's own stays whole.
    messages.removeIf([prefix](const QString& message) { return !message.startsWith(prefix); });
    return messages;
}

} // namespace quillmere::testing
