#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::accounts {

// The colour a user gives one account, shown on its badge, chip and tab. Stored by raw value
// (the case name, "hotPink" included). Declaration order is the picker's order.
enum class AccountTagColor : int {
    Red,
    Coral,
    Orange,
    Yellow,
    Lime,
    Green,
    Forest,
    Mint,
    Teal,
    Cyan,
    Blue,
    Navy,
    Indigo,
    Violet,
    Purple,
    Magenta,
    HotPink,
    Pink,
    Ruby,
    Brown,
    Sand,
    Slate,
    Graphite,
};

QString toRaw(AccountTagColor color);
// Exact, case-sensitive: "hotPink" reads, "hotpink" and "Red" do not.
std::optional<AccountTagColor> tagColorFromRaw(QStringView raw);
const QList<AccountTagColor>& allTagColors();

// "Hot Pink" for hotPink, otherwise the raw value with a capital first letter.
QString displayName(AccountTagColor color);
// The colour under the light or the dark look, opaque sRGB.
QColor color(AccountTagColor color, bool dark);
// Text and glyphs drawn on the colour: near-black on the light colours, white on the others.
QColor textColor(AccountTagColor color);

} // namespace quillmere::accounts
