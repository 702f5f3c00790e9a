#include "ui/popover/ClaudeUsageView.h"

#include "accounts/AccountPreferences.h"
#include "automation/AutomationCard.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "forecast/WeekForecast.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/api/OAuthLoginService.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/hermes/HermesUsageStore.h"
#include "services/ModelVisibilityPreferences.h"
#include "system/Symbols.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/UsualCard.h"
#include "ui/forecast/WeeklyBreakdownCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/AggregateClaudeCards.h"
#include "ui/popover/ClaudeLimitResetCard.h"
#include "ui/popover/ConnectionActionsRow.h"
#include "ui/popover/HermesUsageCard.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/popover/SignInCard.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TokenScopeMenu.h"
#include "ui/popover/TopSessionsCard.h"
#include "widgets/contract/NumberTexts.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui {
namespace {

using accounts::AccountCardProfile;
using providers::claude::ClaudeUsageDisplayable;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

const QString kShowForecast = QStringLiteral("QM.showForecast");
const QString kPopoverDecimals = QStringLiteral("QM.claude.popoverDecimals");
const QString kReconnectHelper = QStringLiteral("QM.claude.reconnectHelperEnabled");
const QString kShowRemaining = QStringLiteral("QM.showRemainingPercentage");
const QString kTokenScope = QStringLiteral("QM.claudeTokens.scope");
// Every stored choice whose change redraws the view.
const QStringList kObservedKeys = {QStringLiteral("QM.claude.showSonnetWeekly"),
                                   QStringLiteral("QM.claude.showClaudeDesign"),
                                   QStringLiteral("QM.claude.showWeeklyPace"),
                                   kTokenScope,
                                   QStringLiteral("QM.claude.showLimitResets"),
                                   kShowForecast,
                                   kPopoverDecimals,
                                   kReconnectHelper,
                                   QStringLiteral("QM.pacing.targetCeiling"),
                                   QStringLiteral("QM.pacing.workHoursEnabled"),
                                   kShowRemaining,
                                   QStringLiteral("QM.resetDisplayMode"),
                                   QStringLiteral("QM.models.excluded")};

const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);
const QColor kBlue(0, 122, 255);

using kit::textLabel;

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

QLabel* markdown(QLabel* label)
{
    label->setTextFormat(Qt::MarkdownText);
    label->setOpenExternalLinks(true);
    return wrapped(label);
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setFont(kit::captionFont(QFont::Medium));
    return result;
}

