#pragma once

#include "core/MenuBarDangerLevel.h"
#include "core/UsagePace.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::kit {

// What the card of one limit window shows; the host fills it from figures it already has.
struct UsageCardContent {
    QString title;
    QString icon; // symbol name
    double usedPercent = 0.0;
    std::optional<double> precisePercent; // shown with one decimal when present
    // "2h 13m at 14:30" or "3d 4h on Sat 2:00 PM": countdown, then " at " or " on " and a time.
    QString resetText;
    std::optional<QString> rateDeltaText; // "▲3%", "▼1.5%"
    std::optional<QColor> rateIndicatorColor;
    std::optional<QString> burnRateETA; // "On track", "~2h until limit", "Safe ..."
    std::optional<QColor> accentColor;  // carried, not drawn
    bool isIdle = false;
    std::optional<core::MenuBarDangerLevel> dangerLevel;
    std::optional<QString> detailText;
    std::optional<QString> noteText;
    std::optional<core::UsagePace> pace;
    bool regenerates = false;
    std::optional<double> elapsedPercent;

    bool operator==(const UsageCardContent&) const = default;
};

// The two stored choices every usage card follows.
struct UsageCardChoices {
    bool showRemaining = false;                        // "QM.showRemainingPercentage"
    QString resetDisplayMode = QStringLiteral("both"); // "QM.resetDisplayMode"

    bool operator==(const UsageCardChoices&) const = default;

    static UsageCardChoices stored(const base::Preferences& preferences);
};

// A piece of the reset line: a label (tertiary) or a value (secondary, medium weight).
struct UsageCardRun {
    QString text;
    bool isValue = false;

    bool operator==(const UsageCardRun&) const = default;
};

struct UsageCardBadge {
    QString wide;   // "+12% pace", "On pace"
    QString narrow; // "+12%", "On pace"
    QColor color;
    QString help;
    QString spoken;

    bool operator==(const UsageCardBadge&) const = default;
};

// Everything the card draws, worked out from its content and the stored choices.
struct UsageCardFigures {
    double shownPercent = 0.0;
    double displayedPercent = 0.0;
    QString percentReadout; // "42%", "12.3%", "<1%"
    QString percentSuffix;  // " used" or " left", in the wide header
    QColor percentColor;
    QString percentHelp;
    std::optional<UsageCardBadge> badge;
    bool hasProjection = false;
    std::optional<double> projectedEndPercent;
    QColor barColor;
    double solidFillFraction = 0.0;         // 0...1
    std::optional<double> paleFillFraction; // 0...1, with a projection only
    QColor paleColor;
    std::optional<double> evenPaceLine; // 0...100 along the bar, only when drawn
    QString barHelp;
    QString spokenBar;
    QList<UsageCardRun> resetLine;
    std::optional<QString> detail;
    QColor detailColor; // invalid: the secondary text colour
    std::optional<QString> note;
    std::optional<QString> forecast;
    QString forecastSymbol;
    QColor forecastColor;
    std::optional<QString> forecastWaiting; // "Forecast starts once 10% through the window"

    static UsageCardFigures of(const UsageCardContent& content, const UsageCardChoices& choices);
};

// The card of one limit window: header with symbol, title, percent and pace badge; the bar with
// its pale projection and even-pace line; the reset line with a detail; a note; a forecast.
// Painted. Follows the two stored choices as they change. Main thread; `preferences` must
// outlive the card.
class UsageCard : public QWidget {
    Q_OBJECT

public:
    UsageCard(UsageCardContent content, const base::Preferences& preferences,
              QWidget* parent = nullptr);

    const UsageCardContent& content() const { return m_content; }
    UsageCardFigures figures() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Whether the header drops " used" and " pace" at `width`.
    bool headerIsNarrow(int width) const;
    // Whether the detail goes under the reset line at `width`.
    bool resetRowStacks(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout;
    Layout layout(int width) const;
    void updateAccessibility();

    UsageCardContent m_content;
    const base::Preferences& m_preferences;
};

} // namespace quillmere::ui::kit
