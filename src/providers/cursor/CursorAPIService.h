#pragma once

#include "base/CancellationToken.h"
#include "providers/cursor/CursorUsageSummary.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace quillmere::providers::cursor {

// Cursor's web host. Tests point `web` at a loopback server; the "Origin" and "Referer" the
// dashboard expects stay those of `origin`.
struct CursorHosts {
    QString web = QStringLiteral("https://cursor.com");
    QString origin = QStringLiteral("https://cursor.com");
};

// A failure of the web usage client, or of the Cursor tool's own states, with its sentence.
struct CursorAPIError {
    enum class Kind {
        httpError,
        invalidResponse,
        unauthorized,
        invalidRequest,
        noToken,
        notInstalled,
        transport, // no HTTP reply at all
    };
    Kind kind = Kind::invalidResponse;
    int status = 0;           // httpError only
    bool unreachable = false; // transport only: no network reached the host

    bool operator==(const CursorAPIError&) const = default;
    QString text() const;
};

// Reads the current billing cycle's plan usage and the account profile of one Cursor account,
// authenticated only by its session cookie value. Holds no credentials and caches nothing.
// Main thread; calls may overlap, and nothing after a request touches the object, so it may
// be destroyed while one runs.
class CursorAPIService {
public:
    struct UsageResult {
        std::optional<CursorUsageSummary> summary;
        CursorAPIError error; // meaningful without a summary

        bool operator==(const UsageResult&) const = default;
    };

    explicit CursorAPIService(CursorHosts hosts = {});

    // The usage with the profile's plan type, student flag and e-mail merged in; fails exactly
    // when the usage request fails, at once, giving up the profile request (a missing profile
    // leaves those fields empty).
    QCoro::Task<UsageResult> fetchUsage(QString cookie) const;
    QCoro::Task<UsageResult> fetchUsageSummary(QString cookie) const;
    // Absent also when `cancel` gives the request up.
    QCoro::Task<std::optional<CursorStripeProfile>>
    fetchStripeProfile(QString cookie, base::CancellationToken cancel) const;
    QCoro::Task<std::optional<QString>> fetchEmail(QString cookie) const;

    // nullopt for a body that is not one JSON object; missing members take their defaults.
    static std::optional<CursorUsageSummary> decodeUsageSummary(const QByteArray& body);
    static std::optional<CursorStripeProfile> decodeStripeProfile(const QByteArray& body);

private:
    const CursorHosts m_hosts;
};

} // namespace quillmere::providers::cursor