// The account's asynchronous actions run on; the view keeps no handle to them.
void start(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace

ClaudeUsageView::ClaudeUsageView(ClaudeUsageDisplayable& account, base::Clock& clock,
                                 base::Preferences& preferences,
                                 accounts::AccountPreferences& accountPreferences, QWidget* parent)
    : ProviderUsagePage(clock, preferences, accountPreferences, kObservedKeys, parent)
    , m_account(account)
{
    m_account.observeDisplayChanges(this, [this] { rebuild(); });
    if (m_account.isPrimary()) {
        setSignInService(providers::claude::OAuthLoginService::shared());
    }
    rebuild();
}

void ClaudeUsageView::setSignInService(providers::claude::OAuthLoginService& service)
{
    if (m_signIn) {
        disconnect(m_signIn, nullptr, this, nullptr);
    }
    m_signIn = &service;
    // The address exists only once the attempt has started, after the account says it waits.
    connect(m_signIn, &providers::claude::OAuthLoginService::attemptStarted, this,
            &ClaudeUsageView::rebuild);
    connect(m_signIn, &providers::claude::OAuthLoginService::attemptEnded, this,
            &ClaudeUsageView::rebuild);
    rebuild();
}

void ClaudeUsageView::setTokenDetailsSwitch(std::optional<core::CardSwitch> cardSwitch)
{
    m_tokenDetailsSwitch = std::move(cardSwitch);
    rebuild();
}

void ClaudeUsageView::setCardStackPlace(popover::CardStackPlace place)
{
    if (m_cardPlace.editing) {
        disconnect(m_cardPlace.editing, nullptr, this, nullptr);
    }
    m_cardPlace = std::move(place);
    if (const QPointer<popover::PopoverCardEditing> editing = m_cardPlace.editing) {
        connect(editing, &popover::PopoverCardEditing::editingChanged, this,
                [this, editing] { setEditingCards(editing && editing->isEditing()); });
        m_editingCards = editing->isEditing();
    }
    rebuild();
}

void ClaudeUsageView::setEditingCards(bool editing)
{
    if (m_editingCards == editing) {
        return;
    }
    m_editingCards = editing;
    rebuild();
}

bool ClaudeUsageView::preference(const QString& key, bool fallback) const
{
    return m_preferences.boolValue(key).value_or(fallback);
}

QSet<accounts::FlyoutCard> ClaudeUsageView::hiddenCards() const
{
    return m_accountPreferences.hiddenCards(m_account.isPrimary() ? AccountCardProfile::Primary
                                                                  : AccountCardProfile::Secondary);
}

bool ClaudeUsageView::showsPace() const
{
    return cardSettings().showsPace();
}

std::optional<double> ClaudeUsageView::precisePercent(const UsageWindow& window) const
{
    if (!preference(kPopoverDecimals, true)) {
        return std::nullopt;
    }
    return window.precisePercent(m_clock.now());
}

bool ClaudeUsageView::showsClaudeCodeReconnect() const
{
    return m_account.claudeCodeNeedsReconnect() && preference(kReconnectHelper, true);
}

ClaudeCardSettings ClaudeUsageView::cardSettings() const
{
    ClaudeCardSettings settings;
    settings.showsDecimals = preference(kPopoverDecimals, true);
    settings.showForecast = preference(kShowForecast, true);
    settings.showRemaining = preference(kShowRemaining, false);
    settings.hidden = hiddenCards();
    settings.excludedModels =
        services::ModelVisibilityPreferences(m_preferences).excludedModels(core::ToolID::Claude);
    settings.hermesClaudeTokens =
        providers::hermes::HermesUsageStore::shared().month().claude.tokens;
    return settings;
}

QList<core::PopoverCard> ClaudeUsageView::cards()
{
    const ClaudeCardSettings settings = cardSettings();
    // The stack builds the contents each time it lays the cards out, possibly after this view
    // has rebuilt and dropped it.
    const QPointer<ClaudeUsageView> self(this);
    base::Preferences* preferences = &m_preferences;
    const providers::claude::ClaudeUsageDisplayable* account = &m_account;
    QList<core::PopoverCard> result;
    for (const ClaudeCard& card :
         claudeCards(m_account, settings, m_clock.now(), automationInput())) {
        core::PopoverCard entry;
        entry.id = card.id;
        entry.title = card.title;
        entry.icon = card.icon;
        entry.hiddenBy = card.hiddenBy;
        if (card.ownSwitchKey) {
            const QString key = *card.ownSwitchKey;
            entry.ownSwitch = core::CardSwitch{
                [preferences, key] { return preferences->boolValue(key).value_or(true); },
                [preferences, key](bool on) { preferences->setBool(key, on); }};
        }
        if (card.hasDetailsSwitch) {
            // Without a host's switch the account's stored choice holds.
            entry.detailsSwitch = m_tokenDetailsSwitch.value_or(
                core::CardSwitch{[account] { return account->showTokenDetails(); }, [](bool) {}});
        }
        entry.content = [self, card, settings](QWidget* parent) -> QWidget* {
            return self ? self->cardWidget(card, settings, parent) : nullptr;
        };
        if (card.mergeCardID) {
            // The usual card with the pace tab stands in for the two.
            const QString id = card.id;
            entry.merge = core::PopoverCard::Merge{
                *card.mergeCardID, [self, id](QWidget* parent) -> QWidget* {
                    return self ? self->forecastCardContent(id, true, parent) : nullptr;
                }};
        }
        result.append(entry);
    }
    return result;
}

providers::claude::ClaudeTokenSync::Scope ClaudeUsageView::tokenScope() const
{
    // The stored text stays as it is, so a computer that publishes again is picked up again.
    const auto stored = providers::claude::ClaudeTokenSync::Scope::fromStoredValue(
        m_preferences.string(kTokenScope).value_or(QStringLiteral("all")));
    return stored.validated(
        providers::claude::ClaudeTokenSyncService::shared().remotes(m_account.configDir()));
}

void ClaudeUsageView::selectTokenScope(const providers::claude::ClaudeTokenSync::Scope& scope)
{
    m_preferences.setString(kTokenScope, scope.storedValue());
}

QString ClaudeUsageView::signInButtonTitle() const
{
    const std::optional<QString> accountLabel = m_account.accountLabel();
    return accountLabel ? QStringLiteral("Sign in to ") + *accountLabel
                        : QStringLiteral("Sign in to Claude Code");
}

QString ClaudeUsageView::reconnectExplanation() const
{
    const std::optional<QString> accountLabel = m_account.accountLabel();
    if (m_account.signInLifetimeEnded()) {
        const QString labelPart =
            accountLabel ? QStringLiteral("for ") + *accountLabel + QLatin1Char(' ') : QString();
        return QStringLiteral("The Claude Code sign-in ") + labelPart +
               QStringLiteral("reached its end: logins last about 30 days. Sign in again to keep "
                              "tracking it.");
    }
    if (const std::optional<QString> peer = m_account.sharedLoginPeerName()) {
        return *peer + QStringLiteral(" holds this same Claude Code login, and two computers "
                                      "renewing one login sign each other out. Sign in again "
                                      "here so this computer has its own.");
    }
    if (accountLabel) {
        return QStringLiteral("Claude Code is signed out for ") + *accountLabel +
               QStringLiteral(". Your other accounts are unaffected. This signs that one back "
                              "in, using its own configuration folder.");
    }
    return QStringLiteral("Claude Code is signed out on this computer. Your usage keeps tracking. "
                          "This just signs Claude Code back in so it stays that way.");
}

std::optional<ClaudeUsageView::Warning> ClaudeUsageView::sharedLoginWarning() const
{
    const std::optional<QString> peer = m_account.sharedLoginPeerName();
    if (!preference(kReconnectHelper, true) || m_account.claudeCodeNeedsReconnect() || !peer) {
        return std::nullopt;
    }
    return Warning{QStringLiteral("Claude login shared with ") + *peer,
                   QStringLiteral("Both computers renew this same Claude Code login, and "
                                  "whichever renews second is signed out. Sign in again on one "
                                  "of them so each computer has its own.")};
}

std::optional<ClaudeUsageView::Warning> ClaudeUsageView::signInEndingWarning() const
{
    const std::optional<base::Instant> ends = m_account.signInEndsAt();
    if (!preference(kReconnectHelper, true) || m_account.claudeCodeNeedsReconnect() || !ends) {
        return std::nullopt;
    }
    const double seconds = *ends - m_clock.now();
    if (!(seconds > 0.0) || seconds > kSignInWarningWindow) {
        return std::nullopt;
    }
    const auto days = static_cast<qint64>(std::ceil(seconds / 86400.0));
    const std::optional<QString> accountLabel = m_account.accountLabel();
    const QString labelPart =
        accountLabel ? QStringLiteral("for ") + *accountLabel + QLatin1Char(' ') : QString();
    const QString when =
        days >= 2 ? QStringLiteral("in ") + QString::number(days) + QStringLiteral(" days")
                  : QStringLiteral("within a day");
    return Warning{QStringLiteral("Claude sign-in ") + labelPart + QStringLiteral("ends ") + when,
                   QStringLiteral("Claude Code logins last about 30 days. Sign in again before "
                                  "then and tracking continues without a gap.")};
}

void ClaudeUsageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_account.recheckClaudeCodeAuth();
}

