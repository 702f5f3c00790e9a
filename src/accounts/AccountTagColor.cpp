/*
 * Keeps one constant table with a row per tag colour and answers each question about a colour from
 * it: its stored raw value, its light and dark shades, and whether text on it is dark. Lookups by
 * colour index the table directly, while lookups by raw value scan it from the top. Nothing
 * changes after start-up, and the picker's list is built from the same rows on first use.
 */
#include "accounts/AccountTagColor.h"

#include <array>

namespace quillmere::accounts {

namespace {

// Shades are plain 0xRRGGBB without an alpha byte; `raw` is the stored value, so changing one
// orphans colours already saved under it.
struct TagColorRow {
    AccountTagColor color;
    const char* raw;
    QRgb light;
    QRgb dark;
    bool darkText;
};

// The named system colours take the desktop-neutral values of their light and dark variants.
constexpr std::array<TagColorRow, 23> kRows{{
    {AccountTagColor::Red, "red", 0xFF3B30, 0xFF453A, false},
    {AccountTagColor::Coral, "coral", 0xFF7A59, 0xFF8F72, false},
    {AccountTagColor::Orange, "orange", 0xFF9500, 0xFF9F0A, false},
    {AccountTagColor::Yellow, "yellow", 0xFFCC00, 0xFFD60A, true},
    {AccountTagColor::Lime, "lime", 0x7CB518, 0x9AD13A, true},
    {AccountTagColor::Green, "green", 0x28CD41, 0x32D74B, false},
    {AccountTagColor::Forest, "forest", 0x1F7A45, 0x3BA86A, false},
    {AccountTagColor::Mint, "mint", 0x00C7BE, 0x63E6E2, true},
    {AccountTagColor::Teal, "teal", 0x59ADC4, 0x6AC4DC, true},
    {AccountTagColor::Cyan, "cyan", 0x55BEF0, 0x5AC8F5, true},
    {AccountTagColor::Blue, "blue", 0x007AFF, 0x0A84FF, false},
    {AccountTagColor::Navy, "navy", 0x22409A, 0x5A7BE0, false},
    {AccountTagColor::Indigo, "indigo", 0x5856D6, 0x5E5CE6, false},
    {AccountTagColor::Violet, "violet", 0x8549E6, 0xA175F5, false},
    {AccountTagColor::Purple, "purple", 0xAF52DE, 0xBF5AF2, false},
    {AccountTagColor::Magenta, "magenta", 0xCC38C6, 0xE160DA, false},
    {AccountTagColor::HotPink, "hotPink", 0xE5428D, 0xF26BA7, false},
    {AccountTagColor::Pink, "pink", 0xFF2D55, 0xFF375F, false},
    {AccountTagColor::Ruby, "ruby", 0xA3163C, 0xD8466C, false},
    {AccountTagColor::Brown, "brown", 0xA2845E, 0xAC8E68, false},
    {AccountTagColor::Sand, "sand", 0xBE9660, 0xD3AE7A, true},
    {AccountTagColor::Slate, "slate", 0x56677F, 0x8A9BB4, false},
    {AccountTagColor::Graphite, "graphite", 0x8E8E93, 0x98989D, false},
}};

// The enum value is the row index, so kRows must keep the enum's declaration order: Coral is 1 and
// reads the second row. The index is not range-checked, so a new colour needs its row at the same
// position and a larger array size.
const TagColorRow& row(AccountTagColor color)
{
    return kRows[static_cast<std::size_t>(color)];
}

} // namespace

QString toRaw(AccountTagColor color)
{
    return QString::fromLatin1(row(color).raw);
}

std::optional<AccountTagColor> tagColorFromRaw(QStringView raw)
{
    for (const TagColorRow& candidate : kRows) {
        if (raw == QLatin1StringView(candidate.raw)) {
            return candidate.color;
        }
    }
    return std::nullopt;
}

const QList<AccountTagColor>& allTagColors()
{
    static const QList<AccountTagColor> colors = [] {
        QList<AccountTagColor> list;
        for (const TagColorRow& candidate : kRows) {
            list.append(candidate.color);
        }
        return list;
    }();
    return colors;
}

QString displayName(AccountTagColor color)
{
    if (color == AccountTagColor::HotPink) {
        return QStringLiteral("Hot Pink");
    }
    // Uppercasing the first character relies on every raw value being non-empty.
    QString name = toRaw(color);
    name[0] = name[0].toUpper();
    return name;
}

QColor color(AccountTagColor color, bool dark)
{
    const TagColorRow& entry = row(color);
    // This overload of fromRgb ignores the alpha bits and yields an opaque colour, which is why
    // the table can leave them out.
    return QColor::fromRgb(dark ? entry.dark : entry.light);
}

QColor textColor(AccountTagColor color)
{
    return row(color).darkText ? QColor::fromRgbF(0.1f, 0.1f, 0.1f) : QColor(Qt::white);
}

} // namespace quillmere::accounts
