// The connection pieces of the Claude popover view: the connect card, the data-origin header,
// the sign-in card and the connection banner, with their texts.
#include "base/Clock.h"
#include "base/NumberTexts.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/api/OAuthLoginService.h"
#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/ClaudeUsageView.h"
#include "ui/popover/ClaudeUsageViewParts.h"
#include "ui/popover/ConnectionActionsRow.h"
#include "ui/popover/SignInCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::ui {

namespace {

using kit::textLabel;

// The busy indicator or the symbol in front of a connect-card button's text.
void setConnectIcon(QPushButton& target, bool busy, const QString& symbol)
{
    // One size for the spinner and the symbol, so the button's text does not shift when the state
    // changes.
    constexpr int kSide = 14;
    if (busy) {
        kit::showSpinnerIcon(target, kSide);
        return;
    }
    // The spinner comes off before the symbol is set. The symbol is a pixmap drawn in the button's
    // current text colour and pixel ratio, so it does not follow a later palette change by itself;
    // setting up the button again redraws it.
    kit::hideSpinnerIcon(target);
    target.setIconSize(QSize(kSide, kSide));
    target.setIcon(QIcon(system::symbolPixmap(
        symbol, kSide, target.palette().color(QPalette::ButtonText), target.devicePixelRatioF())));
}

// A banner's symbol, orange, in an 18-point frame.
QWidget* bannerSymbol(const QString& name, QWidget* parent)
{
    auto* symbol = new system::SymbolView(name, 18, system::SymbolTint::Primary, parent);
    symbol->setObjectName(QStringLiteral("bannerSymbol"));
    symbol->setColor(claudeview::kOrange);
    return symbol;
}

// The frame both connection banners share: the card surface outlined in orange.
kit::CardPanel* bannerFrame(const QString& name, QWidget* parent)
{
    auto* banner = new kit::CardPanel(QString(), parent);
    banner->setObjectName(name);
    // A copy of the shared orange, so that thinning it to 35 percent leaves the banner symbol's
    // colour at full strength.
    QColor outline = claudeview::kOrange;
    outline.setAlphaF(0.35f);
    banner->setOutline(outline);
    banner->layout()->setContentsMargins(11, 9, 11, 9);
    return banner;
}

} // namespace

// Names the account when it has a label: "Work" gives "Sign in to Work", no label gives "Sign in
// to Claude Code".
QString ClaudeUsageView::signInButtonTitle() const
{
    const std::optional<QString> accountLabel = m_account.accountLabel();
    return accountLabel ? QStringLiteral("Sign in to ") + *accountLabel
                        : QStringLiteral("Sign in to Claude Code");
}

