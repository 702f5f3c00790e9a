/*
 * Turns one ToolCardState into a card: static functions derive the status line, the hint, the
 * action and its button title from the state, and the constructor lays the results out once. The
 * card has no way to take a new state; whoever shows it builds another card when something
 * changes. A click changes nothing here: it derives the action again from the stored state and
 * emits the matching signal, and the owner does the work. Because the text functions are static
 * and depend on the state they are given, ToolsStep also uses statusLine() to tell whether a
 * redraw is due.
 */
#include "ui/onboarding/ToolDetailCard.h"

#include "core/ToolDescriptor.h"
#include "platform/NetworkReachability.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/SettingsIcons.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace quillmere::ui::onboarding {

using core::ToolID;
namespace style = onboardingStyle;

namespace {

constexpr int kConnectSpinnerSide = 10;
constexpr int kConnectSpinnerTextGap = 6;

// Text between backticks reads as inline code; a command is never broken across lines.
QString hintHtml(const QString& hint)
{
    // Escaping comes first, so a "<" or "&" in the hint shows as written and the only tags are
    // those added below. It leaves backticks alone, so the pattern still finds them.
    QString html = hint.toHtmlEscaped();
    // Needs at least one character between two backticks; a lone backtick stays as written.
    // Static, so the pattern is compiled once.
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    html.replace(code, QStringLiteral("<code style=\"white-space: nowrap\">\\1</code>"));
    return html;
}

} // namespace

bool ToolDetailCard::isOfflineLine(const ToolCardState& state)
{
    // Compares the finished sentence and not state.offline, so the answer follows the precedence
    // in statusLine(): an offline tool that still has a live reading shows that reading and is no
    // offline line.
    return statusLine(state) == platform::kOfflineText;
}

QString ToolDetailCard::statusLine(const ToolCardState& state)
{
    // The order is the precedence: a live reading of a Ready tool, then a sign-in just done, then
    // the plain status. Live text of a tool that is not Ready is passed over, since the owner
    // fills it in whatever the status.
    if (state.status == ToolSetupStatus::Ready && state.liveText) {
        return QStringLiteral("Live now: ") + *state.liveText + QStringLiteral(" in your tray");
    }
    // Tested before the status, so "Connected" shows for FoundOff as well as for Ready.
    if (state.justConnected) {
        return QStringLiteral("Connected");
    }
    switch (state.status) {
    case ToolSetupStatus::FoundOff:
        return QStringLiteral("Found on this computer, turned off");
    case ToolSetupStatus::NotSetUp:
        return QStringLiteral("Not connected");
    case ToolSetupStatus::Ready:
        break;
    }
    // Ready, but its first reading cannot come in yet: the sentence every surface uses.
    if (state.offline) {
        return platform::kOfflineText;
    }
    return QStringLiteral("Ready to track");
}

QString ToolDetailCard::hint(const ToolCardState& state)
{
    // A failed sign-in outranks the status, so the reason for the missing connection is what the
    // user reads. The constructor draws the hint in orange on the same flag.
    if (state.connectFailed) {
        return QStringLiteral("Sign-in did not finish. Try again, or connect it later from "
                              "Settings.");
    }
    switch (state.status) {
    case ToolSetupStatus::FoundOff:
        if (state.tool == ToolID::GrokBot) {
            return QStringLiteral("Grok Bot is billed on your Cursor account, and Cursor is "
                                  "signed in here. Turn it on if you use Grok Bot.");
        }
        return QStringLiteral("Found on this computer. It starts off; turn it on if you want it "
                              "tracked.");
    case ToolSetupStatus::NotSetUp:
        return toolSetupHint(state.tool);
    case ToolSetupStatus::Ready:
        break;
    }
    // Reached with Ready only; the other two statuses have returned above.
    if (state.justConnected) {
        return QStringLiteral("Signed in. Quillmere tracks it from now on.");
    }
    if (state.tool == ToolID::GrokBot) {
        return QStringLiteral("Grok Bot is billed on your Cursor account, so Quillmere reads it "
                              "through Cursor's sign-in. Nothing to set up.");
    }
    return QStringLiteral("Found on this computer. Quillmere tracks it automatically, nothing to "
                          "set up.");
}

// Depends on the status and, for a tool not set up, on its descriptor. The connecting and failed
// flags play no part, so the button survives a failed sign-in and offers the next try.
ToolDetailCard::Action ToolDetailCard::action(const ToolCardState& state)
{
    switch (state.status) {
    case ToolSetupStatus::FoundOff:
        return Action::TurnOn;
    case ToolSetupStatus::NotSetUp:
        switch (core::toolDescriptor(state.tool).setup) {
        case core::ToolSetup::SignIn:
            return Action::Connect;
        case core::ToolSetup::Settings:
            return Action::OpenSettings;
        case core::ToolSetup::None:
            // Nothing the card could start: such a tool shows its hint and no button.
            break;
        }
        return Action::None;
    case ToolSetupStatus::Ready:
        break;
    }
    return Action::None;
}

