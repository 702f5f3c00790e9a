#pragma once

#include "base/Instant.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class SecretStore;
}

namespace quillmere::sync {

class SharedTokenVault;

// What the exporter uses; an empty member takes the program's own object. Whatever is given
// must outlive the exporter.
struct DirectFetchExporterEnvironment {
    base::Clock* clock = nullptr;
    // Holds the staged items. Default: the desktop keyring.
    system::SecretStore* secrets = nullptr;
};

// Removes the sign-in tokens an earlier version staged for the user's phone (SharedTokenVault).
// The phone asks through the sync folder to read Claude and Codex itself with this computer's
// sign-ins, but the desktop keyring has no synchronised group that would carry them there: a
// staged token never reaches the phone and nothing else reads it, so none is staged, and the
// copies left in the keyring go. The widget publisher runs a pass after each of its own; once
// a clean-up leaves nothing behind, later passes do nothing.
//
// Keyring work runs as one vault job at a time: a pass that finds a job outstanding does
// nothing (and logs a fault once when it has been outstanding for more than 30 s), so a keyring
// that stops answering never piles up work. Main thread; `shared()` is the program's one.
class DirectFetchExporter : public QObject {
    Q_OBJECT

public:
    using Environment = DirectFetchExporterEnvironment;

    static constexpr double kStuckAfter = 30.0;

    explicit DirectFetchExporter(Environment environment = {}, QObject* parent = nullptr);
    ~DirectFetchExporter() override;
    static DirectFetchExporter& shared();

    // One pass: while staged items may be left, a job that removes them all.
    void removeStagedTokens();

    // Staged items may be left: true until a clean-up found none.
    bool hasStagedTokens() const { return m_hasStagedTokens; }
    bool isVaultJobRunning() const { return m_vaultJobStartedAt.has_value(); }

Q_SIGNALS:
    // After a vault job returned and its completion ran.
    void vaultJobFinished();

private:
    using VaultJob = std::function<QCoro::Task<int>()>;

    void runVaultJob(VaultJob job, std::function<void(int)> then);
    QCoro::Task<> awaitVaultJob(VaultJob job, std::function<void(int)> then);
    void unstageFinished(int left);

    // Removes every staged item; how many are still listed afterwards.
    static QCoro::Task<int> unstageAll(SharedTokenVault vault);

    Environment m_environment;
    std::unique_ptr<system::SecretStore> m_ownedSecrets;
    // An earlier version may have left items: the first pass looks.
    bool m_hasStagedTokens = true;
    std::optional<base::Instant> m_vaultJobStartedAt;
    bool m_stuckJobLogged = false;
};

} // namespace quillmere::sync
