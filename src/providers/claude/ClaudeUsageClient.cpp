#include "providers/claude/ClaudeUsageClient.h"

namespace quillmere::providers::claude {

namespace {

class ServiceClient final : public ClaudeUsageClient {
public:
    explicit ServiceClient(UsageAPIService& service)
        : m_service(service)
    {
    }

    QCoro::Task<APIResult<UsageLimits>> fetchUsage(QString accessToken) override
    {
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

} // namespace quillmere::providers::claude