// The empty string for Action::None is what tells the constructor to build no button, so a new
// action needs a title here to become visible.
QString ToolDetailCard::actionTitle(const ToolCardState& state)
{
    switch (action(state)) {
    case Action::TurnOn:
        return QStringLiteral("Turn On");
    case Action::OpenSettings:
        return QStringLiteral("Open in Settings");
    case Action::Connect:
        if (state.tool == ToolID::Claude) {
            return QStringLiteral("Sign in with Claude");
        }
        if (state.tool == ToolID::Codex) {
            return QStringLiteral("Sign in with ChatGPT");
        }
        return QStringLiteral("Sign in");
    case Action::None:
        break;
    }
    return {};
}

QString ToolDetailCard::toolSetupHint(ToolID tool)
{
    // The descriptor's text is decoded as UTF-8, so characters outside ASCII keep their form.
    return QString::fromUtf8(core::toolDescriptor(tool).toolSetupHint);
}

ToolDetailCard::ToolDetailCard(const ToolCardState& state, QWidget* parent)
    : OnboardingSurface(style::white(0.05), style::white(0.08), 10, parent)
    , m_state(state)
{
    setMinimumHeight(72);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    top->addWidget(new settings::ProviderSidebarIcon(state.tool, 28, this));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    titles->addWidget(style::label(core::displayName(state.tool), style::font(13, QFont::DemiBold),
                                   style::white(0.92), this));
    // Grey until the tool is Ready, then orange for the offline sentence and green for the rest.
    // The offline test can only succeed for Ready, as statusLine() gives that sentence for no
    // other status.
    m_statusLabel =
        style::label(statusLine(state), style::font(11),
                     state.status != ToolSetupStatus::Ready ? style::white(style::kSecondary)
                     : isOfflineLine(state)                 ? style::orange()
                                                            : style::green(),
                     this);
    // The first two conditions repeat those of the live line in statusLine(): the note speaks of
    // the figure, so it appears only where the figure does.
    if (state.status == ToolSetupStatus::Ready && state.liveText && state.liveNote) {
        m_statusLabel->setToolTip(*state.liveNote); // no room on the line for the sentence
    }
    titles->addWidget(m_statusLabel);
    top->addLayout(titles, 1);
    const QString title = actionTitle(state);
    if (!title.isEmpty()) {
        // isConnecting counts only while signing in is still the action. Once the tool's status
        // has moved on, a flag that is still set no longer affects the card.
        const bool connecting = action(state) == Action::Connect && state.isConnecting;
        m_button = style::button(connecting ? QStringLiteral("Opening browser…") : title,
                                 style::ButtonKind::Bordered, this);
        m_button->setFont(style::font(11, QFont::Medium));
        // Disabled while the browser is open, so a second click on this card cannot start a second
        // sign-in.
        m_button->setEnabled(!connecting);
        if (connecting) {
            kit::showSpinnerIcon(*m_button, kConnectSpinnerSide, {}, false, kConnectSpinnerTextGap);
        } else if (action(state) == Action::Connect) {
            // The sign-in leaves for the browser. In the text colour the button's sheet gives
            // it, whatever the window's look: its palette is the window's, light or dark.
            m_button->setIcon(
                QIcon(system::symbolPixmap(QStringLiteral("arrow.up.right.square"), 12,
                                           style::white(0.92), m_button->devicePixelRatioF())));
        }
        top->addWidget(m_button, 0, Qt::AlignVCenter);
        const ToolID tool = state.tool;
        // Reads the card's own copy of the state, so the signal matches the title on the button
        // even if the tool's real status has changed since the card was built.
        connect(m_button, &QPushButton::clicked, this, [this, tool] {
            switch (action(m_state)) {
            case Action::TurnOn:
                Q_EMIT turnOnRequested(tool);
                break;
            case Action::Connect:
                Q_EMIT connectRequested(tool);
                break;
            case Action::OpenSettings:
                Q_EMIT openSettingsRequested(tool);
                break;
            case Action::None:
                break;
            }
        });
    }
    column->addLayout(top);
    auto* hintLabel = new QLabel(this);
    // Set outright because Qt's automatic detection could take a hint without tags for plain text
    // and show its escaped characters, such as "&amp;", literally.
    hintLabel->setTextFormat(Qt::RichText);
    hintLabel->setText(hintHtml(hint(state)));
    hintLabel->setWordWrap(true);
    hintLabel->setFont(style::font(11));
    const QColor color = state.connectFailed ? style::orange() : style::white(style::kSecondary);
    hintLabel->setStyleSheet(style::colorSheet(color));
    column->addWidget(hintLabel);
}

} // namespace quillmere::ui::onboarding
