#include "base/Utf8.h"

#include <QStringDecoder>

namespace quillmere::base {

std::optional<QString> strictUtf8(QByteArrayView bytes, Utf8End end)
{
    // A stateful decoder keeps an unfinished last character for a next call, reporting no error
    // for it; a stateless one reports it.
    QStringDecoder decoder(QStringDecoder::Utf8, end == Utf8End::Whole
                                                     ? QStringDecoder::Flag::Stateless
                                                     : QStringDecoder::Flag::Default);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace quillmere::base
