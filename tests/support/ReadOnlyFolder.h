#pragma once

#include <QString>

namespace quillmere::testing {

// Makes a folder refuse new entries, as a read-only mount does, until destroyed or lifted: by
// its mode for a user, by the immutable flag for the superuser, whom modes do not bind. Nothing
// is announced to watchers that look for entries, as nothing is for a remount.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether the folder refuses writes now; false where the file system keeps no such flag.
    bool isHeld() const { return m_held; }
    void lift();

private:
    bool apply(bool readOnly) const;

    QString m_folder;
    bool m_held = false;
};

} // namespace quillmere::testing