void ClaudeUsageView::rebuild()
{
    // A raised resetDisplayEpoch arrives through observeDisplayChanges like any other change,
    // so every redraw recomputes the reset texts.
    clear();
    if (m_account.isSetupNeeded() && !m_account.isMirroringPeer()) {
        m_layout->addWidget(connectCard());
        return;
    }
    if (QWidget* header = dataOriginHeader()) {
        m_layout->addWidget(header);
    }
    if (!m_editingCards) {
        if (QWidget* card = signInCard()) {
            m_layout->addWidget(card);
        }
    }
    m_layout->addWidget(limitsSection());
    if (!m_editingCards) {
        if (QWidget* banner = connectionBanner()) {
            m_layout->addWidget(banner);
        }
    }
    m_layout->addWidget(footer());
}

QString ClaudeUsageView::relativeText(base::Instant instant) const
{
    const double seconds = m_clock.now() - instant;
    if (seconds < 60.0) {
        return QStringLiteral("just now");
    }
    return widgets::formatCompactDuration(seconds) + QStringLiteral(" ago");
}

QWidget* ClaudeUsageView::connectCard()
{
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("connectCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);
    const QPalette& pal = palette();
    // The application's own mark: desktops often lack a font with a link symbol.
    auto* symbol = new QLabel(card);
    symbol->setPixmap(QIcon(QStringLiteral(":/icons/quillmere.svg")).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignHCenter);
    layout->addWidget(symbol);
    QFont headline = kit::captionFont(QFont::DemiBold);
    headline.setPointSizeF(13.0);
    QLabel* title = textLabel(QStringLiteral("Connect to Claude"), headline,
                              pal.color(QPalette::WindowText), card);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel* text =
        wrapped(textLabel(QStringLiteral("Quillmere reads your usage data from Claude's "
                                         "servers. Connect with your Claude account to get "
                                         "started."),
                          kit::captionFont(), kit::secondaryText(pal), card));
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);

    const bool busy = m_account.isLoggingIn() || m_account.isImportingCredentials();
    QPushButton* signIn = button(m_account.isLoggingIn() ? QStringLiteral("Waiting for login...")
                                                         : QStringLiteral("Sign in with Claude"),
                                 QStringLiteral("signInWithClaude"), card);
    signIn->setDefault(true);
    signIn->setEnabled(!busy);
    connect(signIn, &QPushButton::clicked, this, [this] { start(m_account.signInWithBrowser()); });
    layout->addWidget(signIn);
    if (QWidget* address = signInAddress(card)) {
        layout->addWidget(address);
    }
    QPushButton* import =
        button(m_account.isImportingCredentials() ? QStringLiteral("Connecting...")
                                                  : QStringLiteral("Import from Claude CLI"),
               QStringLiteral("importFromClaudeCli"), card);
    import->setEnabled(!busy);
    connect(import, &QPushButton::clicked, this,
            [this] { start(m_account.importClaudeCodeCredentials()); });
    layout->addWidget(import);
    if (const std::optional<QString> error = m_account.errorMessage()) {
        QLabel* message = markdown(textLabel(*error, kit::captionFont(), kRed, card));
        message->setObjectName(QStringLiteral("connectError"));
        message->setAlignment(Qt::AlignHCenter);
        layout->addWidget(message);
    }
    return card;
}

