/*
 * Maps plan identifiers to display names and reads a plan identifier or rate-limit tier out of a
 * JSON profile reply. The name functions normalise the text, look it up in a fixed table and fall
 * back to title-casing; planDisplayName picks the table by tool. The reply functions share one
 * parser and answer nullopt when the body is no JSON object or the wanted field is unusable. No
 * state is shared apart from constant tables and a constant pattern.
 */
#include "core/PlanNames.h"

#include "base/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace quillmere::core {

namespace {

// Longest tier claudeRateLimitTier accepts, counted in UTF-16 units: 64 passes, 65 gives nullopt.
constexpr qsizetype kMaxTierLength = 64;

// Words split at "_" and blanks, each with its first character upper-cased.
QString titleCased(const QString& text)
{
    QString spaced = text;
    spaced.replace(u'_', u' ');
    // Skipping empty parts keeps word[0] below valid and folds repeated separators into one blank.
    QStringList words = spaced.split(u' ', Qt::SkipEmptyParts);
    for (QString& word : words) {
        word[0] = word[0].toUpper();
    }
    return words.join(u' ');
}

// The bytes are wrapped without a copy, so `body` must stay valid for the length of the call. A
// top-level array is refused like a syntax error.
std::optional<QJsonObject> parseBody(QByteArrayView body)
{
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(body.data(), body.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// Looks at the end of the tier only, so any text may stand in front: "default_claude_max_20x"
// gives "max_20x". A missing tier or another ending gives plain "max". The comparison is
// case-sensitive; the caller passes the tier lower-cased.
QString maxPlan(const std::optional<QString>& tier)
{
    if (tier && tier->endsWith(QStringLiteral("max_20x"))) {
        return QStringLiteral("max_20x");
    }
    if (tier && tier->endsWith(QStringLiteral("max_5x"))) {
        return QStringLiteral("max_5x");
    }
    return QStringLiteral("max");
}

} // namespace

QString claudePlanDisplayName(const QString& plan)
{
    QString n = plan.trimmed().toLower();
    // Only hyphens become underscores here; blanks stay, which is why the table also lists "max
    // 5x" and "max 20x".
    n.replace(u'-', u'_');
    static const QList<std::pair<QStringList, QString>> names{
        {{QStringLiteral("max"), QStringLiteral("max_5x"), QStringLiteral("max 5x")},
         QStringLiteral("Max")},
        {{QStringLiteral("max_20x"), QStringLiteral("max 20x"), QStringLiteral("ultra")},
         QStringLiteral("Ultra")},
        {{QStringLiteral("pro")}, QStringLiteral("Pro")},
        {{QStringLiteral("team"), QStringLiteral("teams")}, QStringLiteral("Team")},
        {{QStringLiteral("enterprise")}, QStringLiteral("Enterprise")},
        {{QStringLiteral("api")}, QStringLiteral("API")},
        {{QString(), QStringLiteral("unknown")}, QStringLiteral("Unknown")},
    };
    for (const auto& [identifiers, name] : names) {
        if (identifiers.contains(n)) {
            return name;
        }
    }
    // `n` is already lower-cased, so an unlisted plan loses its own capitals: "NEW-Plan" becomes
    // "New Plan".
    return titleCased(n);
}

QString codexPlanDisplayName(const QString& plan)
{
    const QString trimmed = plan.trimmed();
    QString n = trimmed.toLower();
    // Hyphens and blanks both become underscores, so "Pro Lite", "pro-lite" and "pro_lite" meet in
    // one table entry. `trimmed` is left alone for the fallback.
    n.replace(u'-', u'_').replace(u' ', u'_');
    static const QList<std::pair<QStringList, QString>> names{
        {{QStringLiteral("plus")}, QStringLiteral("Plus")},
        {{QStringLiteral("prolite"), QStringLiteral("pro_lite")}, QStringLiteral("Pro $100")},
        {{QStringLiteral("pro")}, QStringLiteral("Pro")},
        {{QStringLiteral("team"), QStringLiteral("teams")}, QStringLiteral("Team")},
        {{QStringLiteral("enterprise"), QStringLiteral("enterprise_plus")},
         QStringLiteral("Enterprise")},
        {{QStringLiteral("free")}, QStringLiteral("Free")},
        {{QString(), QStringLiteral("unknown")}, QStringLiteral("Unknown")},
    };
    for (const auto& [identifiers, name] : names) {
        if (identifiers.contains(n)) {
            return name;
        }
    }
    // Unknown Codex plans keep the case they were given.
    return titleCased(trimmed);
}

std::optional<QString> planDisplayName(const QString& tool, const QString& plan)
{
    const QString trimmed = plan.trimmed();
    // Tested before the tool is looked at, so an "unknown" plan gives no name for any tool,
    // whereas the two tables would answer "Unknown".
    if (trimmed.isEmpty() || trimmed.compare(QStringLiteral("unknown"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    // The part before the first colon, or the whole text without one. The comparisons below are
    // case-sensitive.
    const QString key = tool.section(u':', 0, 0);
    if (key == QStringLiteral("claude")) {
        return claudePlanDisplayName(trimmed);
    }
    if (key == QStringLiteral("codex")) {
        return codexPlanDisplayName(trimmed);
    }
    return trimmed;
}

std::optional<QString> planBadgeText(const std::optional<QString>& name)
{
    return name && !name->isEmpty() ? name : std::nullopt;
}

// Tries the sources in a fixed order and returns the first that fits: the service's own display
// name, the organisation type, then the account flags. The result may be an identifier such as
// "max_20x", ready for claudePlanDisplayName, or the display name as sent.
std::optional<QString> claudeOrganizationPlanLabel(QByteArrayView body)
{
    const std::optional<QJsonObject> root = parseBody(body);
    if (!root) {
        return std::nullopt;
    }
    // A missing or wrongly typed member turns into an empty object, so the lookups below find
    // nothing and fall through to the next source.
    const QJsonObject organization = root->value(QStringLiteral("organization")).toObject();
    const QJsonObject account = root->value(QStringLiteral("account")).toObject();
    const QJsonValue tierValue = organization.value(QStringLiteral("rate_limit_tier"));
    const std::optional<QString> tier =
        tierValue.isString() ? std::optional(tierValue.toString().toLower()) : std::nullopt;

    // A letter or digit first; a longer name then has up to 38 middle characters and ends in a
    // letter, digit or "+", so the pattern spans up to 1 + 38 + 1 = 40. "Max 20x" fits; "Max
    // (beta)" does not, and the organisation type is tried instead.
    static const QRegularExpression shortName(
        QStringLiteral("^[\\p{L}\\p{N}](?:[\\p{L}\\p{N} .+-]{0,38}[\\p{L}\\p{N}+])?$"));
    const QJsonValue displayName = organization.value(QStringLiteral("plan_display_name"));
    if (displayName.isString() && shortName.match(displayName.toString()).hasMatch()) {
        return displayName.toString();
    }
    // A type not listed here is no failure: control goes on to the account flags.
    const QJsonValue type = organization.value(QStringLiteral("organization_type"));
    if (type.isString()) {
        const QString lowered = type.toString().toLower();
        if (lowered == QStringLiteral("claude_max")) {
            return maxPlan(tier);
        }
        if (lowered == QStringLiteral("claude_pro")) {
            return QStringLiteral("pro");
        }
        if (lowered == QStringLiteral("claude_team")) {
            return QStringLiteral("team");
        }
        if (lowered == QStringLiteral("claude_enterprise")) {
            return QStringLiteral("enterprise");
        }
    }
    // Only a Boolean true counts, not 1 or "true". Max is asked before Pro, so an account with
    // both flags is reported as Max.
    if (account.value(QStringLiteral("has_claude_max")) == QJsonValue(true)) {
        return maxPlan(tier);
    }
    const QJsonValue hasPro = account.value(QStringLiteral("has_claude_pro"));
    if (hasPro.isBool() && hasPro.toBool()) {
        return QStringLiteral("pro");
    }
    return std::nullopt;
}

std::optional<QString> claudeRateLimitTier(QByteArrayView body)
{
    const std::optional<QJsonObject> root = parseBody(body);
    if (!root) {
        return std::nullopt;
    }
    const QJsonValue tier = root->value(QStringLiteral("organization"))
                                .toObject()
                                .value(QStringLiteral("rate_limit_tier"));
    // The length is checked here only; claudeOrganizationPlanLabel reads the same field without
    // this limit, as it uses no more than the ending.
    if (!tier.isString() || tier.toString().isEmpty() || tier.toString().size() > kMaxTierLength) {
        return std::nullopt;
    }
    return tier.toString().toLower();
}

bool claudeMenuBarDecimalsEnabled(const base::Preferences& preferences)
{
    return preferences.boolValue(QStringLiteral("QM.claude.menuBarDecimals")).value_or(false);
}

} // namespace quillmere::core
