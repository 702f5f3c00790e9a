#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>
#include <QStringView>

namespace quillmere::base {

// The base runtime's own log category, "quillmere.base".
Q_DECLARE_LOGGING_CATEGORY(lcBase)

// Personal data and tokens are logged only through this: the first 12 lowercase hex digits of
// the value's SHA-256, or "-" for an empty value.
QString fingerprint(QStringView value);
QString fingerprint(QByteArrayView value);

// Writes "[Component] message" at info level in category "quillmere.console".
void consoleLine(QStringView component, QStringView message);
// The same line after a component's symbol: "🔑 [Component] message".
void consoleLine(QStringView symbol, QStringView component, QStringView message);

// Drops all log output from now on (the tool server writes nothing to standard error).
void silenceLogging();

// Writes console lines bare ("[Component] message") and every other line as
// "category: message" to standard error. Call once at start-up.
void installConsoleMessageHandler();

} // namespace quillmere::base