QWidget* ClaudeUsageView::signInAddress(QWidget* parent)
{
    const std::optional<QUrl> address =
        m_account.isLoggingIn() && m_signIn ? m_signIn->pendingAddress() : std::nullopt;
    if (!address) {
        return nullptr;
    }
    // A desktop without a browser (or one that opened it elsewhere) still lets the user sign in.
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("signInAddress"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QPalette& pal = palette();
    column->addWidget(wrapped(textLabel(QStringLiteral("No browser opened? Open this address in "
                                                       "one to sign in:"),
                                        kit::caption2Font(), kit::secondaryText(pal), box)));
    const QString text = address->toString(QUrl::FullyEncoded);
    auto* shown = new kit::ElidedLabel(text, Qt::ElideMiddle, box);
    shown->setObjectName(QStringLiteral("signInUrl"));
    shown->setFont(kit::caption2Font());
    column->addWidget(shown);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    auto* copy = new system::SymbolButton(QStringLiteral("doc.on.doc"), 12,
                                          system::SymbolTint::Primary, box);
    copy->setObjectName(QStringLiteral("copySignInUrl"));
    copy->setText(QStringLiteral("Copy address"));
    copy->setFont(kit::captionFont(QFont::Medium));
    connect(copy, &QPushButton::clicked, this,
            [text] { QGuiApplication::clipboard()->setText(text); });
    row->addWidget(copy, 1);
    QPushButton* cancel = button(QStringLiteral("Cancel"), QStringLiteral("cancelSignIn"), box);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_signIn) {
            m_signIn->cancel(); // closes the listener; the account stops waiting
        }
    });
    row->addWidget(cancel, 1);
    column->addLayout(row);
    return box;
}

