#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace quillmere::testing {

// Points HOME and the XDG folders at a fresh temporary folder for the fixture's lifetime and
// restores the previous values afterwards. Not thread-safe: environment variables are global.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    // A path below the temporary home, e.g. file(".claude/settings.json").
    QString file(const QString& relative) const;
    // Writes `contents` to `relative` (folders created), returning its full path.
    QString write(const QString& relative, const QByteArray& contents) const;

private:
    void setVariable(const char* name, const QString& value);

    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace quillmere::testing
