/*
 * Turns two folders fixed at compile time into paths for tests; renderFile goes through binaryFile
 * and also creates the folders above the file, so that a caller can save to it at once.
 */
#include "support/TestPaths.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere::testing {

QString fixturesDir()
{
    return QStringLiteral(QUILLMERE_FIXTURES_DIR);
}

QString binaryDir()
{
    return QStringLiteral(QUILLMERE_BINARY_DIR);
}

QString binaryFile(const QString& relative)
{
    return binaryDir() + QLatin1Char('/') + relative;
}

QString renderFile(const QString& name)
{
    const QString path = binaryFile(QStringLiteral("renders/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

} // namespace quillmere::testing
