#pragma once

#include "core/ProviderUsageSnapshot.h"
#include "ui/popover/PopoverCardStack.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui {

// A TypeSafe snapshot as up to three cards: Jev usage (estimated spend and the daily bars),
// Usage totals, and By API key. It only reads the snapshot. With `preferences` the cards sit in
// the tool's card stack; without, one under another. Main thread; `preferences` outlives it.
class TypeSafeUsageView : public QWidget {
    Q_OBJECT

public:
    TypeSafeUsageView(core::ProviderUsageSnapshot snapshot, std::optional<QColor> accent,
                      base::Preferences* preferences, popover::CardStackPlace place,
                      QWidget* parent = nullptr);

    // sRGB 88, 119, 232: the tool's own accent.
    static QColor defaultAccent();
    // The last seven daily points.
    static QList<core::ProviderDailyUsagePoint> recentDays(const core::ProviderUsageSnapshot& s);
    // A bar's tooltip: "2026-03-05: $0.0123, 1,234 requests".
    static QString dayTip(const core::ProviderDailyUsagePoint& day);
    // A bar's height in points: 34 at the scale's top, never under 3.
    static double barHeight(double spend, double scale);
    static QList<core::PopoverCard> cards(const core::ProviderUsageSnapshot& snapshot,
                                          const QColor& accent);
};

} // namespace quillmere::ui
