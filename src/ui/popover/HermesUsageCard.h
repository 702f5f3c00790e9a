#pragma once

#include "providers/hermes/HermesUsage.h"
#include "ui/kit/Spring.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere::ui::popover {

// The card body with one bucket of Hermes Agent's month: a title, a table of input, output,
// cache and cost, and a note that these tokens are missing from the tool's own figures. The
// owner puts it on a card panel and makes a new one for new totals. Main thread.
class HermesUsageCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLabelWidth = 74;
    static constexpr int kCostWidth = 52;
    // New totals count from the old ones along this spring.
    static constexpr kit::Spring kCountSpring{0.32, 1.0};

    explicit HermesUsageCard(const providers::hermes::HermesUsage::Totals& totals,
                             QWidget* parent = nullptr);

    const providers::hermes::HermesUsage::Totals& totals() const { return m_totals; }
    // Counts the figures from `lastShown` to this card's totals when it holds other totals (a
    // first card shows its figures at once), then remembers this card's totals in it.
    // `lastShown` belongs to the host.
    void countFrom(std::optional<providers::hermes::HermesUsage::Totals>& lastShown);
    bool isCounting() const { return m_counting; }

private:
    void showFigures(const providers::hermes::HermesUsage::Totals& figures);

    const providers::hermes::HermesUsage::Totals m_totals;
    QLabel* m_input;
    QLabel* m_output;
    QLabel* m_cache;
    QLabel* m_cost;
    bool m_counting = false;
};

// A card panel holding the card of `totals`, whose figures count from `lastShown` (see
// HermesUsageCard::countFrom).
QWidget* hermesUsagePanel(const providers::hermes::HermesUsage::Totals& totals,
                          std::optional<providers::hermes::HermesUsage::Totals>& lastShown,
                          QWidget* parent);

} // namespace quillmere::ui::popover
