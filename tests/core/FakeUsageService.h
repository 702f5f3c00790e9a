#pragma once

#include "base/NextSignal.h"
#include "core/ProviderUsageService.h"

#include <QCoreApplication>
#include <QObject>

#include <deque>

namespace quillmere::core::testing_support {

// Answers each fetch with the next queued outcome (the last one once the queue runs dry). While
// `hold` is on, a fetch waits for release() first, so a test can act during a fetch.
class FakeUsageService : public QObject, public ProviderUsageService {
    Q_OBJECT

public:
    bool configured = true;
    bool hold = false;
    int fetches = 0;
    std::deque<ProviderFetchOutcome> outcomes;

    bool isConfigured() const override { return configured; }

    QCoro::Task<ProviderFetchOutcome> fetch() override
    {
        ++fetches;
        if (hold) {
            co_await base::nextSignal(this, &FakeUsageService::released);
        }
        ProviderFetchOutcome outcome = outcomes.empty() ? ProviderFetchOutcome{} : outcomes.front();
        if (outcomes.size() > 1) {
            outcomes.pop_front();
        }
        co_return outcome;
    }

    // Lets one held fetch finish and runs what it resumes.
    void release()
    {
        Q_EMIT released();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

Q_SIGNALS:
    void released();
};

} // namespace quillmere::core::testing_support
