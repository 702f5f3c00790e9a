#pragma once

#include "core/ProviderFetchOutcome.h"

#include <QCoroTask>

namespace quillmere::core {

// The source of one key- or session-based tool's readings. Called on the main thread; fetch()
// suspends while it waits for the network.
class ProviderUsageService {
public:
    virtual ~ProviderUsageService() = default;

    // Whether a fetch can be tried (a stored or discovered key, a saved session). Never blocks.
    virtual bool isConfigured() const = 0;
    // One complete attempt. Never throws: every failure is an outcome without a snapshot whose
    // state carries the user-facing sentence.
    virtual QCoro::Task<ProviderFetchOutcome> fetch() = 0;
};

} // namespace quillmere::core
