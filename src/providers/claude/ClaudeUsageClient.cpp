/*
 * Connects the client interface to the shared API service by plain forwarding, and logs usage
 * replies that could not be decoded.
 */
#include "providers/claude/ClaudeUsageClient.h"

#include <QLoggingCategory>

namespace quillmere::providers::claude {

// Declared only; the category is defined elsewhere in this same namespace. Inside the unnamed
// namespace below, the name would refer to a different function and fail to link.
Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

class ServiceClient final : public ClaudeUsageClient {
public:
    explicit ServiceClient(UsageAPIService& service)
        : m_service(service)
    {
    }

    QCoro::Task<APIResult<UsageLimits>> fetchUsage(QString accessToken) override
    {
        // Not a coroutine itself: the service's task is handed straight to the caller, and the
        // token is moved along instead of copied.
        return m_service.fetchUsage(std::move(accessToken));
    }
    QCoro::Task<APIResult<UsageAPIService::Plan>> fetchPlan(QString accessToken) override
    {
        return m_service.fetchPlan(std::move(accessToken));
    }
    QCoro::Task<APIResult<OAuthTokenResponse>> refreshAccessToken(QString refreshToken) override
    {
        return m_service.refreshAccessToken(std::move(refreshToken));
    }
    std::optional<base::Instant> retryAfterDate(const QString& accessToken,
                                                base::Instant now) const override
    {
        return m_service.retryAfterDate(accessToken, now);
    }

private:
    UsageAPIService& m_service; // the program's, or the test's; outlives the client
};

} // namespace

std::unique_ptr<ClaudeUsageClient> ClaudeUsageClient::over(UsageAPIService& service)
{
    return std::make_unique<ServiceClient>(service);
}

void noteUnreadableUsage(const APIResult<UsageLimits>& result, bool keepsReading)
{
    // Other failures, such as a network error, pass without a log line here; the test of `error`
    // also guards the dereference after it.
    if (result.isOk() || !result.error || result.error->kind != APIError::Kind::decodingError) {
        return;
    }
    // Only the caller knows whether a reading is left to show.
    qCCritical(lcClaudeAuth).noquote()
        << "usage fetch: the reply cannot be read:" << result.error->detail
        << (keepsReading ? "The last reading is kept." : "There is no earlier reading to show.");
}

} // namespace quillmere::providers::claude
