#pragma once

#include "core/MenuBarDangerLevel.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::ui::kit {

// What one usage bar shows.
struct MeterBarContent {
    QString title;
    double usedPercent = 0.0;             // 0...100
    QString valueText;                    // "42%"
    std::optional<double> elapsedPercent; // marker of an even spend
    QString resetText;                    // "Resets in 3h 5m"
    std::optional<QString> rateDeltaText; // "▲3%"
    std::optional<QColor> rateIndicatorColor;
    std::optional<QString> noteText; // "On track", "~2h until limit"
    std::optional<QString> detailText;
    core::MenuBarDangerLevel dangerLevel = core::MenuBarDangerLevel::Normal;
    QColor accent;

    bool operator==(const MeterBarContent&) const = default;
};

// A usage bar with its texts: title and value above, the bar with the even-spend marker, reset
// and pace texts below; a pace note too long to share the reset's line goes on its own line.
// Painted; main thread.
class MeterBar : public QWidget {
    Q_OBJECT

public:
    explicit MeterBar(MeterBarContent content, QWidget* parent = nullptr);

    const MeterBarContent& content() const { return m_content; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    // One more line when the pace note does not fit beside the reset text.
    int heightForWidth(int width) const override;
    // Whether the pace note gets its own line at `width`.
    bool noteWraps(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MeterBarContent m_content;
};

} // namespace quillmere::ui::kit
