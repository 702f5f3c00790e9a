#include "ui/popover/CodexPrimaryViewAccount.h"

#include "providers/codex/CodexUsageViewModel.h"
#include "ui/kit/CardStyle.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

namespace quillmere::ui::popover {

using providers::codex::CodexBankedReset;
using providers::codex::CodexUsageViewModel;

namespace {

constexpr qint64 kCodexAuthFileLimit = 1024 * 1024;

// Neither the history nor the announcements are kept by the view model yet.
const QList<providers::codex::CodexGlobalResetAnnouncement> kNoAnnouncements;

QCoro::Task<> codexNothingToDo()
{
    co_return;
}

} // namespace

CodexViewAccount::~CodexViewAccount() = default;

CodexPrimaryViewAccount::CodexPrimaryViewAccount(CodexUsageViewModel& viewModel, QString authFile)
    : m_viewModel(viewModel)
    , m_authFile(std::move(authFile))
{
}

bool CodexPrimaryViewAccount::authFileHasTokens(const QString& path)
{
    const QFileInfo info(path);
    // A pipe or a device would block the main thread; a huge file is not Codex's.
    if (!info.isFile() || info.size() > kCodexAuthFileLimit) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kCodexAuthFileLimit), &error);
    return error.error == QJsonParseError::NoError && document.isObject() &&
           document.object().contains(QStringLiteral("tokens"));
}

const providers::codex::CodexUsageDisplayable& CodexPrimaryViewAccount::displayable() const
{
    return m_viewModel;
}

const providers::codex::CodexSessionData& CodexPrimaryViewAccount::sessionData() const
{
    return m_viewModel.sessionData();
}

std::optional<providers::codex::CodexSpendLimit> CodexPrimaryViewAccount::activeSpendLimit() const
{
    return m_viewModel.activeSpendLimit();
}

std::optional<QString> CodexPrimaryViewAccount::errorMessage() const
{
    return m_viewModel.errorMessage();
}

std::optional<base::Instant> CodexPrimaryViewAccount::lastUpdated() const
{
    return m_viewModel.lastUpdated();
}

std::optional<base::Instant> CodexPrimaryViewAccount::nextRefreshAt() const
{
    return m_viewModel.nextRefreshAt();
}

std::optional<base::Instant> CodexPrimaryViewAccount::lastActivityAt() const
{
    return m_viewModel.lastActivityAt();
}

bool CodexPrimaryViewAccount::needsSetup() const
{
    return m_viewModel.needsSetup();
}

bool CodexPrimaryViewAccount::requiresReconnect() const
{
    return m_viewModel.requiresReconnect();
}

bool CodexPrimaryViewAccount::rpcConnected() const
{
    return m_viewModel.rpcConnected();
}

bool CodexPrimaryViewAccount::webServiceConnected() const
{
    return m_viewModel.webServiceConnected();
}

bool CodexPrimaryViewAccount::hasCLICredentials() const
{
    return authFileHasTokens(m_authFile);
}

bool CodexPrimaryViewAccount::hasStoredCredentials() const
{
    return false;
}

bool CodexPrimaryViewAccount::isLoggingIn() const
{
    return false;
}

bool CodexPrimaryViewAccount::showRateIndicator() const
{
    return m_viewModel.showRateIndicator();
}

bool CodexPrimaryViewAccount::showTokenDetails() const
{
    return m_viewModel.showTokenDetails();
}

bool CodexPrimaryViewAccount::showBankedResets() const
{
    return m_viewModel.showBankedResets();
}

void CodexPrimaryViewAccount::setShowBankedResets(bool on)
{
    m_viewModel.setShowBankedResets(on);
}

bool CodexPrimaryViewAccount::isIdle() const
{
    return m_viewModel.isIdle();
}

bool CodexPrimaryViewAccount::isUnderRate() const
{
    return m_viewModel.isUnderRate();
}

QString CodexPrimaryViewAccount::sessionRateText() const
{
    return m_viewModel.sessionRateText();
}

QString CodexPrimaryViewAccount::weeklyRateText() const
{
    return m_viewModel.weeklyRateText();
}

QColor CodexPrimaryViewAccount::weeklyRateColor() const
{
    return kit::paceColor(m_viewModel.rateLimits().secondary.isUnderRate(m_viewModel.now()));
}

core::MenuBarDangerLevel CodexPrimaryViewAccount::displayDangerLevel() const
{
    return m_viewModel.displayDangerLevel();
}

core::MenuBarDangerLevel CodexPrimaryViewAccount::spendDangerLevel() const
{
    const std::optional<providers::codex::CodexSpendLimit> spend = m_viewModel.activeSpendLimit();
    return spend ? spend->dangerLevel(m_viewModel.now()) : core::MenuBarDangerLevel::Idle;
}

std::optional<providers::claude::UsageHistory> CodexPrimaryViewAccount::sessionHistory() const
{
    return std::nullopt;
}

const providers::codex::CodexBankedResetInventory&
CodexPrimaryViewAccount::bankedResetInventory() const
{
    return providers::codex::CodexBankedResetInventory::empty();
}

std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>
CodexPrimaryViewAccount::bankedResetHistory() const
{
    return std::nullopt;
}

QList<providers::codex::CodexGlobalResetAnnouncement>
CodexPrimaryViewAccount::globalResetAnnouncements() const
{
    return kNoAnnouncements;
}

bool CodexPrimaryViewAccount::isLoadingBankedResets() const
{
    return false;
}

bool CodexPrimaryViewAccount::isLoadingGlobalResetAnnouncements() const
{
    return false;
}

bool CodexPrimaryViewAccount::isUsingBankedReset() const
{
    return false;
}

std::optional<QString> CodexPrimaryViewAccount::bankedResetMessage() const
{
    return std::nullopt;
}

std::optional<QString> CodexPrimaryViewAccount::globalResetMessage() const
{
    return std::nullopt;
}

QCoro::Task<> CodexPrimaryViewAccount::signInWithChatGPT()
{
    return codexNothingToDo();
}

QCoro::Task<> CodexPrimaryViewAccount::importCLICredentials()
{
    return codexNothingToDo();
}

QCoro::Task<> CodexPrimaryViewAccount::loadBankedResets(bool force)
{
    Q_UNUSED(force);
    return codexNothingToDo();
}

QCoro::Task<> CodexPrimaryViewAccount::loadGlobalResetAnnouncements(bool force)
{
    Q_UNUSED(force);
    return codexNothingToDo();
}

QCoro::Task<> CodexPrimaryViewAccount::useBankedReset(CodexBankedReset reset)
{
    Q_UNUSED(reset);
    return codexNothingToDo();
}

void CodexPrimaryViewAccount::observeChanges(QObject* context, std::function<void()> onChange)
{
    for (const auto signal :
         {&CodexUsageViewModel::rateLimitsChanged, &CodexUsageViewModel::sessionDataChanged,
          &CodexUsageViewModel::historiesChanged, &CodexUsageViewModel::errorMessageChanged,
          &CodexUsageViewModel::lastUpdatedChanged, &CodexUsageViewModel::accountPlanChanged,
          &CodexUsageViewModel::needsSetupChanged, &CodexUsageViewModel::requiresReconnectChanged,
          &CodexUsageViewModel::connectionChanged, &CodexUsageViewModel::nextRefreshAtChanged,
          &CodexUsageViewModel::lastActivityAtChanged,
          &CodexUsageViewModel::rateUpdateTriggerChanged, &CodexUsageViewModel::settingsChanged}) {
        QObject::connect(&m_viewModel, signal, context, onChange);
    }
}

} // namespace quillmere::ui::popover
