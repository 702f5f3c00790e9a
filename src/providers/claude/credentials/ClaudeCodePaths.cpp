#include "providers/claude/credentials/ClaudeCodePaths.h"

#include <QCryptographicHash>
#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace quillmere::providers::claude::ClaudeCodePaths {

QString defaultFolder(const QString& home)
{
    return QDir(home).filePath(QStringLiteral(".claude"));
}

QString loginName()
{
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    return qEnvironmentVariable("USER");
}

QString standardised(const QString& path)
{
    return QDir::cleanPath(path);
}

QString shortHash(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(
        text.normalized(QString::NormalizationForm_C).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(8));
}

QString primaryServiceName(const QString& folder, const QString& home)
{
    const QString path = folder.normalized(QString::NormalizationForm_C);
    if (path == defaultFolder(home).normalized(QString::NormalizationForm_C)) {
        return kSubscriptionServiceName;
    }
    return kServiceNamePrefix + shortHash(folder);
}

QStringList candidateServiceNames(const QString& folder, const QString& home)
{
    QStringList texts{folder};
    const auto addSlashed = [&texts](const QString& text) {
        if (!text.endsWith(QLatin1Char('/'))) {
            texts.append(text + QLatin1Char('/'));
        }
    };
    addSlashed(folder);
    const QString homePrefix = home + QLatin1Char('/');
    if (!home.isEmpty() && folder.startsWith(homePrefix)) {
        const QString tilde = QLatin1Char('~') + folder.mid(home.size());
        texts.append(tilde);
        addSlashed(tilde);
    }
    QStringList names;
    for (const QString& text : texts) {
        const QString name = kServiceNamePrefix + shortHash(text);
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}

} // namespace quillmere::providers::claude::ClaudeCodePaths
