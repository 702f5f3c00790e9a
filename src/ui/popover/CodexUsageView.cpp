#include "ui/popover/CodexUsageView.h"

#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexSessionData.h"
#include "providers/codex/CodexUsageDisplayable.h"
#include "providers/hermes/HermesUsageStore.h"
#include "services/ModelVisibilityPreferences.h"
#include "system/Symbols.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/UsualCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/CodexCreditsRow.h"
#include "ui/popover/CodexViewAccount.h"
#include "ui/popover/HermesUsageCard.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TopSessionsCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::popover {
namespace {

const QString kCodexShowForecast = QStringLiteral("QM.showForecast");
// Every stored choice whose change redraws the view.
const QStringList kCodexObservedKeys = {
    kCodexShowForecast, QStringLiteral("QM.showRemainingPercentage"),
    QStringLiteral("QM.resetDisplayMode"), QStringLiteral("QM.pacing.workHoursEnabled"),
    QStringLiteral("QM.models.excluded")};

const QColor kCodexOrange(255, 149, 0);
const QColor kCodexErrorRed(255, 59, 48);

QLabel* codexWrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

QLabel* codexMarkdown(QLabel* label)
{
    kit::showMarkdown(*label, label->text());
    return codexWrapped(label);
}

QLabel* codexCentred(QLabel* label, const QString& name)
{
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The account's asynchronous actions run on; the view keeps no handle to them.
void codexStart(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace

CodexUsageView::CodexUsageView(CodexViewAccount& account, base::Clock& clock,
                               base::Preferences& preferences,
                               accounts::AccountPreferences& accountPreferences, QWidget* parent)
    : ProviderUsagePage(clock, preferences, accountPreferences, kCodexObservedKeys, parent)
    , m_account(account)
    , m_bankedState(std::make_shared<CodexBankedResetsCard::ViewState>())
{
    m_account.observeChanges(this, [this] { rebuild(); });
    rebuild();
}

CodexUsageView::CodexUsageView(std::unique_ptr<CodexViewAccount> account, base::Clock& clock,
                               base::Preferences& preferences,
                               accounts::AccountPreferences& accountPreferences, QWidget* parent)
    : CodexUsageView(*account, clock, preferences, accountPreferences, parent)
{
    m_ownedAccount = std::move(account);
}

CodexUsageView::~CodexUsageView()
{
    // The cards' switches and contents reach the account: they go before it does.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void CodexUsageView::setCardStackPlace(CardStackPlace place)
{
    m_cardPlace = std::move(place);
    rebuild();
}

void CodexUsageView::setBankedResetsSwitch(std::optional<core::CardSwitch> cardSwitch)
{
    m_bankedResetsSwitch = std::move(cardSwitch);
    rebuild();
}

void CodexUsageView::setTokenDetailsSwitch(std::optional<core::CardSwitch> cardSwitch)
{
    m_tokenDetailsSwitch = std::move(cardSwitch);
    rebuild();
}

CodexCardSettings CodexUsageView::cardSettings() const
{
    CodexCardSettings settings;
    settings.showForecast = m_preferences.boolValue(kCodexShowForecast).value_or(true);
    settings.hidden = m_accountPreferences.hiddenCards(
        m_account.isPrimary() ? accounts::AccountCardProfile::Primary
                              : accounts::AccountCardProfile::Secondary);
    settings.excludedModels =
        services::ModelVisibilityPreferences(m_preferences).excludedModels(core::ToolID::Codex);
    settings.hermesCodexTokens = providers::hermes::HermesUsageStore::shared().month().codex.tokens;
    return settings;
}

QString CodexUsageView::bankedResetLoadIdentity() const
{
    const std::optional<qint64> count = m_account.displayable().rateLimits().bankedResetCount;
    return (m_account.showBankedResets() ? QStringLiteral("true:") : QStringLiteral("false:")) +
           QString::number(count.value_or(-1));
}

void CodexUsageView::runBankedResetLoad()
{
    const QString identity = bankedResetLoadIdentity();
    if (m_loadedIdentity == identity) {
        return;
    }
    m_loadedIdentity = identity;
    if (!m_account.needsSetup() && m_account.showBankedResets()) {
        // The account's own throttling decides whether this reaches the network.
        codexStart(m_account.loadBankedResets(false));
    }
}

QList<core::PopoverCard> CodexUsageView::cards()
{
    const CodexCardSettings settings = cardSettings();
    // The stack builds the contents each time it lays the cards out, possibly after this view
    // has rebuilt and dropped it.
    const QPointer<CodexUsageView> self(this);
    CodexViewAccount* account = &m_account;
    QList<core::PopoverCard> result;
    for (const CodexCard& card : codexCards(m_account, settings, m_clock.now())) {
        core::PopoverCard entry;
        entry.id = card.id;
        entry.title = card.title;
        entry.icon = card.icon;
        entry.hiddenBy = card.hiddenBy;
        if (card.hasOwnSwitch) {
            entry.ownSwitch = m_bankedResetsSwitch.value_or(
                core::CardSwitch{[account] { return account->showBankedResets(); }, [](bool) {}});
        }
        if (card.hasDetailsSwitch) {
            entry.detailsSwitch = m_tokenDetailsSwitch.value_or(
                core::CardSwitch{[account] { return account->showTokenDetails(); }, [](bool) {}});
        }
        entry.content = [self, card, settings](QWidget* parent) -> QWidget* {
            return self ? self->cardWidget(card, settings, parent) : nullptr;
        };
        if (card.mergeCardID) {
            entry.merge = core::PopoverCard::Merge{
                *card.mergeCardID, [self](QWidget* parent) -> QWidget* {
                    return self ? self->usualContent(true, parent) : nullptr;
                }};
        }
        result.append(entry);
    }
    return result;
}

void CodexUsageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Appearing runs the load again, as a new identity would.
    m_loadedIdentity.reset();
    runBankedResetLoad();
}

void CodexUsageView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A confirmation to spend a banked reset does not outlive the popover.
    m_bankedState->confirmingResetID.reset();
}

void CodexUsageView::rebuild()
{
    clear();
    if (isVisible()) {
        runBankedResetLoad();
    }
    if (m_account.needsSetup()) {
        m_layout->addWidget(connectPrompt());
        return;
    }
    if (m_account.requiresReconnect()) {
        m_layout->addWidget(sessionExpiredBanner());
    }
    if (codexHasCardContent(m_account, m_clock.now())) {
        m_layout->addWidget(
            new PopoverCardStack(core::ToolID::Codex, cards(), m_preferences, m_cardPlace, this));
    } else {
        m_layout->addWidget(statusRows());
    }
    m_layout->addWidget(footer());
}

QPushButton* CodexUsageView::signInButton(const QString& name, QWidget* parent)
{
    const bool waiting = m_account.isLoggingIn();
    QPushButton* button = nullptr;
    if (waiting) {
        button = new QPushButton(QStringLiteral("Waiting for login..."), parent);
        // A small turning indicator, about seven tenths of the symbol's size.
        kit::showSpinnerIcon(*button, 10);
    } else {
        auto* symbol = new system::SymbolButton(QStringLiteral("globe"), 14,
                                                system::SymbolTint::Primary, parent);
        symbol->setText(QStringLiteral("Sign in with OpenAI"));
        // The desktop's style draws the default button; the symbol carries the Codex accent.
        symbol->setColor(codexGreen());
        button = symbol;
    }
    button->setObjectName(name);
    button->setFont(kit::captionFont(QFont::Medium));
    button->setDefault(true);
    button->setEnabled(!waiting);
    connect(button, &QPushButton::clicked, this,
            [this] { codexStart(m_account.signInWithChatGPT()); });
    return button;
}

QWidget* CodexUsageView::connectPrompt()
{
    auto* prompt = new QWidget(this);
    prompt->setObjectName(QStringLiteral("connectPrompt"));
    auto* layout = new QVBoxLayout(prompt);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);
    const QPalette& pal = palette();
    auto* symbol = new system::SymbolView(QStringLiteral("link.circle.fill"), 40,
                                          system::SymbolTint::Primary, prompt);
    symbol->setColor(codexGreen());
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QFont headline = kit::captionFont(QFont::DemiBold);
    headline.setPointSizeF(13.0);
    layout->addWidget(codexCentred(kit::textLabel(QStringLiteral("Connect to Codex"), headline,
                                                  pal.color(QPalette::WindowText), prompt),
                                   QStringLiteral("connectTitle")));
    layout->addWidget(codexCentred(
        codexWrapped(kit::textLabel(QStringLiteral("Quillmere reads your usage data from OpenAI's "
                                                   "servers. Connect with your OpenAI account to "
                                                   "get started."),
                                    kit::captionFont(), kit::secondaryText(pal), prompt)),
        QStringLiteral("connectText")));
    layout->addWidget(signInButton(QStringLiteral("signInWithOpenAI"), prompt));
    auto* import = new system::SymbolButton(QStringLiteral("terminal"), 14,
                                            system::SymbolTint::Primary, prompt);
    import->setObjectName(QStringLiteral("importFromCodexCli"));
    import->setText(QStringLiteral("Import from Codex CLI"));
    import->setFont(kit::captionFont(QFont::Medium));
    import->setEnabled(!m_account.isLoggingIn() && m_account.hasCLICredentials());
    connect(import, &QPushButton::clicked, this,
            [this] { codexStart(m_account.importCLICredentials()); });
    layout->addWidget(import);
    if (const std::optional<QString> error = m_account.errorMessage()) {
        layout->addWidget(codexCentred(
            codexMarkdown(kit::textLabel(*error, kit::captionFont(), kCodexErrorRed, prompt)),
            QStringLiteral("connectError")));
    }
    return prompt;
}

QWidget* CodexUsageView::sessionExpiredBanner()
{
    auto* banner = new kit::CardPanel(QString(), this);
    banner->setObjectName(QStringLiteral("sessionExpiredBanner"));
    QColor tint = kCodexOrange;
    tint.setAlphaF(0.10f);
    banner->setTint(tint);
    banner->setCornerRadius(8.0);
    banner->setOutline(Qt::transparent);
    banner->layout()->setContentsMargins(10, 6, 10, 6);
    const QPalette& pal = palette();
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* symbol = new system::SymbolView(QStringLiteral("arrow.triangle.2.circlepath"), 14,
                                          system::SymbolTint::Primary, banner);
    symbol->setColor(kCodexOrange);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(kit::textLabel(QStringLiteral("ChatGPT session expired"),
                                    kit::captionFont(QFont::DemiBold),
                                    pal.color(QPalette::WindowText), banner));
    texts->addWidget(codexMarkdown(kit::textLabel(
        QStringLiteral("Run `codex login` or sign into the Codex app and we'll reconnect "
                       "automatically."),
        kit::caption2Font(), kit::secondaryText(pal), banner)));
    row->addLayout(texts, 1);
    auto* signIn = new QPushButton(QStringLiteral("Sign in"), banner);
    signIn->setObjectName(QStringLiteral("bannerSignIn"));
    signIn->setFont(kit::captionFont(QFont::Medium));
    signIn->setFlat(true);
    signIn->setEnabled(!m_account.isLoggingIn());
    connect(signIn, &QPushButton::clicked, this,
            [this] { codexStart(m_account.signInWithChatGPT()); });
    row->addWidget(signIn, 0, Qt::AlignTop);
    banner->contentLayout()->addLayout(row);
    return kit::insetHorizontally(banner, 4, this);
}

QWidget* CodexUsageView::statusRows()
{
    auto* status = new QWidget(this);
    status->setObjectName(QStringLiteral("statusRows"));
    auto* layout = new QVBoxLayout(status);
    layout->setContentsMargins(8, 24, 8, 24);
    layout->setSpacing(6);
    const QPalette& pal = palette();
    const auto symbol = [&](const QString& name, const QColor& color) {
        auto* view = new system::SymbolView(name, 24, system::SymbolTint::Primary, status);
        view->setColor(color);
        view->setObjectName(QStringLiteral("statusSymbol"));
        layout->addWidget(view, 0, Qt::AlignHCenter);
    };
    const auto title = [&](const QString& text) {
        layout->addWidget(codexCentred(kit::textLabel(text, kit::captionFont(QFont::Medium),
                                                      pal.color(QPalette::WindowText), status),
                                       QStringLiteral("statusTitle")));
    };
    const auto hint = [&](const QString& text) {
        layout->addWidget(codexCentred(
            codexWrapped(kit::textLabel(text, kit::caption2Font(), kit::tertiaryText(pal), status)),
            QStringLiteral("statusText")));
    };
    if (m_account.webServiceConnected() || m_account.rpcConnected()) {
        symbol(QStringLiteral("checkmark.circle"), codexGreen());
        const std::optional<QString> plan = m_account.displayable().planDisplayName();
        title(plan ? QStringLiteral("Connected \u00B7 ") + *plan
                   : QStringLiteral("Connected to OpenAI"));
        hint(QStringLiteral("Rate limits will appear when you start a Codex session.\nUse the "
                            "Codex app, Xcode, or CLI to begin."));
    } else if (!m_account.hasStoredCredentials() && !m_account.requiresReconnect()) {
        symbol(QStringLiteral("moon.zzz"), kit::tertiaryText(pal));
        title(QStringLiteral("No active session"));
        hint(QStringLiteral("Start using Codex to see usage data here."));
        layout->addSpacing(4);
        layout->addWidget(signInButton(QStringLiteral("statusSignIn"), status), 0,
                          Qt::AlignHCenter);
    } else {
        layout->addWidget(new kit::ProgressSpinner(14, status), 0, Qt::AlignHCenter);
        layout->addSpacing(2);
        title(QStringLiteral("Reconnecting to ChatGPT\u2026"));
        hint(QStringLiteral("Your session is still active. If this persists, try opening Codex "
                            "to refresh the rolling window."));
    }
    return status;
}

QWidget* CodexUsageView::footer()
{
    RefreshStatus status;
    // Figures kept after a failed read are as old as that reading, whatever the logs said since.
    const std::optional<base::Instant> cached = m_account.cachedReadingAt();
    status.lastUpdated = cached ? cached : m_account.lastUpdated();
    status.nextRefreshAt = m_account.nextRefreshAt();
    status.lastActivityAt = m_account.lastActivityAt();
    RefreshStatusFooter* result = refreshFooter(std::move(status));
    result->setObjectName(QStringLiteral("footer"));
    return result;
}

QWidget* CodexUsageView::cardWidget(const CodexCard& card, const CodexCardSettings& settings,
                                    QWidget* parent)
{
    const base::Instant now = m_clock.now();
    const providers::codex::CodexUsageDisplayable& shown = m_account.displayable();
    QWidget* content = nullptr;
    if (card.id == QStringLiteral("bankedResets")) {
        content = bankedResetsContent(parent);
    } else if (card.id == QStringLiteral("credits")) {
        const std::optional<providers::codex::CodexCredits>& credits = shown.rateLimits().credits;
        if (credits) {
            content = new ui::popover::CodexCreditsRow(*credits, codexGreen(), parent);
        }
    } else if (card.id == QStringLiteral("usageRate")) {
        if (const std::optional<core::UsageHistory> history = m_account.sessionHistory()) {
            content = new forecast::SessionRateChart(*history, codexGreen(), std::nullopt, nullptr,
                                                     60, now, parent);
        }
    } else if (card.id == QStringLiteral("weekVsUsual")) {
        content = usualContent(false, parent);
    } else if (card.id == QStringLiteral("dailyUsage")) {
        auto* panel = new kit::CardPanel(QString(), parent);
        auto* chart = new kit::DailyUsageChart(m_preferences, m_clock, panel);
        chart->setHistory(shown.dailyUsageHistory());
        chart->setAccentColor(codexGreen());
        chart->setShowsProviderResetHistory(false);
        chart->setTitle(QStringLiteral("Daily Usage"));
        chart->setChartHeight(52);
        panel->contentLayout()->addWidget(chart);
        content = panel;
    } else if (card.id == QStringLiteral("tokenUsage")) {
        content = new TokenDetailCard(
            codexTokenDetail(m_account.sessionData(), settings.excludedModels), nullptr, parent);
    } else if (card.id == QStringLiteral("hermesAgent")) {
        content = hermesUsagePanel(providers::hermes::HermesUsageStore::shared().month().codex,
                                   m_hermesShown, parent);
    } else if (card.id == QStringLiteral("topSessions")) {
        content = topSessionsContent(settings, parent);
    } else if (const std::optional<kit::UsageCardContent> window =
                   codexWindowCardContent(m_account, card.id, settings, now)) {
        auto* panel = new kit::CardPanel(QString(), parent);
        panel->contentLayout()->addWidget(new kit::UsageCard(*window, m_preferences, panel));
        content = panel;
    }
    if (content) {
        content->setObjectName(card.id);
    }
    return content;
}

QWidget* CodexUsageView::bankedResetsContent(QWidget* parent)
{
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory = m_account.bankedResetInventory();
    inputs.bankedHistory = m_account.bankedResetHistory();
    inputs.detectedProviderResets = history::DailyUsageHistory::additionalResets(
        m_account.displayable().dailyUsageHistory().entries);
    inputs.globalAnnouncements = m_account.globalResetAnnouncements();
    inputs.isLoading = m_account.isLoadingBankedResets();
    inputs.isLoadingGlobalAnnouncements = m_account.isLoadingGlobalResetAnnouncements();
    inputs.isUsing = m_account.isUsingBankedReset();
    inputs.message = m_account.bankedResetMessage();
    inputs.globalMessage = m_account.globalResetMessage();
    CodexViewAccount* account = &m_account;
    inputs.onShowHistory = [account] { return account->loadGlobalResetAnnouncements(false); };
    inputs.onUse = [account](providers::codex::CodexBankedReset reset) {
        codexStart(account->useBankedReset(std::move(reset)));
    };
    return new CodexBankedResetsCard(std::move(inputs), m_bankedState, parent);
}

QWidget* CodexUsageView::usualContent(bool merged, QWidget* parent)
{
    std::optional<quillmere::forecast::UsageVsUsual> usual = m_account.displayable().usageVsUsual();
    if (!usual) {
        return nullptr;
    }
    std::optional<forecast::UsualCard::Pace> pace;
    if (merged) {
        if (std::optional<core::UsageHistory> history = m_account.sessionHistory()) {
            pace = forecast::UsualCard::Pace{std::move(*history), std::nullopt};
        }
    }
    auto* card = new forecast::UsualCard(std::move(*usual), std::move(pace), codexGreen(),
                                         std::nullopt, m_preferences, m_clock.now(), parent);
    card->setObjectName(QStringLiteral("weekVsUsual"));
    return card;
}

QWidget* CodexUsageView::topSessionsContent(const CodexCardSettings& settings, QWidget* parent)
{
    const CodexTopSessions top = codexTopSessions(m_account.sessionData(), settings.excludedModels);
    if (top.isEmpty()) {
        return nullptr;
    }
    TopSessionsCard::Content content;
    content.sessions = top.sessions;
    content.allTimeSessions = top.allTimeSessions;
    content.accentColor = codexGreen();
    // Only the primary account lives in Codex's default folder, where a plain resume finds it.
    if (m_account.isPrimary()) {
        content.resumeCommand = QStringLiteral("codex resume");
    }
    return new TopSessionsCard(content, m_preferences, m_clock, base::Calendar(), parent);
}

} // namespace quillmere::ui::popover