// Gives the text of the reconnect card, with the most specific cause first: a sign-in that reached
// its end, then a login shared with another computer, then a plain sign-out. The order matters
// because several can hold at once; an expired login that is also shared is explained as expired.
QString ClaudeUsageView::reconnectExplanation() const
{
    const std::optional<QString> accountLabel = m_account.accountLabel();
    if (m_account.signInLifetimeEnded()) {
        // The trailing space belongs to the label part, so the sentence joins cleanly with or
        // without it: "sign-in for Work reached its end" or "sign-in reached its end".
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

// Warns while the shared login still works. Once Claude Code needs a reconnect this gives nothing,
// and reconnectExplanation() names the other computer instead, so the two texts do not appear
// together.
std::optional<ClaudeUsageView::Warning> ClaudeUsageView::sharedLoginWarning() const
{
    const std::optional<QString> peer = m_account.sharedLoginPeerName();
    if (!preference(claudeview::kReconnectHelper, true) || m_account.claudeCodeNeedsReconnect() ||
        !peer) {
        return std::nullopt;
    }
    return Warning{QStringLiteral("Claude login shared with ") + *peer,
                   QStringLiteral("Both computers renew this same Claude Code login, and "
                                  "whichever renews second is signed out. Sign in again on one "
                                  "of them so each computer has its own.")};
}

// Warns during the last stretch of a working sign-in. It gives nothing when the reconnect helper
// is off, when a reconnect is already needed or when the end is unknown.
std::optional<ClaudeUsageView::Warning> ClaudeUsageView::signInEndingWarning() const
{
    const std::optional<base::Instant> ends = m_account.signInEndsAt();
    if (!preference(claudeview::kReconnectHelper, true) || m_account.claudeCodeNeedsReconnect() ||
        !ends) {
        return std::nullopt;
    }
    const double seconds = *ends - m_clock.now();
    // The window is open at zero and closed at three days: 259200 seconds left still warns, 259201
    // does not. An end that has been reached is no longer "ending" and is left to the reconnect
    // texts.
    if (!(seconds > 0.0) || seconds > kSignInWarningWindow) {
        return std::nullopt;
    }
    // Rounds up, so a started day counts as a whole one: 100000 seconds is about 1.16 days and
    // reads "in 2 days", while exactly 86400 seconds is 1 and reads "within a day". With the
    // three-day window the number is 1, 2 or 3.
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

// Gives the age of a moment in the past, measured against the view's clock.
QString ClaudeUsageView::relativeText(base::Instant instant) const
{
    const double seconds = m_clock.now() - instant;
    // Also catches negative ages: a measurement stamped by another computer whose clock runs ahead
    // reads "just now" instead of a negative duration.
    if (seconds < 60.0) {
        return QStringLiteral("just now");
    }
    return widgets::formatCompactDuration(seconds) + QStringLiteral(" ago");
}

// Offers the two ways to connect, browser sign-in and import from the CLI, with the last error
// below them. Nothing is updated in place: a started sign-in shows up here when the account's
// change makes the view rebuild the card.
QWidget* ClaudeUsageView::connectCard()
{
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("connectCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);
    const QPalette& pal = palette();
    auto* symbol = new system::SymbolView(QStringLiteral("link.circle.fill"), 40,
                                          system::SymbolTint::Primary, card);
    symbol->setObjectName(QStringLiteral("connectSymbol"));
    symbol->setColor(claudeview::kBlue);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QFont headline = kit::captionFont(QFont::DemiBold);
    headline.setPointSizeF(13.0);
    QLabel* title = textLabel(QStringLiteral("Connect to Claude"), headline,
                              pal.color(QPalette::WindowText), card);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel* text = claudeview::wrapped(
        textLabel(QStringLiteral("Quillmere reads your usage data from Claude's "
                                 "servers. Connect with your Claude account to get "
                                 "started."),
                  kit::captionFont(), kit::secondaryText(pal), card));
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);

    // Either action locks both buttons, so a sign-in and an import cannot be started on top of
    // each other from here. Text and spinner follow each button's own action: during an import the
    // sign-in button is greyed out but keeps its usual text and globe.
    const bool busy = m_account.isLoggingIn() || m_account.isImportingCredentials();
    QPushButton* signIn =
        claudeview::button(m_account.isLoggingIn() ? QStringLiteral("Waiting for login...")
                                                   : QStringLiteral("Sign in with Claude"),
                           QStringLiteral("signInWithClaude"), card);
    signIn->setDefault(true);
    signIn->setEnabled(!busy);
    setConnectIcon(*signIn, m_account.isLoggingIn(), QStringLiteral("globe"));
    connect(signIn, &QPushButton::clicked, this,
            [this] { claudeview::start(m_account.signInWithBrowser()); });
    layout->addWidget(signIn);
    // Gives a widget just while a browser sign-in is waiting; otherwise the import button follows
    // directly.
    if (QWidget* address = signInAddress(card)) {
        layout->addWidget(address);
    }
    QPushButton* import = claudeview::button(m_account.isImportingCredentials()
                                                 ? QStringLiteral("Connecting...")
                                                 : QStringLiteral("Import from Claude CLI"),
                                             QStringLiteral("importFromClaudeCli"), card);
    import->setEnabled(!busy);
    setConnectIcon(*import, m_account.isImportingCredentials(), QStringLiteral("terminal"));
    connect(import, &QPushButton::clicked, this,
            [this] { claudeview::start(m_account.importClaudeCodeCredentials()); });
    layout->addWidget(import);
    // Shown whatever the busy state, so an error the account still holds stays visible while a new
    // attempt runs.
    if (const std::optional<QString> error = m_account.errorMessage()) {
        QLabel* message =
            claudeview::markdown(textLabel(*error, kit::captionFont(), claudeview::kRed, card));
        message->setObjectName(QStringLiteral("connectError"));
        message->setAlignment(Qt::AlignHCenter);
        layout->addWidget(message);
    }
    return card;
}

// Shows the address of the waiting browser sign-in with buttons to copy it or to give up. Returns
// nullptr unless the account is logging in, a sign-in service is set and that service has an
// address pending. An extra account's view without a service therefore shows none.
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
    column->addWidget(
        claudeview::wrapped(textLabel(QStringLiteral("No browser opened? Open this address in "
                                                     "one to sign in:"),
                                      kit::caption2Font(), kit::secondaryText(pal), box)));
    // Fully encoded, so that the copied text can be pasted into a browser as it stands. The label
    // shortens it in the middle, but the copy button captures this whole string and not what the
    // label shows.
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
    QPushButton* cancel =
        claudeview::button(QStringLiteral("Cancel"), QStringLiteral("cancelSignIn"), box);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The service is looked up at the click rather than captured, so after setSignInService()
        // the button acts on the service now in use.
        if (m_signIn) {
            m_signIn->cancel(); // closes the listener; the account stops waiting
        }
    });
    row->addWidget(cancel, 1);
    column->addLayout(row);
    return box;
}

