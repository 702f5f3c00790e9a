#pragma once

#include "base/Instant.h"
#include "providers/claude/api/APIError.h"
#include "providers/claude/api/OAuthTokenResponse.h"
#include "providers/claude/api/UsageAPIService.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::providers::claude {

// The calls the Claude view model makes of the Claude API. The program answers them with the
// shared UsageAPIService; tests answer them with a fake. Main thread.
class ClaudeUsageClient {
public:
    virtual ~ClaudeUsageClient() = default;

    virtual QCoro::Task<APIResult<UsageLimits>> fetchUsage(QString accessToken) = 0;
    virtual QCoro::Task<APIResult<UsageAPIService::Plan>> fetchPlan(QString accessToken) = 0;
    virtual QCoro::Task<APIResult<OAuthTokenResponse>> refreshAccessToken(QString refreshToken) = 0;
    // The token's rate-limit deadline while it lies ahead of `now`.
    virtual std::optional<base::Instant> retryAfterDate(const QString& accessToken,
                                                        base::Instant now) const = 0;

    // Passes every call to `service`, which must outlive the client.
    static std::unique_ptr<ClaudeUsageClient> over(UsageAPIService& service);
};

// Says in the log that a usage answer could not be read, naming the part that failed (never a
// value of the reply), and whether the account's last reading stays on show
// (`keepsReading`). Says nothing of any other result.
void noteUnreadableUsage(const APIResult<UsageLimits>& result, bool keepsReading);

} // namespace quillmere::providers::claude
