/*
 * Sends log text to standard error through Qt's message handler and shortens sensitive values to
 * hash prefixes. Both consoleLine overloads log under one category, and the installed handler
 * prints that category bare. The handler is process-wide, so the later of silenceLogging and
 * installConsoleMessageHandler decides what is written.
 */
#include "base/Logging.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>

namespace quillmere::base {

Q_LOGGING_CATEGORY(lcBase, "quillmere.base")

namespace {

Q_LOGGING_CATEGORY(lcConsole, "quillmere.console")

constexpr qsizetype kFingerprintDigits = 12;

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}

void writeConsoleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The context carries the category as a name that may be null, hence the null test before the
    // text comparison.
    const bool isConsole =
        context.category != nullptr && qstrcmp(context.category, lcConsole().categoryName()) == 0;
    const QString line = isConsole ? message : qFormatLogMessage(type, context, message);
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

} // namespace

QString fingerprint(QByteArrayView value)
{
    if (value.isEmpty()) {
        return QStringLiteral("-");
    }
    const QByteArray digest = QCryptographicHash::hash(value, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(kFingerprintDigits));
}

QString fingerprint(QStringView value)
{
    // UTF-8 first, so text and its UTF-8 bytes share one fingerprint; the temporary array lives
    // until the call returns.
    return fingerprint(QByteArrayView(value.toUtf8()));
}

void consoleLine(QStringView component, QStringView message)
{
    // The two-argument arg() substitutes in one pass, so a "%2" inside `component` stays literal.
    qCInfo(lcConsole).noquote() << QStringLiteral("[%1] %2").arg(component, message);
}

void consoleLine(QStringView symbol, QStringView component, QStringView message)
{
    qCInfo(lcConsole).noquote() << QStringLiteral("%1 [%2] %3").arg(symbol, component, message);
}

void silenceLogging()
{
    qInstallMessageHandler(dropMessage);
}

void installConsoleMessageHandler()
{
    qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
    qInstallMessageHandler(writeConsoleMessage);
}

} // namespace quillmere::base
