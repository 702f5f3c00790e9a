#include "ui/settings/providers/ProviderDescriptions.h"

#include <QStringList>

namespace quillmere::ui::settings::ProviderDescriptions {

namespace {

using core::ToolID;

// Joins the pieces of a text with single spaces, except before a piece that opens with a
// punctuation mark.
QString joinedPieces(const QStringList& pieces)
{
    QString text;
    for (const QString& piece : pieces) {
        if (!text.isEmpty() && !piece.front().isPunct()) {
            text.append(QLatin1Char(' '));
        }
        text.append(piece);
    }
    return text;
}

QString descriptionPieces(std::initializer_list<const char*> pieces)
{
    QStringList list;
    for (const char* piece : pieces) {
        list.append(QString::fromUtf8(piece));
    }
    return joinedPieces(list);
}

} // namespace

QString description(ToolID tool)
{
    switch (tool) {
    case ToolID::Devin:
        return descriptionPieces(
            {"Tracks your Devin weekly/daily quota and extra-usage balance using the "
             "login the Devin CLI or app already stored. No key needed."});
    case ToolID::Grok:
        return descriptionPieces(
            {"Tracks your Grok weekly pool and pay-as-you-go cap using the login the "
             "Grok CLI stored in ~/.grok/auth.json. No key needed."});
    case ToolID::GrokBot:
        return descriptionPieces(
            {"Tracks the weekly Grok Bot pool your plan includes. Grok Bot is metered on your "
             "Cursor account, not on",
             "x.ai",
             ", and that stays true when it comes with SuperGrok Heavy, so Quillmere reads "
             "it from the Cursor session already on this computer. Nothing to set up if "
             "you use Cursor here."});
    case ToolID::OpenRouter:
        return descriptionPieces(
            {"Tracks your OpenRouter credits, balance and spend. Paste an API key from",
             "openrouter.ai/keys",
             "below (or set OPENROUTER_API_KEY). Add one key per coding agent to see "
             "which agent is spending what, with a combined total on top."});
    case ToolID::Zai:
        return descriptionPieces(
            {"Tracks your Z.ai GLM Coding Plan session/weekly limits and web-search quota. Paste "
             "an API key from the Z.ai console below (or set ZAI_API_KEY). Add more than one "
             "account if you run separate plans; the tray follows the one closest to its "
             "limit."});
    case ToolID::Kimi:
        return descriptionPieces(
            {"Tracks your Kimi usage. If you use the Kimi Code CLI (or paste a Kimi Code key "
             "starting with \"sk-kimi-\"), it shows your subscription's 5-hour and weekly quota. "
             "A Moonshot Open Platform key (\"sk-…\" from",
             "platform.moonshot.ai",
             ") shows your pay-as-you-go dollar balance instead. With "
             "neither, it falls back to local Kimi Code token counts."});
    case ToolID::Qwen:
        return descriptionPieces(
            {"Tracks your Qwen Coding Plan 5-hour, weekly and monthly call quota from Alibaba "
             "Model Studio. Alibaba only exposes this quota to a signed-in console session, so "
             "connect yours below. API keys, including Coding Plan sk-sp- keys, cannot read it."});
    case ToolID::DeepSeek:
        return descriptionPieces(
            {"Tracks your DeepSeek credit balance. Paste an API key from",
             "platform.deepseek.com/api_keys",
             "below (or set DEEPSEEK_API_KEY). DeepSeek publishes no quota window, "
             "so this is a balance rather than a percentage."});
    case ToolID::Synthetic:
        return joinedPieces(
            {QStringLiteral("Tracks your"), kSyntheticSite,
             QStringLiteral("five-hour request allowance, weekly credits and hourly "
                            "searches. Paste an API key from"),
             kSyntheticSite,
             QStringLiteral("below (or set SYNTHETIC_API_KEY). Add more than one "
                            "account if you run separate subscriptions.")});
    case ToolID::Fireworks:
        return descriptionPieces(
            {"Tracks what you spend on the Fireworks API. Paste a key from", "app.fireworks.ai",
             "below (or set FIREWORKS_API_KEY). Fireworks publishes no credit balance and no "
             "quota window, so this is your last 30 days of spend rather than a percentage. The "
             "account is detected from your key; fill it in only if the key can reach more than "
             "one."});
    case ToolID::TypeSafe:
        return descriptionPieces(
            {"Tracks Jev and System One requests, tokens and estimated spend from your TypeSafe "
             "usage dashboard. TypeSafe API keys cannot read account usage, so Quillmere opens "
             "the official sign-in page in a private one-time window. It does not read cookies "
             "from another browser. Every API key on the account is included automatically."});
    case ToolID::CommandCode:
        return descriptionPieces(
            {"Tracks your Command Code 5-hour and weekly limits, monthly credits and extra "
             "credits, the same numbers `/usage` shows in the CLI. If you have run `cmd login` on "
             "this computer there is nothing to set up. Otherwise sign in below, or paste an API "
             "key."});
    case ToolID::Mistral:
        return descriptionPieces(
            {"Tracks how much of your monthly Mistral Vibe allowance (Le Chat Pro or Vibe Pro) "
             "you have used, and when it resets. Mistral only shows plan usage to a signed-in "
             "console session, and API keys cannot read it, so Quillmere opens the official "
             "sign-in page in a private one-time window. It does not read cookies from another "
             "browser."});
    case ToolID::Hyper:
        return descriptionPieces(
            {"Tracks your Charm Hyper Hypercredit balance (one Hypercredit is 5 cents). Paste an "
             "API key from",
             "hyper.charm.sh",
             "below, or set HYPER_API_KEY. A Hyper login saved by Crush, or a key saved in "
             "OpenCode, is picked up automatically. Hyper shares only the balance with an API "
             "key, so its 5-hour and weekly windows are not shown."});
    case ToolID::MuseCode:
        return descriptionPieces(
            {"Tracks your Muse Code 5-hour and weekly limits: the plan quota behind Muse Wonder "
             "and Muse Wonder Full on the Everyday, High, Power and Maximum Usage subscriptions. "
             "It uses the sign-in the `muse` CLI saved on this computer, read-only. "
             "Pay-as-you-go Model API keys have no quota to show."});
    case ToolID::Venice:
        return descriptionPieces(
            {"Tracks your Venice credit: pay-as-you-go USD, today's DIEM allowance (it refreshes "
             "at 00:00 UTC) and credits bundled with a Venice subscription, each worth one "
             "dollar. Paste an API key from",
             "venice.ai/settings/api",
             "below (or set VENICE_API_KEY). Any key works, an inference key included. Venice "
             "bills credit rather than a plan limit, so this is a balance rather than a "
             "percentage."});
    case ToolID::Nous:
        return descriptionPieces(
            {"Tracks your Nous Portal subscription: how much of this month's credits Hermes Agent "
             "and anything else on the account has used, when they renew, your top-up and total "
             "credits, and the tokens Hermes sent through Nous this month. It reads the sign-in "
             "Hermes saved with `hermes portal`, read-only, and never renews it (that would sign "
             "Hermes out). Hermes renews it whenever it runs, so if Hermes has been idle for a "
             "while the card shows its last reading until Hermes runs again."});
    case ToolID::AnthropicAPI:
        return descriptionPieces(
            {"Tracks what your Anthropic API organization spent this month and, if you enter the "
             "API credits you get each month, how much of them is left and when they renew. "
             "Anthropic shares spend only with an Admin key: an organization admin creates one "
             "at",
             "console.anthropic.com/settings/admin-keys",
             ". Paste it below (or set ANTHROPIC_ADMIN_KEY). No API reports a credit balance, so "
             "what is left is your credit amount minus this month's spend. Anthropic updates "
             "spend within about 4 hours, sometimes up to 24."});
    case ToolID::OpenAIAPI:
        return descriptionPieces(
            {"Tracks what your OpenAI API organization spent this month and, if you enter the API "
             "credits you get each month, how much of them is left and when they renew. OpenAI "
             "shares spend only with an Admin key: an organization owner creates one at",
             "platform.openai.com/settings/organization/admin-keys",
             ". Paste it below (or set OPENAI_ADMIN_KEY). No API reports a credit balance, so "
             "what is left is your credit amount minus this month's spend. OpenAI counts spend "
             "by UTC day."});
    default:
        return {};
    }
}

std::optional<QString> signInCommand(ToolID tool)
{
    switch (tool) {
    case ToolID::Devin:
        return QStringLiteral("devin auth login");
    case ToolID::Grok:
        return QStringLiteral("grok login");
    case ToolID::MuseCode:
        return QStringLiteral("muse login");
    case ToolID::Nous:
        return QStringLiteral("hermes portal");
    default:
        return std::nullopt;
    }
}

} // namespace quillmere::ui::settings::ProviderDescriptions
