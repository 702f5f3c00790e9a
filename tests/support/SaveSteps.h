#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

namespace quillmere::testing {

// One step of a series of saves of a stored file: what comes to stand where the file and its
// folder go, or a save. Tests run as the superuser, whom modes do not stop, so a save is kept
// from its file by what stands in the way.
enum class SaveStep {
    FileForFolder, // a regular file where its folder should be: the folder cannot be made
    FolderForFile, // a folder where the file should be: nothing can be renamed over it
    Writable,      // the folder alone, so the next save succeeds
    Save,
};

// A series of saves and the failures a caller says of them, each by the step that blocked it.
struct SaveNoticeCase {
    const char* name;
    std::vector<SaveStep> steps;
    std::vector<SaveStep> said;
};

// A failure is said once for each cause, however often the saves repeat it; a new cause, or a
// failure after a good save, is said again.
inline const SaveNoticeCase kSaveNoticeCases[] = {
    {"RepeatedFailuresAreSaidOnce",
     {SaveStep::FileForFolder, SaveStep::Save, SaveStep::Save, SaveStep::Save},
     {SaveStep::FileForFolder}},
    {"ANewCauseIsSaidAgain",
     {SaveStep::FileForFolder, SaveStep::Save, SaveStep::Save, SaveStep::FolderForFile,
      SaveStep::Save, SaveStep::Save},
     {SaveStep::FileForFolder, SaveStep::FolderForFile}},
    {"AFailureAfterASuccessIsSaidAgain",
     {SaveStep::FileForFolder, SaveStep::Save, SaveStep::Writable, SaveStep::Save,
      SaveStep::FileForFolder, SaveStep::Save, SaveStep::Save},
     {SaveStep::FileForFolder, SaveStep::FileForFolder}},
    {"ASuccessSaysNothing", {SaveStep::Writable, SaveStep::Save, SaveStep::Save}, {}},
};

// The same for a file in a folder that must stay where it is (a sync folder, whose store takes
// another folder in its place for another folder chosen): only a folder at the file blocks it.
inline const SaveNoticeCase kFolderKeptSaveNoticeCases[] = {
    {"RepeatedFailuresAreSaidOnce",
     {SaveStep::FolderForFile, SaveStep::Save, SaveStep::Save, SaveStep::Save},
     {SaveStep::FolderForFile}},
    {"AFailureAfterASuccessIsSaidAgain",
     {SaveStep::FolderForFile, SaveStep::Save, SaveStep::Writable, SaveStep::Save,
      SaveStep::FolderForFile, SaveStep::Save, SaveStep::Save},
     {SaveStep::FolderForFile, SaveStep::FolderForFile}},
    {"ASuccessSaysNothing", {SaveStep::Writable, SaveStep::Save, SaveStep::Save}, {}},
};

// Takes `steps` in order for the file at `path`: a save step calls `save`, any other puts what it
// names where the file and its folder go, in place of what stood in its way. False when that
// failed.
bool takeSaveSteps(const QString& path, const std::vector<SaveStep>& steps,
                   const std::function<void()>& save);

// The sentence a save of `path` through writeFileAtomically() fails with, blocked by `step`
// (FileForFolder or FolderForFile).
QString blockedSaveSentence(const QString& path, SaveStep step);

// The lines a caller says of the failures `said` of saves of `path`, in order: each is `line`
// with that failure's blockedSaveSentence() for "%1".
QStringList blockedSaveLines(const QString& path, const std::vector<SaveStep>& said,
                             const QString& line);

// The messages that start with `prefix`, in order.
QStringList messagesStartingWith(QStringList messages, QStringView prefix);

} // namespace quillmere::testing
