/*
 * Turns Command Code reply bodies into plain structs and works out plan and credit figures from
 * them. Each body parser starts with topObject, which gives nothing for unreadable JSON and
 * otherwise strips an optional "data" wrapper; fields then pass through the lenient string,
 * number, date, amount and flag readers. A missing field therefore ends up as an absent optional,
 * a zero or a default rather than failing the whole reply. monthlyUsage joins the parsed credits,
 * subscription and cost with the plan table, and both URL builders go through providerUrl. Nothing
 * here keeps state between calls.
 */
#include "providers/commandcode/CommandCodePayloads.h"

#include "base/Json.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere::providers::commandcode {

namespace {

using Payloads = CommandCodePayloads;

struct PlanRow {
    const char* prefix;
    const char* label;
    double monthlyCredits;
};

// Prefixes may overlap and the rows need no special order, because planInfo keeps the longest
// match: "individual-goat" also starts with "individual-go", yet gets 70 credits and not 10. Write
// new prefixes in lower case with hyphens, the form planInfo gives an ID before comparing.
constexpr std::array<PlanRow, 8> kPlans{{
    {"individual-go", "Go", 10.0},
    {"individual-goat", "GOAT", 70.0},
    {"individual-pro", "Pro", 30.0},
    {"individual-pro-v1", "Pro", 80.0},
    {"individual-provider", "Provider", 15.0},
    {"individual-max", "Max", 150.0},
    {"individual-ultra", "Ultra", 300.0},
    {"teams-pro", "Teams Pro", 40.0},
}};

std::optional<QJsonObject> topObject(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    return json ? std::optional<QJsonObject>(Payloads::unwrapData(*json)) : std::nullopt;
}

// Missing, unreadable and negative amounts all become 0, so a caller can't tell an absent field
// from a real zero.
double amount(const QJsonObject& object, const char* key)
{
    return std::max(0.0, Payloads::number(object.value(QLatin1StringView(key))).value_or(0.0));
}

// Accepts true, false, 1 and 0. Other values, such as the string "true" or the number 2, give
// nullopt and leave the default to the caller: false for "exceeded", true for "limited".
std::optional<bool> flag(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble() && (value.toDouble() == 1.0 || value.toDouble() == 0.0)) {
        return value.toDouble() == 1.0;
    }
    return std::nullopt;
}

} // namespace

// Strips one level only. An object whose "data" is missing or not an object comes back unchanged,
// so wrapped and bare replies read alike.
QJsonObject Payloads::unwrapData(const QJsonObject& object)
{
    const QJsonValue data = object.value(QLatin1StringView("data"));
    return data.isObject() ? data.toObject() : object;
}

std::optional<QString> Payloads::string(const QJsonValue& value)
{
    if (value.isString()) {
        // Blank text counts as absent, which lets fallback chains move on to their next field.
        const QString trimmed = value.toString().trimmed();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    }
    if (value.isDouble()) {
        return base::json::numberText(value.toDouble());
    }
    return std::nullopt;
}

std::optional<double> Payloads::number(const QJsonValue& value)
{
    if (value.isString()) {
        QString text = value.toString();
        // Dollar signs go first, so "$12.50" reaches replyNumber as "12.50".
        text.remove(QLatin1Char('$'));
        return replyNumber(QJsonValue(text));
    }
    return replyNumber(value);
}

std::optional<base::Instant> Payloads::date(const QJsonValue& value)
{
    // Numbers are tried before ISO text, so a string that reads as a positive number is taken as
    // an epoch time. Values above 1e12 count as milliseconds: 1700000000000 becomes 1700000000
    // seconds. A JSON number of zero or less gives no date.
    if (const std::optional<double> seconds = number(value); seconds && *seconds > 0.0) {
        return base::Instant::fromSecondsSince1970(*seconds > 1e12 ? *seconds / 1000.0 : *seconds);
    }
    if (value.isString() && !value.toString().isEmpty()) {
        return base::Instant::fromIso8601(value.toString());
    }
    return std::nullopt;
}

