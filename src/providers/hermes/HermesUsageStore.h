#pragma once

#include <QCoroTask>
#include <QObject>

namespace quillmere::providers::hermes {

// Hermes Agent's token use and cost over some span, for one family of models.
struct HermesUsageTotals {
    qint64 input = 0;
    qint64 output = 0;
    qint64 cache = 0;
    double cost = 0.0;
    qint64 tokens = 0;

    bool operator==(const HermesUsageTotals&) const = default;
};

// The current month's totals by the models Hermes Agent ran on.
struct HermesUsageMonth {
    HermesUsageTotals claude;
    HermesUsageTotals codex;
    HermesUsageTotals nous;

    bool operator==(const HermesUsageMonth&) const = default;
};

// The process-wide store of Hermes Agent's usage. Reading Hermes Agent's own records is not
// built yet, so the month stays empty and no card shows its totals. Main thread.
class HermesUsageStore : public QObject {
    Q_OBJECT

public:
    static HermesUsageStore& shared();

    const HermesUsageMonth& month() const { return m_month; }
    // Re-reads the current month; there is nothing to read yet.
    QCoro::Task<> refresh();

Q_SIGNALS:
    void monthChanged();

private:
    HermesUsageMonth m_month;
};

} // namespace quillmere::providers::hermes
