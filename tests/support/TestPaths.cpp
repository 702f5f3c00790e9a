#include "support/TestPaths.h"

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

} // namespace quillmere::testing