std::optional<Payloads::Whoami> Payloads::Whoami::parse(const QByteArray& body)
{
    const std::optional<QJsonObject> object = topObject(body);
    if (!object) {
        return std::nullopt;
    }
    Whoami whoami;
    const QJsonValue org = object->value(QLatin1StringView("org"));
    if (org.isObject()) {
        whoami.orgID = string(org.toObject().value(QLatin1StringView("id")));
        whoami.orgLogin = string(org.toObject().value(QLatin1StringView("login")));
    }
    const QJsonObject user = object->value(QLatin1StringView("user")).toObject();
    whoami.userName = string(user.value(QLatin1StringView("userName")));
    if (!whoami.userName) {
        whoami.userName = string(user.value(QLatin1StringView("name")));
    }
    const std::optional<QJsonArray> entries =
        base::json::objectArray(object->value(QLatin1StringView("orgLimits")));
    // No usable limits list is not an error; the account is returned with the names and IDs read
    // so far.
    if (!entries) {
        return whoami;
    }
    for (const QJsonValue& value : *entries) {
        const QJsonObject entry = value.toObject();
        const std::optional<double> limit = number(entry.value(QLatin1StringView("limit")));
        // Without a readable limit there is nothing to measure spending against, so the entry is
        // dropped. A limit of zero or less is kept, and buildMeters handles it.
        if (!limit) {
            continue;
        }
        OrgLimit orgLimit;
        orgLimit.limit = *limit;
        // The label falls back from modelLabel to model to the word "Model". Any other scope, a
        // missing one included, is labelled org-wide.
        if (string(entry.value(QLatin1StringView("scope"))) == QStringLiteral("model")) {
            orgLimit.label = string(entry.value(QLatin1StringView("modelLabel")))
                                 .value_or(string(entry.value(QLatin1StringView("model")))
                                               .value_or(QStringLiteral("Model")));
        } else {
            orgLimit.label = QStringLiteral("Org-wide");
        }
        orgLimit.spent = amount(entry, "spent");
        orgLimit.exceeded = flag(entry.value(QLatin1StringView("exceeded"))).value_or(false);
        orgLimit.resetInterval = string(entry.value(QLatin1StringView("resetInterval")));
        orgLimit.resetAt = date(entry.value(QLatin1StringView("resetAt")));
        whoami.orgLimits.append(orgLimit);
    }
    return whoami;
}

// A window needs a cap, while a missing "used" reads as 0. toObject() gives an empty object for
// other JSON types, so looking up the cap before the type check simply finds nothing.
std::optional<Payloads::Window> Payloads::Window::parse(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const std::optional<double> cap = number(object.value(QLatin1StringView("cap")));
    if (!value.isObject() || !cap) {
        return std::nullopt;
    }
    return Window{amount(object, "used"), *cap, date(object.value(QLatin1StringView("resetAt")))};
}

std::optional<Payloads::Credits> Payloads::Credits::parse(const QByteArray& body)
{
    const std::optional<QJsonObject> object = topObject(body);
    if (!object) {
        return std::nullopt;
    }
    Credits credits;
    const QJsonValue creditsValue = object->value(QLatin1StringView("credits"));
    if (creditsValue.isObject()) {
        const QJsonObject inner = creditsValue.toObject();
        // Tells an account whose balances are zero from a reply without a credits object, where
        // the amounts stay zero too.
        credits.hasCredits = true;
        credits.planID = string(inner.value(QLatin1StringView("planId")));
        credits.monthlyRemaining = amount(inner, "monthlyCredits");
        credits.purchasedRemaining = amount(inner, "purchasedCredits");
        credits.freeRemaining = amount(inner, "freeCredits");
    }
    QJsonValue windows = object->value(QLatin1StringView("windowLimits"));
    // The top-level windowLimits wins; the one nested in the credits object is used only when that
    // is not an object.
    if (!windows.isObject()) {
        windows = creditsValue.toObject().value(QLatin1StringView("windowLimits"));
    }
    if (windows.isObject()) {
        const QJsonObject limits = windows.toObject();
        // Limits that are present count as enforced unless "limited" says otherwise. The windows
        // are parsed either way, and buildMeters checks the flag.
        credits.windowsEnforced = flag(limits.value(QLatin1StringView("limited"))).value_or(true);
        credits.fiveHour = Window::parse(limits.value(QLatin1StringView("fiveHour")));
        credits.weekly = Window::parse(limits.value(QLatin1StringView("weekly")));
    }
    return credits;
}

