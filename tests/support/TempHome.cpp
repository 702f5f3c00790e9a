/*
 * Moves the process to a throwaway home by changing five environment variables, and puts them back
 * on destruction. setVariable notes a variable's earlier state before its first change; the
 * destructor replays those states while m_dir still exists, as members are destroyed after its
 * body.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillmere::testing {

TempHome::TempHome()
{
    setVariable("HOME", m_dir.path());
    setVariable("XDG_CONFIG_HOME", m_dir.path() + QStringLiteral("/.config"));
    setVariable("XDG_DATA_HOME", m_dir.path() + QStringLiteral("/.local/share"));
    setVariable("XDG_CACHE_HOME", m_dir.path() + QStringLiteral("/.cache"));
    setVariable("XDG_STATE_HOME", m_dir.path() + QStringLiteral("/.local/state"));
}

TempHome::~TempHome()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value()) {
            qputenv(it.key().constData(), *it.value());
        } else {
            // An empty optional means the variable was not set before; putting back an empty text
            // would leave it present.
            qunsetenv(it.key().constData());
        }
    }
}

QString TempHome::file(const QString& relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString TempHome::write(const QString& relative, const QByteArray& contents) const
{
    const QString full = file(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile out(full);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.write(contents);
    }
    return full;
}

void TempHome::setVariable(const char* name, const QString& value)
{
    // Keeps the first state seen, so changing one name twice does not overwrite what has to be
    // restored.
    if (!m_saved.contains(name)) {
        m_saved.insert(name, qEnvironmentVariableIsSet(name)
                                 ? std::optional<QByteArray>(qgetenv(name))
                                 : std::nullopt);
    }
    qputenv(name, value.toUtf8());
}

} // namespace quillmere::testing
