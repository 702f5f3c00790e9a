#pragma once

#include "providers/hermes/HermesUsage.h"

#include <QCoroTask>
#include <QObject>

namespace quillmere::providers::hermes {

// The month of Hermes Agent's usage that the cards show. One process-wide instance; read and
// written on the main thread only.
class HermesUsageStore : public QObject {
    Q_OBJECT

public:
    static HermesUsageStore& shared();

    const HermesUsage::Month& month() const { return m_month; }
    // Stores `month` and tells observers, only when it differs.
    void setMonth(const HermesUsage::Month& month);
    // Reads the current month from the shared reader and stores it.
    QCoro::Task<> refresh();

Q_SIGNALS:
    void monthChanged();

private:
    HermesUsage::Month m_month;
};

} // namespace quillmere::providers::hermes