std::optional<Payloads::Subscription> Payloads::Subscription::parse(const QByteArray& body)
{
    const std::optional<QJsonObject> object = topObject(body);
    if (!object) {
        return std::nullopt;
    }
    Subscription subscription;
    // A readable reply with neither key gives an empty Subscription; nullopt is kept for a body
    // that could not be parsed.
    if (object->contains(QLatin1StringView("planId")) ||
        object->contains(QLatin1StringView("status"))) {
        subscription.planID = string(object->value(QLatin1StringView("planId")));
        subscription.status = string(object->value(QLatin1StringView("status")));
        subscription.periodStartRaw =
            string(object->value(QLatin1StringView("currentPeriodStart")));
        subscription.periodEnd = date(object->value(QLatin1StringView("currentPeriodEnd")));
    }
    return subscription;
}

std::optional<double> Payloads::parseTotalCost(const QByteArray& body)
{
    const std::optional<QJsonObject> object = topObject(body);
    if (!object) {
        return std::nullopt;
    }
    const std::optional<double> cost = number(object->value(QLatin1StringView("totalCost")));
    return cost ? std::optional<double>(std::max(0.0, *cost)) : std::nullopt;
}

std::optional<Payloads::PlanInfo> Payloads::planInfo(const std::optional<QString>& planID)
{
    if (!planID || planID->isEmpty()) {
        return std::nullopt;
    }
    // "INDIVIDUAL_PRO_V1" becomes "individual-pro-v1", which matches both Pro rows; the longer
    // prefix wins and gives 80 credits instead of 30.
    const QString normalised = planID->toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    const PlanRow* best = nullptr;
    for (const PlanRow& row : kPlans) {
        const QLatin1StringView prefix(row.prefix);
        if (normalised.startsWith(prefix) &&
            (best == nullptr || prefix.size() > QLatin1StringView(best->prefix).size())) {
            best = &row;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return PlanInfo{QLatin1StringView(best->label), best->monthlyCredits};
}

std::optional<Payloads::MonthlyUsage>
Payloads::monthlyUsage(const Credits& credits, const std::optional<Subscription>& subscription,
                       std::optional<double> totalCost)
{
    const double remaining =
        credits.monthlyRemaining + credits.purchasedRemaining + credits.freeRemaining;
    const double spent = totalCost && *totalCost >= 0.0 ? *totalCost : 0.0;
    if (spent <= 0.0 && remaining <= 0.0) {
        return std::nullopt;
    }
    // Without a known active plan the total is what was spent plus what is left: 8 spent and 12
    // left make 20, so 40 percent is used.
    double total = spent + remaining;
    if (subscription && subscription->status &&
        subscription->status->compare(QLatin1String("active"), Qt::CaseInsensitive) == 0) {
        if (const std::optional<PlanInfo> plan = planInfo(subscription->planID)) {
            // The plan's allowance replaces the spent figure here. With Pro at 30, 12 monthly
            // credits left and 5 purchased, the total is 35, 17 remain and 18 are used, about 51
            // percent. The max keeps the total from falling below the remainder when the monthly
            // balance exceeds the allowance.
            total = credits.freeRemaining + credits.purchasedRemaining +
                    std::max(credits.monthlyRemaining, plan->monthlyCredits);
        }
    }
    // Protects the division below and rejects sums that overflowed to infinity.
    if (total <= 0.0 || !std::isfinite(total) || !std::isfinite(remaining)) {
        return std::nullopt;
    }
    const double used = std::max(0.0, total - remaining);
    return MonthlyUsage{std::min(100.0, used / total * 100.0), used, total};
}

std::optional<QUrl> Payloads::apiURL(const CommandCodeHosts& hosts, const QString& path,
                                     const QList<QPair<QString, std::optional<QString>>>& query)
{
    QueryItems items;
    for (const auto& [name, value] : query) {
        if (value) {
            items.append({name, *value});
        }
    }
    return providerUrl(hosts.api, path, items);
}

std::optional<QUrl> Payloads::signInURL(const CommandCodeHosts& hosts, int port,
                                        const QString& state)
{
    // The web app gets the loopback address as a query value, so the port must be the one the
    // listener is already bound to.
    return providerUrl(
        hosts.web, QStringLiteral("/studio/auth/cli"),
        {{QStringLiteral("callback"), QStringLiteral("http://127.0.0.1:%1/callback").arg(port)},
         {QStringLiteral("state"), state},
         {QStringLiteral("mode"), QStringLiteral("redirect")}});
}

} // namespace quillmere::providers::commandcode
