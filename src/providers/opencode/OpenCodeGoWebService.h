#pragma once

#include "base/Instant.h"
#include "providers/opencode/OpenCodeGoWindow.h"
#include "providers/opencode/OpenCodeHosts.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::providers::opencode {

// Reads the OpenCode Go windows from the Go page of the user's workspace on OpenCode's web
// console, with the console cookie the user pasted (keyring item "opencode-go-cookie", else
// OPENCODE_GO_AUTH_COOKIE) and the workspace id ("QM.opencode.go.workspaceID", else
// OPENCODE_GO_WORKSPACE_ID). At most one page request at a time and one per 300 s; a good
// reading is kept in memory under the workspace and a hash of the cookie, never the cookie.
// Main thread; the view model owns the one instance; `preferences` outlives it.
class OpenCodeGoWebService : public QObject {
    Q_OBJECT

public:
    static constexpr double kReuseSeconds = 300.0;

    OpenCodeGoWebService(OpenCodeHosts hosts, base::Preferences& preferences,
                         QObject* parent = nullptr);
    ~OpenCodeGoWebService() override;

    // The page's windows, never empty when present; nullopt without cookie or workspace, or
    // when nothing was ever read with them. Never fails.
    QCoro::Task<std::optional<QList<OpenCodeGoWindow>>> windows(base::Instant now);
    // A usable cookie and a workspace id are set.
    QCoro::Task<bool> isConfigured() const;

    // The auth cookies of a pasted Cookie header, or "auth=" + a bare value; nullopt otherwise.
    static std::optional<QString> normalizeCookie(const std::optional<QString>& text);
    // A "wrk_" id typed as it is or inside a copied console address.
    static std::optional<QString> workspaceID(const std::optional<QString>& text);
    static std::optional<QString> configuredWorkspaceID(const base::Preferences& preferences);
    // The five-hour, weekly and monthly windows the page names, in that order; empty for the
    // sign-in redirect or a page of no account.
    static QList<OpenCodeGoWindow> parsePage(const QString& page, base::Instant now);
    // Capture group 1 of the first match; nullopt without a match, group or valid pattern.
    static std::optional<QString> firstCapture(const QString& pattern, const QString& text);
    static std::optional<qint64> firstInteger(const QString& pattern, const QString& text);

private:
    struct Cached {
        QString key;
        QList<OpenCodeGoWindow> windows;
        base::Instant at;
    };

    QCoro::Task<std::optional<QString>> configuredCookie() const;
    // The page's text; nullopt for any failure.
    QCoro::Task<std::optional<QString>> fetchPage(QString workspaceID, QString cookie) const;
    std::optional<QList<OpenCodeGoWindow>> cachedFor(const QString& key) const;

    const OpenCodeHosts m_hosts;
    base::Preferences& m_preferences;
    std::optional<Cached> m_cache;
    std::optional<base::Instant> m_lastAttemptAt;
    std::optional<QFuture<std::optional<QList<OpenCodeGoWindow>>>> m_inFlight;
};

} // namespace quillmere::providers::opencode
