#include "ui/menubar/ColorFromHex.h"

#include <QStringView>

namespace quillmere::ui::menubar {

namespace {

// Base-16 digits with one optional leading sign, as an unsigned parse accepts them: "+" always,
// "-" only for a value of zero.
std::optional<quint64> parseHex(QStringView text)
{
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const QChar c : text) {
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f')       ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F')       ? c.unicode() - 'A' + 10
                                                           : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<quint64>(digit);
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<QColor> colorFromHex(const QString& text)
{
    QStringView hex = QStringView(text).trimmed();
    if (hex.startsWith(u'#')) {
        hex = hex.mid(1);
    }
    // Counted as characters, not bytes: "é" and friends count once and then fail the parse.
    if (hex.size() != 6 && hex.size() != 8) {
        return std::nullopt;
    }
    const std::optional<quint64> value = parseHex(hex);
    if (!value) {
        return std::nullopt;
    }
    const auto byte = [&](int shift) { return static_cast<int>((*value >> shift) & 0xFF); };
    if (hex.size() == 6) {
        return QColor::fromRgb(byte(16), byte(8), byte(0), 255);
    }
    return QColor::fromRgb(byte(24), byte(16), byte(8), byte(0));
}

} // namespace quillmere::ui::menubar
