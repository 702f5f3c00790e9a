#include "ui/onboarding/ToolDetailCard.h"

#include "platform/NetworkReachability.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/providers/ProviderDescriptions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace quillmere::ui::onboarding {

using core::ToolID;
namespace style = onboardingStyle;

namespace {

bool signsInHere(ToolID tool)
{
    return tool == ToolID::Claude || tool == ToolID::Codex || tool == ToolID::TypeSafe ||
           tool == ToolID::CommandCode || tool == ToolID::Mistral;
}

// The tools whose set-up is a key or session pasted in their settings pane.
bool setsUpInSettings(ToolID tool)
{
    switch (tool) {
    case ToolID::GrokBot:
    case ToolID::OpenRouter:
    case ToolID::Zai:
    case ToolID::Kimi:
    case ToolID::Qwen:
    case ToolID::DeepSeek:
    case ToolID::Synthetic:
    case ToolID::Fireworks:
    case ToolID::Hyper:
    case ToolID::Venice:
    case ToolID::AnthropicAPI:
    case ToolID::OpenAIAPI:
        return true;
    default:
        return false;
    }
}

// Text between backticks reads as inline code; a command is never broken across lines.
QString hintHtml(const QString& hint)
{
    QString html = hint.toHtmlEscaped();
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    html.replace(code, QStringLiteral("<code style=\"white-space: nowrap\">\\1</code>"));
    return html;
}

} // namespace

bool ToolDetailCard::isOfflineLine(const ToolCardState& state)
{
    return statusLine(state) == platform::kOfflineText;
}

