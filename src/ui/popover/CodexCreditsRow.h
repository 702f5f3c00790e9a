#pragma once

#include "providers/codex/CodexLimitRecords.h"

#include <QColor>
#include <QWidget>

namespace quillmere::ui::kit {
class ElidedLabel;
}

namespace quillmere::ui::popover {

// The one-line credits row of the Codex cards: a card symbol, "Credits" and, at the right
// edge, the credits summary, orange once the account has reached its overage limit. Drawn on
// the cards' rounded surface; the tool tip explains what the credits are. Main thread.
class CodexCreditsRow : public QWidget {
    Q_OBJECT

public:
    // `accentColor` is the card's accent; the row's drawing does not use it.
    CodexCreditsRow(const providers::codex::CodexCredits& credits, const QColor& accentColor,
                    QWidget* parent = nullptr);

    const providers::codex::CodexCredits& credits() const { return m_credits; }
    QColor accentColor() const { return m_accentColor; }
    // The summary as drawn at the current width ("…" where it had to be cut).
    QString shownSummary() const;
    QColor summaryColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    const providers::codex::CodexCredits m_credits;
    const QColor m_accentColor;
    ui::kit::ElidedLabel* m_summary = nullptr;
};

} // namespace quillmere::ui::popover