QWidget* ClaudeUsageView::dataOriginHeader()
{
    const sync::DataOrigin& origin = m_account.dataOrigin();
    if (!origin.isRemote()) {
        return nullptr;
    }
    const QPalette& pal = palette();
    const QString machine = origin.machineLabel;
    const QString when = relativeText(origin.measuredAt);
    if (m_account.isMirroringPeer()) {
        auto* banner = new kit::CardPanel(QString(), this);
        banner->setObjectName(QStringLiteral("mirrorBanner"));
        QColor tint = kBlue;
        tint.setAlphaF(0.08f);
        banner->setTint(tint);
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(textLabel(QStringLiteral("Showing data from ") + machine,
                                   kit::captionFont(QFont::Medium), pal.color(QPalette::WindowText),
                                   banner));
        texts->addWidget(textLabel(QStringLiteral("Updated ") + when, kit::caption2Font(),
                                   kit::secondaryText(pal), banner));
        row->addLayout(texts, 1);
        QPushButton* setUp =
            button(QStringLiteral("Set up here"), QStringLiteral("setUpHere"), banner);
        setUp->setFlat(true);
        connect(setUp, &QPushButton::clicked, this,
                [this] { start(m_account.signInWithBrowser()); });
        row->addWidget(setUp);
        banner->contentLayout()->addLayout(row);
        return banner;
    }
    QLabel* line = textLabel(QStringLiteral("From ") + machine + QStringLiteral(" · ") + when,
                             kit::caption2Font(), kit::secondaryText(pal), this);
    line->setObjectName(QStringLiteral("remoteOriginLine"));
    line->setContentsMargins(4, 0, 4, 0);
    return line;
}

QWidget* ClaudeUsageView::signInCard()
{
    if (!preference(kReconnectHelper, true)) {
        return nullptr;
    }
    std::optional<Warning> warning;
    // Signed out or sharing a login: the report may help. Ending soon: only the sign-in does.
    bool offersReport = true;
    QString symbol = QStringLiteral("exclamationmark.triangle.fill");
    if (showsClaudeCodeReconnect()) {
        warning =
            Warning{m_account.signInLifetimeEnded() ? QStringLiteral("Claude Code sign-in ended")
                                                    : QStringLiteral("Reconnect Claude Code"),
                    reconnectExplanation()};
    } else if (const std::optional<Warning> shared = sharedLoginWarning()) {
        warning = shared;
    } else {
        warning = signInEndingWarning();
        offersReport = false;
        symbol = QStringLiteral("clock.badge.exclamationmark");
    }
    if (!warning) {
        return nullptr;
    }
    popover::SignInCard::Content content;
    content.title = warning->title;
    content.text = warning->text;
    content.symbol = symbol;
    content.buttonTitle = signInButtonTitle();
    content.signIn = [this] { m_account.openClaudeCodeSignIn(); };
    if (offersReport) {
        content.copyAgentReport = m_copyAgentReport;
    }
    return new popover::SignInCard(std::move(content), m_clock, this);
}

void ClaudeUsageView::setAgentReportAction(std::function<void()> copyAgentReport)
{
    m_copyAgentReport = std::move(copyAgentReport);
    rebuild();
}

