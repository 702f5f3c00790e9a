/*
 * Parses one log line in place, falling back to a repaired copy for invalid UTF-8, and decodes
 * single strings later through the same parser.
 */
#include "platform/JsonLineParser.h"

#include "platform/LogReader.h"

#include <QByteArray>
#include <QString>

namespace quillmere::platform {

simdjson::error_code JsonLineParser::iterate(std::string_view line, std::size_t capacity,
                                             simdjson::ondemand::document& document)
{
    static_assert(kLogLinePadding >= simdjson::SIMDJSON_PADDING);
    simdjson::error_code error =
        m_parser.iterate(simdjson::padded_string_view(line.data(), line.size(), capacity))
            .get(document);
    // Success leaves here too, as do errors that a repair of the bytes could not cure.
    if (error != simdjson::UTF8_ERROR) {
        return error;
    }
    // Rare, so the copy costs nothing overall.
    const QByteArray valid =
        QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toUtf8();
    // A stray byte can grow into the three bytes of U+FFFD, so the line cannot be mended in place.
    // The copy is a member because the document still reads it after the return.
    m_repaired.assign(valid.constData(), static_cast<std::size_t>(valid.size()));
    m_repaired.append(simdjson::SIMDJSON_PADDING, '\0');
    return m_parser
        .iterate(simdjson::padded_string_view(
            m_repaired.data(), static_cast<std::size_t>(valid.size()), m_repaired.size()))
        .get(document);
}

std::optional<std::string_view> JsonLineParser::unescape(const char* raw, char* out) const
{
    auto* dst = reinterpret_cast<uint8_t*>(out);
    std::string_view text;
    // unescape() advances `dst` past what it writes, so it needs a variable of its own; a nonzero
    // error code from get() means failure.
    if (m_parser
            .unescape(simdjson::ondemand::raw_json_string(reinterpret_cast<const uint8_t*>(raw)),
                      dst)
            .get(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace quillmere::platform
