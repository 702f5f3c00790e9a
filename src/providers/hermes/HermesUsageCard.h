#pragma once

#include "providers/hermes/HermesUsageStore.h"

#include <QWidget>

namespace quillmere::providers::hermes {

// The card body with one month's Hermes Agent totals: tokens in, out and from cache, and cost.
// Main thread.
class HermesUsageCard : public QWidget {
    Q_OBJECT

public:
    explicit HermesUsageCard(const HermesUsageTotals& totals, QWidget* parent = nullptr);
};

} // namespace quillmere::providers::hermes
