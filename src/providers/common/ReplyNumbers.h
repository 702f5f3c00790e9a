#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace quillmere::providers {

// `text` without the spaces and tabs at either end; line breaks stay.
QString trimmedBlanks(QStringView text);

// A number in a provider's reply: a JSON number, or a text holding one in the C locale with
// only blanks and tabs around it (a line break is not a blank here). Booleans, other types
// and values that are not finite give nullopt.
std::optional<double> replyNumber(const QJsonValue& value);

// A count: replyNumber truncated toward zero; 0 when absent, unreadable or beyond 64 bits.
qint64 replyCount(const QJsonValue& value);

} // namespace quillmere::providers
