#include "support/PostingDiagnostics.h"

#include "services/NotificationDiagnosticsService.h"

#include <QCoroTask>

namespace quillmere::testing {

std::unique_ptr<services::NotificationDiagnosticsService>
diagnosticsPostingTo(system::UserNotificationCenter& center)
{
    auto diagnostics = std::make_unique<services::NotificationDiagnosticsService>(
        []() -> QCoro::Task<bool> { co_return true; });
    diagnostics->setNotificationCenter(&center);
    return diagnostics;
}

} // namespace quillmere::testing
