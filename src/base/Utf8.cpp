#include "base/Utf8.h"

#include <QStringDecoder>

namespace quillmere::base {

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless: a stateful decoder keeps an unfinished last character for a next call and
    // reports no error for it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace quillmere::base
