#pragma once

#include "providers/hermes/HermesUsage.h"

#include <QWidget>

namespace quillmere::ui::popover {

// The card body with one bucket of Hermes Agent's month: a title, a table of input, output,
// cache and cost, and a note that these tokens are missing from the tool's own figures. The
// owner puts it on a card panel and makes a new one for new totals. Main thread.
class HermesUsageCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLabelWidth = 74;
    static constexpr int kCostWidth = 52;

    explicit HermesUsageCard(const providers::hermes::HermesUsage::Totals& totals,
                             QWidget* parent = nullptr);
};

} // namespace quillmere::ui::popover
