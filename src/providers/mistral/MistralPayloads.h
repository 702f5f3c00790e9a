#pragma once

#include "base/Instant.h"
#include "providers/common/CookieHeader.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::providers::mistral {

// Mistral's console hosts. Tests point both at a loopback server.
struct MistralHosts {
    QString console = QStringLiteral("https://console.mistral.ai");
    QString admin = QStringLiteral("https://admin.mistral.ai");
    // The domain both hosts belong to: the sign-in keeps its cookies and its links.
    QString domain = QStringLiteral("mistral.ai");
};

// Mistral's request URLs, reply readers and session cookie header. Pure; any thread.
namespace MistralPayloads {

struct VibeUsage {
    double usagePercent = 0.0; // finite, not negative; 100 or more is used up
    std::optional<base::Instant> resetAt;
    bool paygEnabled = false;
    bool quotaChangedThisMonth = false;

    bool operator==(const VibeUsage&) const = default;
};

QUrl consoleUsageURL(const MistralHosts& hosts);
QUrl adminUsageURL(const MistralHosts& hosts);

// The reading of a tRPC reply (batch or bare); nullopt without a usable percentage.
std::optional<VibeUsage> parseVibeUsage(const QByteArray& body);
// "httpStatus" of a tRPC error's "data"; nullopt when there is none.
std::optional<qint64> trpcErrorStatus(const QByteArray& body);
bool looksLikeHTML(const QByteArray& body);

// "csrftoken", "ory_session_*" and "ory_kratos_session" with values, the CSRF token first and
// the rest by name, joined with "; "; nullopt without a session cookie.
std::optional<QString> sessionCookieHeader(const CookiePairs& pairs);
// A pasted header (with or without "Cookie:") reduced to the session cookies.
std::optional<QString> normalizedSessionHeader(const QString& text);
std::optional<QString> csrfToken(const QString& header);

} // namespace MistralPayloads

} // namespace quillmere::providers::mistral
