/*
 * Builds the service with a coroutine that answers true without awaiting anything, and sets the
 * center before the caller gets hold of the service.
 */
#include "support/PostingDiagnostics.h"

#include "system/NotificationDiagnosticsService.h"

#include <QCoroTask>

namespace quillmere::testing {

std::unique_ptr<system::NotificationDiagnosticsService>
diagnosticsPostingTo(system::UserNotificationCenter& center)
{
    auto diagnostics = std::make_unique<system::NotificationDiagnosticsService>(
        []() -> QCoro::Task<bool> { co_return true; });
    diagnostics->setNotificationCenter(&center);
    return diagnostics;
}

} // namespace quillmere::testing