QWidget* ClaudeUsageView::connectionBanner()
{
    const QPalette& pal = palette();
    const auto frame = [&](const QString& name) {
        auto* banner = new kit::CardPanel(QString(), this);
        banner->setObjectName(name);
        QColor border = kOrange;
        border.setAlphaF(0.12f);
        banner->setTint(border);
        return banner;
    };
    const auto bannerSymbol = [&](const QString& name, QWidget* parent) {
        auto* result = new system::SymbolView(name, 16, system::SymbolTint::Primary, parent);
        result->setColor(kOrange);
        return result;
    };
    if (m_account.requiresReconnect()) {
        kit::CardPanel* banner = frame(QStringLiteral("reconnectCard"));
        auto* row = new QHBoxLayout();
        row->setSpacing(9);
        row->addWidget(bannerSymbol(QStringLiteral("arrow.clockwise"), banner), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(textLabel(QStringLiteral("Reconnect to Claude"),
                                   kit::captionFont(QFont::DemiBold),
                                   pal.color(QPalette::WindowText), banner));
        texts->addWidget(wrapped(textLabel(
            QStringLiteral("Your Claude sign-in ended, so the numbers above are the last we could "
                           "fetch. Run `claude` in a terminal and we'll pick it up automatically, "
                           "or hit Reconnect."),
            kit::caption2Font(), kit::secondaryText(pal), banner)));
        row->addLayout(texts, 1);
        QPushButton* reconnect =
            button(QStringLiteral("Reconnect"), QStringLiteral("reconnect"), banner);
        reconnect->setFlat(true);
        reconnect->setEnabled(!m_account.isRunningDoctor());
        connect(reconnect, &QPushButton::clicked, this, [this] { start(m_account.runDoctor()); });
        row->addWidget(reconnect, 0, Qt::AlignTop);
        banner->contentLayout()->addLayout(row);
        // The doctor is started here, so what it found is told here too: the card stays up
        // while a new sign-in is the only help.
        auto* outcome = new popover::DoctorOutcomeLine(
            [this] { return m_account.signInWithBrowser(); }, banner);
        outcome->setObjectName(QStringLiteral("doctorOutcome"));
        outcome->setFont(kit::captionFont());
        outcome->setState(m_account.isRunningDoctor(), m_account.lastDoctorOutcome());
        banner->contentLayout()->addWidget(outcome);
        return banner;
    }
    const std::optional<QString> error = m_account.errorMessage();
    if (showsClaudeCodeReconnect() || !error) {
        return nullptr;
    }
    kit::CardPanel* banner = frame(QStringLiteral("errorBanner"));
    auto* row = new QHBoxLayout();
    row->setSpacing(9);
    row->addWidget(bannerSymbol(QStringLiteral("exclamationmark.triangle.fill"), banner), 0,
                   Qt::AlignTop);
    QLabel* message = markdown(textLabel(*error, kit::captionFont(QFont::Medium),
                                         pal.color(QPalette::WindowText), banner));
    message->setObjectName(QStringLiteral("errorMessage"));
    row->addWidget(message, 1);
    banner->contentLayout()->addLayout(row);
    return banner;
}

QWidget* ClaudeUsageView::limitsSection()
{
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("limitsSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The stack applies the user's stored order and visibility, and shows the editor.
    layout->addWidget(new popover::PopoverCardStack(core::ToolID::Claude, cards(), m_preferences,
                                                    m_cardPlace, section));
    if (!m_account.usageLimits() && !showsClaudeCodeReconnect()) {
        QWidget* status = statusView();
        status->setParent(section);
        layout->addWidget(status);
    }
    return section;
}

QWidget* ClaudeUsageView::statusView()
{
    auto* status = new QWidget(this);
    status->setObjectName(QStringLiteral("statusView"));
    auto* layout = new QVBoxLayout(status);
    layout->setContentsMargins(8, 24, 8, 24);
    layout->setSpacing(8);
    const QPalette& pal = palette();
    const auto centred = [&](QLabel* item, const QString& name) {
        item->setObjectName(name);
        item->setAlignment(Qt::AlignHCenter);
        layout->addWidget(item);
    };
    if (m_account.isLoading()) {
        centred(textLabel(QStringLiteral("Loading..."), kit::captionFont(), kit::secondaryText(pal),
                          status),
                QStringLiteral("statusTitle"));
        return status;
    }
    const bool limited = m_account.isRateLimited();
    auto* statusSymbol =
        new system::SymbolView(limited ? QStringLiteral("hourglass") : QStringLiteral("moon.zzz"),
                               22, system::SymbolTint::Primary, status);
    statusSymbol->setColor(kit::tertiaryText(pal));
    statusSymbol->setObjectName(QStringLiteral("statusSymbol"));
    layout->addWidget(statusSymbol, 0, Qt::AlignHCenter);
    centred(textLabel(limited ? QStringLiteral("API rate limited")
                              : QStringLiteral("No data available"),
                      kit::captionFont(QFont::Medium), pal.color(QPalette::WindowText), status),
            QStringLiteral("statusTitle"));
    // With transcripts on disk, sessions have been launched: the advice would mislead, and the
    // error banner below says what is missing.
    if (limited || !m_account.tokenData()) {
        centred(
            wrapped(textLabel(limited ? QStringLiteral("Cached data unavailable. Data will "
                                                       "refresh automatically in a few minutes.")
                                      : QStringLiteral("Launch a Claude session to see usage "
                                                       "data here."),
                              kit::caption2Font(), kit::tertiaryText(pal), status)),
            QStringLiteral("statusText"));
    }
    return status;
}

QWidget* ClaudeUsageView::cardWidget(const ClaudeCard& card, const ClaudeCardSettings& settings,
                                     QWidget* parent)
{
    const base::Instant now = m_clock.now();
    if (card.id == QStringLiteral("limitReset")) {
        // Already a card of its own: no second panel around it.
        return limitResetContent(parent);
    }
    if (QWidget* forecastCard = forecastCardContent(card.id, false, parent)) {
        return forecastCard;
    }
    if (card.id == QStringLiteral("dailyUsage")) {
        return dailyUsageContent(parent);
    }
    if (card.id == QStringLiteral("hermesAgent")) {
        return hermesContent(parent);
    }
    if (card.id == QStringLiteral("topSessions")) {
        return topSessionsContent(settings, parent);
    }
    if (card.id == QStringLiteral("tokenUsage")) {
        return tokenContent(settings, parent);
    }
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(card.id);
    if (const std::optional<kit::UsageCardContent> content =
            claudeLimitCardContent(m_account, card.id, settings, now)) {
        panel->contentLayout()->addWidget(new kit::UsageCard(*content, m_preferences, panel));
    } else {
        panel->deleteLater();
        return nullptr;
    }
    return panel;
}

QWidget* ClaudeUsageView::dailyUsageContent(QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    auto* chart = new kit::DailyUsageChart(m_preferences, m_clock, panel);
    chart->setHistory(m_account.dailyUsageHistory());
    chart->setAccentColor(claudeAccent());
    chart->setShowsProviderResetHistory(true);
    chart->setTitle(QStringLiteral("Daily Usage"));
    chart->setChartHeight(52);
    panel->contentLayout()->addWidget(chart);
    return panel;
}

QWidget* ClaudeUsageView::hermesContent(QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->contentLayout()->addWidget(new ui::popover::HermesUsageCard(
        providers::hermes::HermesUsageStore::shared().month().claude, panel));
    return panel;
}

QWidget* ClaudeUsageView::topSessionsContent(const ClaudeCardSettings& settings, QWidget* parent)
{
    const std::optional<providers::claude::ParseResult>& local = m_account.tokenData();
    if (!local) {
        return nullptr;
    }
    const base::Calendar calendar;
    const providers::claude::ParseResult scoped =
        providers::claude::ClaudeTokenSync::combinedTokenData(
            *local,
            providers::claude::ClaudeTokenSyncService::shared().remotes(m_account.configDir()),
            tokenScope(), m_clock.now(), calendar);
    const providers::claude::ClaudeTopSessions top =
        claudeTopSessions(scoped, settings.excludedModels);
    popover::TopSessionsCard::Content content;
    content.sessions = top.sessions;
    content.allTimeSessions = top.allTimeSessions;
    content.accentColor = claudeAccent();
    // Only the primary account lives in Claude Code's default folder, where a plain resume
    // finds the session.
    if (m_account.isPrimary()) {
        content.resumeCommand = QStringLiteral("claude --resume");
    }
    return new popover::TopSessionsCard(content, m_preferences, m_clock, calendar, parent);
}

QWidget* ClaudeUsageView::limitResetContent(QWidget* parent)
{
    const base::Instant now = m_clock.now();
    const std::optional<UsageLimits>& limits = m_account.usageLimits();
    QList<providers::claude::ClaudeLimitResetGroup> groups;
    if (limits && limits->cedar_ember) {
        groups = limits->cedar_ember->displayGroups(limits->limits, now);
    }
    const std::optional<UsageWindow> weekly = m_account.weeklyWindow();
    double weeklyPercent = 0.0;
    if (weekly) {
        weeklyPercent = weekly->precisePercent(now).value_or(weekly->usedPercent(now));
    }
    // The week's forecast is not available yet, so the advice has only the window to go on.
    const std::optional<QString> advice = core::savedResetAdviceText(
        std::nullopt, weekly ? weekly->parsedResetsAtDate() : std::nullopt, now, weeklyPercent);
    return new ClaudeLimitResetCard(groups, advice, now, parent);
}

QWidget* ClaudeUsageView::tokenContent(const ClaudeCardSettings& settings, QWidget* parent)
{
    const std::optional<providers::claude::ParseResult>& parsed = m_account.tokenData();
    if (!parsed) {
        return nullptr;
    }
    const QList<providers::claude::ClaudeTokenSync::RemoteDevice> remotes =
        providers::claude::ClaudeTokenSyncService::shared().remotes(m_account.configDir());
    QWidget* scopeMenu = nullptr;
    // The scope menu only makes sense once another computer has published records.
    if (!remotes.isEmpty()) {
        scopeMenu = new TokenScopeMenu(
            remotes, tokenScope(),
            [this](const providers::claude::ClaudeTokenSync::Scope& scope) {
                selectTokenScope(scope);
            },
            m_clock.now());
    }
    auto* card = new popover::TokenDetailCard(
        AggregateClaude::tokenDetailCard(*parsed, settings.excludedModels), scopeMenu, parent);
    card->fadeFrom(m_tokenSignature);
    return card;
}

QWidget* ClaudeUsageView::footer()
{
    popover::RefreshStatus status;
    status.lastUpdated = m_account.effectiveLastUpdated();
    status.nextRefreshAt = m_account.nextRefreshAt();
    status.lastActivityAt = m_account.lastActivityAt();
    status.isRateLimited = m_account.isRateLimited();
    status.needsReconnect = m_account.requiresReconnect();
    status.retryAt = m_account.rateLimitRetryAt();
    status.reconnectCommand = QStringLiteral("claude");
    return refreshFooter(std::move(status));
}

std::optional<automation::AutomationInput> ClaudeUsageView::automationInput() const
{
    return automation::AutomationInput::make(m_account.tokenData(), m_account.weeklyWindow(),
                                             m_clock.now());
}

QWidget* ClaudeUsageView::forecastCardContent(const QString& cardID, bool merged, QWidget* parent)
{
    const base::Instant now = m_clock.now();
    QWidget* content = nullptr;
    if (cardID == QStringLiteral("weeklyBreakdown")) {
        const std::optional<UsageLimits>& limits = m_account.usageLimits();
        const auto rows = limits ? limits->weeklyBreakdownRows(now) : std::nullopt;
        if (rows) {
            content = new forecast::WeeklyBreakdownCard(*rows, automationInput(), claudeAccent(),
                                                        m_preferences, parent);
        }
    } else if (cardID == QStringLiteral("automation")) {
        if (const std::optional<automation::AutomationInput> input = automationInput()) {
            content = new automation::AutomationCard(*input, claudeAccent(), m_preferences, parent);
        }
    } else if (cardID == QStringLiteral("usageRate")) {
        content = new forecast::SessionRateChart(m_account.paceHistory(), claudeAccent(),
                                                 claudePaceWindowLabel(m_account), nullptr, 60, now,
                                                 parent);
    } else if (cardID == QStringLiteral("weekVsUsual")) {
        if (std::optional<quillmere::forecast::UsageVsUsual> usual = m_account.usageVsUsual(now)) {
            std::optional<forecast::UsualCard::Pace> pace;
            if (merged) {
                pace = forecast::UsualCard::Pace{m_account.paceHistory(),
                                                 claudePaceWindowLabel(m_account)};
            }
            content = new forecast::UsualCard(std::move(*usual), std::move(pace), claudeAccent(),
                                              std::nullopt, m_preferences, now, parent);
        }
    }
    if (content) {
        content->setObjectName(cardID);
    }
    return content;
}

} // namespace quillmere::ui