// Tells when the figures were measured on another computer, and gives nullptr for data measured
// here. An account that merely mirrors a peer gets a tinted banner with a button to set it up on
// this computer; other remote data gets one quiet line of the form "From <machine> · just now".
QWidget* ClaudeUsageView::dataOriginHeader()
{
    const sync::DataOrigin& origin = m_account.dataOrigin();
    if (!origin.isRemote()) {
        return nullptr;
    }
    const QPalette& pal = palette();
    const QString machine = origin.machineLabel;
    const QString when = relativeText(origin.measuredAt);
    // Mirroring is a narrower case of remote data, so it has to be asked after the check for local
    // data and before the plain line.
    if (m_account.isMirroringPeer()) {
        auto* banner = new kit::CardPanel(QString(), this);
        banner->setObjectName(QStringLiteral("mirrorBanner"));
        QColor tint = claudeview::kBlue;
        // Just the fill is faint: the cloud symbol below takes the blue at full strength. The
        // transparent outline leaves the tint to set the banner apart.
        tint.setAlphaF(0.08f);
        banner->setTint(tint);
        banner->setCornerRadius(8.0);
        banner->setOutline(Qt::transparent);
        banner->layout()->setContentsMargins(10, 6, 10, 6);
        // Has no parent until addLayout() at the end hands it to the panel, so the widgets put
        // into it name the banner as their parent themselves.
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        auto* cloud = new system::SymbolView(QStringLiteral("icloud.fill"), 14,
                                             system::SymbolTint::Primary, banner);
        cloud->setObjectName(QStringLiteral("mirrorSymbol"));
        cloud->setColor(claudeview::kBlue);
        row->addWidget(cloud, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(textLabel(QStringLiteral("Showing data from ") + machine,
                                   kit::captionFont(QFont::Medium), pal.color(QPalette::WindowText),
                                   banner));
        texts->addWidget(textLabel(QStringLiteral("Updated ") + when, kit::caption2Font(),
                                   kit::secondaryText(pal), banner));
        row->addLayout(texts, 1);
        QPushButton* setUp =
            claudeview::button(QStringLiteral("Set up here"), QStringLiteral("setUpHere"), banner);
        setUp->setFlat(true);
        // Starts the same browser sign-in as the connect card.
        connect(setUp, &QPushButton::clicked, this,
                [this] { claudeview::start(m_account.signInWithBrowser()); });
        row->addWidget(setUp);
        banner->contentLayout()->addLayout(row);
        return kit::insetHorizontally(banner, 4, this);
    }
    auto* originRow = new QWidget(this);
    originRow->setObjectName(QStringLiteral("remoteOrigin"));
    auto* row = new QHBoxLayout(originRow);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    auto* cloud = new system::SymbolView(QStringLiteral("icloud"), 11,
                                         system::SymbolTint::Secondary, originRow);
    cloud->setObjectName(QStringLiteral("remoteOriginSymbol"));
    row->addWidget(cloud, 0, Qt::AlignVCenter);
    QLabel* line = textLabel(QStringLiteral("From ") + machine + QStringLiteral(" · ") + when,
                             kit::caption2Font(), kit::secondaryText(pal), originRow);
    line->setObjectName(QStringLiteral("remoteOriginLine"));
    row->addWidget(line, 1);
    return originRow;
}

// Shows at most one notice about the Claude Code login, the most urgent first: signed out, then
// shared with another computer, then ending soon. A login that is both shared and about to end
// shows the shared warning. With the reconnect helper off there is no card at all.
QWidget* ClaudeUsageView::signInCard()
{
    if (!preference(claudeview::kReconnectHelper, true)) {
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
        // May come back empty, in which case the symbol and the report choice set here are dropped
        // along with the card by the check below.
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
    // Runs the account's Claude Code sign-in, not the browser sign-in that the connect card and
    // the mirror banner start.
    content.signIn = [this] { m_account.openClaudeCodeSignIn(); };
    // Left empty for a sign-in that is merely ending, and also empty when no report action was
    // set; the card then has no report link.
    if (offersReport) {
        content.copyAgentReport = m_copyAgentReport;
    }
    return new popover::SignInCard(std::move(content), m_clock, this);
}

void ClaudeUsageView::setAgentReportAction(std::function<void()> copyAgentReport)
{
    m_copyAgentReport = std::move(copyAgentReport);
    // The card took its own copy of the action when it was built, so one already on screen would
    // keep the old one without a rebuild.
    rebuild();
}

// Tells about the account's own connection, below the figures. A needed reconnect comes before a
// plain error and hides its text; with neither there is no banner.
QWidget* ClaudeUsageView::connectionBanner()
{
    const QPalette& pal = palette();
    if (m_account.requiresReconnect()) {
        kit::CardPanel* banner = bannerFrame(QStringLiteral("reconnectCard"), this);
        auto* row = new QHBoxLayout();
        row->setSpacing(9);
        row->addWidget(bannerSymbol(QStringLiteral("arrow.triangle.2.circlepath"), banner), 0,
                       Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(textLabel(QStringLiteral("Reconnect to Claude"),
                                   kit::captionFont(QFont::DemiBold),
                                   pal.color(QPalette::WindowText), banner));
        texts->addWidget(claudeview::wrapped(textLabel(
            QStringLiteral("Your Claude sign-in ended, so the numbers above are the last we could "
                           "fetch. Run `claude` in a terminal and we'll pick it up automatically, "
                           "or hit Reconnect."),
            kit::caption2Font(), kit::secondaryText(pal), banner)));
        row->addLayout(texts, 1);
        QPushButton* reconnect =
            claudeview::button(QStringLiteral("Reconnect"), QStringLiteral("reconnect"), banner);
        reconnect->setFlat(true);
        // Disabled while the doctor runs, so a second run cannot be started from here. The button
        // is not enabled again in place: the banner built after the account's next change does
        // that.
        reconnect->setEnabled(!m_account.isRunningDoctor());
        connect(reconnect, &QPushButton::clicked, this,
                [this] { claudeview::start(m_account.runDoctor()); });
        row->addWidget(reconnect, 0, Qt::AlignTop);
        banner->contentLayout()->addLayout(row);
        // The doctor is started here, so what it found is told here too: the card stays up
        // while a new sign-in is the only help.
        auto* outcome = new popover::DoctorOutcomeLine(
            [this] { return m_account.signInWithBrowser(); }, banner);
        outcome->setObjectName(QStringLiteral("doctorOutcome"));
        outcome->setFont(kit::captionFont());
        // The banner may be rebuilt in the middle of a run or after one, so the new line is given
        // both the running state and the last outcome instead of waiting for the next change.
        outcome->setState(m_account.isRunningDoctor(), m_account.lastDoctorOutcome());
        banner->contentLayout()->addWidget(outcome);
        return kit::insetHorizontally(banner, 4, this);
    }
    const std::optional<QString> error = m_account.errorMessage();
    // While Claude Code is signed out and the helper is on, the sign-in card already explains the
    // state, so the error is held back. With the helper off that card is missing and the error
    // shows here.
    if (showsClaudeCodeReconnect() || !error) {
        return nullptr;
    }
    kit::CardPanel* banner = bannerFrame(QStringLiteral("errorBanner"), this);
    auto* row = new QHBoxLayout();
    row->setSpacing(9);
    row->addWidget(bannerSymbol(QStringLiteral("exclamationmark.triangle.fill"), banner), 0,
                   Qt::AlignTop);
    // The account's message is rendered as markdown, as on the connect card, so markup in it takes
    // effect instead of showing as plain characters.
    QLabel* message = claudeview::markdown(textLabel(*error, kit::captionFont(QFont::Medium),
                                                     pal.color(QPalette::WindowText), banner));
    message->setObjectName(QStringLiteral("errorMessage"));
    row->addWidget(message, 1);
    banner->contentLayout()->addLayout(row);
    return kit::insetHorizontally(banner, 4, this);
}

} // namespace quillmere::ui