QString ToolDetailCard::statusLine(const ToolCardState& state)
{
    if (state.status == ToolSetupStatus::Ready && state.liveText) {
        return QStringLiteral("Live now: ") + *state.liveText + QStringLiteral(" in your tray");
    }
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

ToolDetailCard::Action ToolDetailCard::action(const ToolCardState& state)
{
    switch (state.status) {
    case ToolSetupStatus::FoundOff:
        return Action::TurnOn;
    case ToolSetupStatus::NotSetUp:
        if (signsInHere(state.tool)) {
            return Action::Connect;
        }
        return setsUpInSettings(state.tool) ? Action::OpenSettings : Action::None;
    case ToolSetupStatus::Ready:
        break;
    }
    return Action::None;
}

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
    switch (tool) {
    case ToolID::Claude:
        return QStringLiteral("Sign in with your Claude account, or sign into Claude Code and "
                              "Quillmere picks it up.");
    case ToolID::Codex:
        return QStringLiteral("Sign in with your ChatGPT account, or use the Codex CLI and "
                              "Quillmere picks it up.");
    case ToolID::Cursor:
        return QStringLiteral("Open the Cursor app and sign in. Quillmere picks it up "
                              "automatically.");
    case ToolID::Copilot:
        return QStringLiteral("Install the GitHub CLI, then run `gh auth login` and "
                              "`gh auth refresh -s user` in a terminal.");
    case ToolID::Gemini:
        return QStringLiteral("Only Gemini Code Assist Standard and Enterprise still report "
                              "usage: Google retired Gemini CLI for AI Pro, Ultra and free "
                              "accounts in June 2026. Sign in to the Gemini CLI, then turn it on.");
    case ToolID::Antigravity:
        return QStringLiteral("Open Antigravity or run `agy`. Quillmere picks up the live quota "
                              "automatically.");
    case ToolID::OpenCode:
        return QStringLiteral("Install OpenCode and run a session. API key, Zen and Go usage are "
                              "all read locally, no key needed.");
    case ToolID::Devin:
        return QStringLiteral("Run `devin auth login` or sign into the Devin app. Quillmere picks "
                              "it up automatically.");
    case ToolID::Grok:
        return QStringLiteral("Run `grok login` in a terminal. Quillmere reads and refreshes the "
                              "token automatically.");
    case ToolID::GrokBot:
        return QStringLiteral("Grok Bot is billed on your Cursor account: sign into Cursor on "
                              "this computer, or paste a cursor.com session in Settings.");
    case ToolID::OpenRouter:
        return QStringLiteral("Paste an API key from openrouter.ai/keys in Settings.");
    case ToolID::Zai:
        return QStringLiteral("Paste an API key from the Z.ai console in Settings. You can add "
                              "more accounts there.");
    case ToolID::Kimi:
        return QStringLiteral("Paste a Moonshot API key from platform.moonshot.ai in Settings, "
                              "or use the Kimi Code CLI.");
    case ToolID::Qwen:
        return QStringLiteral("Sign into the Alibaba Model Studio console from Settings. Coding "
                              "Plan quota is only visible to a console session.");
    case ToolID::DeepSeek:
        return QStringLiteral("Paste an API key from platform.deepseek.com in Settings.");
    case ToolID::Synthetic:
        return QStringLiteral("Paste an API key from ") +
               settings::ProviderDescriptions::kSyntheticSite + QStringLiteral(" in Settings.");
    case ToolID::Fireworks:
        return QStringLiteral("Paste a Fireworks API key in Settings. The card shows your last 30 "
                              "days of spend.");
    case ToolID::TypeSafe:
        return QStringLiteral("Sign in with your TypeSafe account.");
    case ToolID::CommandCode:
        return QStringLiteral("Sign in with your Command Code account, or sign into its CLI and "
                              "Quillmere picks it up.");
    case ToolID::Mistral:
        return QStringLiteral("Sign in with your Mistral account.");
    case ToolID::Hyper:
        return QStringLiteral("Paste an API key from hyper.charm.sh in Settings. A Hyper login "
                              "saved by Crush, or a key saved in OpenCode, is picked up "
                              "automatically.");
    case ToolID::MuseCode:
        return QStringLiteral("Run `muse login` in a terminal. If Settings asks, allow keyring "
                              "access so Quillmere can read that sign-in.");
    case ToolID::Venice:
        return QStringLiteral("Paste an API key from venice.ai/settings/api in Settings. Any key "
                              "works, an inference key included.");
    case ToolID::Nous:
        return QStringLiteral("Run `hermes portal` in a terminal to sign Hermes Agent in to Nous "
                              "Portal. Quillmere reads that sign-in.");
    case ToolID::AnthropicAPI:
        return QStringLiteral("Paste an Anthropic Admin key from "
                              "console.anthropic.com/settings/admin-keys in Settings, and the API "
                              "credits you get each month.");
    case ToolID::OpenAIAPI:
        return QStringLiteral("Paste an OpenAI Admin key from "
                              "platform.openai.com/settings/organization/admin-keys in Settings, "
                              "and the API credits you get each month.");
    }
    return {};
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
    titles->addWidget(style::label(statusLine(state), style::font(11),
                                   state.status != ToolSetupStatus::Ready
                                       ? style::white(style::kSecondary)
                                   : isOfflineLine(state) ? style::orange()
                                                          : style::green(),
                                   this));
    top->addLayout(titles, 1);
    const QString title = actionTitle(state);
    if (!title.isEmpty()) {
        const bool connecting = action(state) == Action::Connect && state.isConnecting;
        m_button = style::button(connecting ? QStringLiteral("Opening browser…") : title,
                                 style::ButtonKind::Bordered, this);
        m_button->setFont(style::font(11, QFont::Medium));
        m_button->setEnabled(!connecting);
        top->addWidget(m_button, 0, Qt::AlignVCenter);
        const ToolID tool = state.tool;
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
    hintLabel->setTextFormat(Qt::RichText);
    hintLabel->setText(hintHtml(hint(state)));
    hintLabel->setWordWrap(true);
    hintLabel->setFont(style::font(11));
    const QColor color = state.connectFailed ? style::orange() : style::white(style::kSecondary);
    hintLabel->setStyleSheet(style::colorSheet(color));
    column->addWidget(hintLabel);
}

} // namespace quillmere::ui::onboarding
