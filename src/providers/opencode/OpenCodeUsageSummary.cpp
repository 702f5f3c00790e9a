#include "providers/opencode/OpenCodeUsageSummary.h"

#include "base/Json.h"

#include <QJsonArray>

#include <array>
#include <utility>

namespace quillmere::providers::opencode {

namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> openCodeFromRaw(QStringView raw,
                                    const std::array<std::pair<Enum, const char*>, N>& table)
{
    for (const auto& [value, name] : table) {
        if (raw == QLatin1StringView(name)) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename Enum, std::size_t N>
QString openCodeToRaw(Enum value, const std::array<std::pair<Enum, const char*>, N>& table)
{
    for (const auto& [candidate, name] : table) {
        if (candidate == value) {
            return QLatin1StringView(name);
        }
    }
    return {};
}

constexpr std::array<std::pair<OpenCodePlan, const char*>, 4> kOpenCodePlans{{
    {OpenCodePlan::Auto, "auto"},
    {OpenCodePlan::PayAsYouGo, "payAsYouGo"},
    {OpenCodePlan::Go, "go"},
    {OpenCodePlan::GoPlus, "goPlus"},
}};

constexpr std::array<std::pair<OpenCodeDisplayMode, const char*>, 5> kOpenCodeModes{{
    {OpenCodeDisplayMode::Auto, "auto"},
    {OpenCodeDisplayMode::Percent, "percent"},
    {OpenCodeDisplayMode::Cost, "cost"},
    {OpenCodeDisplayMode::Tokens, "tokens"},
    {OpenCodeDisplayMode::Messages, "messages"},
}};

constexpr std::array<std::pair<OpenCodeGoAccountUsage::State, const char*>, 3> kGoAccountStates{{
    {OpenCodeGoAccountUsage::State::Ok, "ok"},
    {OpenCodeGoAccountUsage::State::Rejected, "rejected"},
    {OpenCodeGoAccountUsage::State::Unavailable, "unavailable"},
}};

template <typename T>
QJsonArray openCodeArray(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values) {
        array.append(value.toJson());
    }
    return array;
}

// Every element must decode; one that does not fails the list.
template <typename T>
std::optional<QList<T>> openCodeList(const QJsonArray& array)
{
    QList<T> values;
    for (const QJsonValue& element : array) {
        std::optional<T> value =
            element.isObject() ? T::fromJson(element.toObject()) : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        values.append(std::move(*value));
    }
    return values;
}

} // namespace

QString toRaw(OpenCodePlan plan)
{
    return openCodeToRaw(plan, kOpenCodePlans);
}

std::optional<OpenCodePlan> openCodePlanFromRaw(QStringView raw)
{
    return openCodeFromRaw(raw, kOpenCodePlans);
}

bool isGo(OpenCodePlan plan)
{
    return plan == OpenCodePlan::Go || plan == OpenCodePlan::GoPlus;
}

QString toRaw(OpenCodeDisplayMode mode)
{
    return openCodeToRaw(mode, kOpenCodeModes);
}

std::optional<OpenCodeDisplayMode> openCodeDisplayModeFromRaw(QStringView raw)
{
    return openCodeFromRaw(raw, kOpenCodeModes);
}

QString toRaw(OpenCodeGoAccountUsage::State state)
{
    return openCodeToRaw(state, kGoAccountStates);
}

std::optional<OpenCodeGoAccountUsage::State> goAccountStateFromRaw(QStringView raw)
{
    return openCodeFromRaw(raw, kGoAccountStates);
}

QJsonObject OpenCodeUsageSummary::ModelUsage::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(QLatin1StringView("providerID"), providerID);
    writer.set(QLatin1StringView("modelID"), modelID);
    writer.set(QLatin1StringView("messages"), messages);
    writer.set(QLatin1StringView("inputTokens"), inputTokens);
    writer.set(QLatin1StringView("outputTokens"), outputTokens);
    writer.set(QLatin1StringView("reasoningTokens"), reasoningTokens);
    writer.set(QLatin1StringView("cacheReadTokens"), cacheReadTokens);
    writer.set(QLatin1StringView("cacheWriteTokens"), cacheWriteTokens);
    writer.set(QLatin1StringView("cost"), cost);
    writer.setInstant2001(QLatin1StringView("lastUsed"), lastUsed);
    return writer.object();
}

std::optional<OpenCodeUsageSummary::ModelUsage>
OpenCodeUsageSummary::ModelUsage::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ModelUsage row;
    row.providerID = reader.requiredString(QLatin1StringView("providerID"));
    row.modelID = reader.requiredString(QLatin1StringView("modelID"));
    row.messages = reader.requiredInteger(QLatin1StringView("messages"));
    row.inputTokens = reader.requiredInteger(QLatin1StringView("inputTokens"));
    row.outputTokens = reader.requiredInteger(QLatin1StringView("outputTokens"));
    row.reasoningTokens = reader.requiredInteger(QLatin1StringView("reasoningTokens"));
    row.cacheReadTokens = reader.requiredInteger(QLatin1StringView("cacheReadTokens"));
    row.cacheWriteTokens = reader.requiredInteger(QLatin1StringView("cacheWriteTokens"));
    row.cost = reader.requiredDouble(QLatin1StringView("cost"));
    row.lastUsed = reader.requiredInstant2001(QLatin1StringView("lastUsed"));
    return reader.ok() ? std::optional(row) : std::nullopt;
}

QJsonObject OpenCodeUsageSummary::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(QLatin1StringView("schemaVersion"), schemaVersion);
    writer.set(QLatin1StringView("todayTokens"), todayTokens);
    writer.set(QLatin1StringView("todayCost"), todayCost);
    writer.set(QLatin1StringView("todayMessages"), todayMessages);
    writer.set(QLatin1StringView("todaySessions"), todaySessions);
    writer.set(QLatin1StringView("totalTokens"), totalTokens);
    writer.set(QLatin1StringView("totalCost"), totalCost);
    writer.set(QLatin1StringView("totalMessages"), totalMessages);
    writer.set(QLatin1StringView("totalSessions"), totalSessions);
    writer.set(QLatin1StringView("models"), openCodeArray(models));
    if (lastActivityAt) {
        writer.setInstant2001(QLatin1StringView("lastActivityAt"), *lastActivityAt);
    }
    writer.set(QLatin1StringView("detectedGo"), detectedGo);
    writer.set(QLatin1StringView("detectedZen"), detectedZen);
    writer.set(QLatin1StringView("goWindows"), openCodeArray(goWindows));
    return writer.object();
}

std::optional<OpenCodeUsageSummary> OpenCodeUsageSummary::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    OpenCodeUsageSummary summary;
    summary.schemaVersion = reader.requiredInteger(QLatin1StringView("schemaVersion"));
    summary.todayTokens = reader.requiredInteger(QLatin1StringView("todayTokens"));
    summary.todayCost = reader.requiredDouble(QLatin1StringView("todayCost"));
    summary.todayMessages = reader.requiredInteger(QLatin1StringView("todayMessages"));
    summary.todaySessions = reader.requiredInteger(QLatin1StringView("todaySessions"));
    summary.totalTokens = reader.requiredInteger(QLatin1StringView("totalTokens"));
    summary.totalCost = reader.requiredDouble(QLatin1StringView("totalCost"));
    summary.totalMessages = reader.requiredInteger(QLatin1StringView("totalMessages"));
    summary.totalSessions = reader.requiredInteger(QLatin1StringView("totalSessions"));
    const QJsonArray models = reader.requiredArray(QLatin1StringView("models"));
    summary.lastActivityAt = reader.optionalInstant2001(QLatin1StringView("lastActivityAt"));
    summary.detectedGo = reader.requiredBool(QLatin1StringView("detectedGo"));
    summary.detectedZen = reader.requiredBool(QLatin1StringView("detectedZen"));
    const QJsonArray windows = reader.requiredArray(QLatin1StringView("goWindows"));
    if (!reader.ok()) {
        return std::nullopt;
    }
    std::optional<QList<ModelUsage>> rows = openCodeList<ModelUsage>(models);
    std::optional<QList<OpenCodeGoWindow>> goWindows = openCodeList<OpenCodeGoWindow>(windows);
    if (!rows || !goWindows) {
        return std::nullopt;
    }
    summary.models = std::move(*rows);
    summary.goWindows = std::move(*goWindows);
    return summary;
}

QJsonObject OpenCodeGoAccountUsage::toJson() const
{
    return QJsonObject{{QLatin1StringView("id"), id},
                       {QLatin1StringView("label"), label},
                       {QLatin1StringView("state"), toRaw(state)},
                       {QLatin1StringView("windows"), openCodeArray(windows)}};
}

std::optional<OpenCodeGoAccountUsage> OpenCodeGoAccountUsage::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    OpenCodeGoAccountUsage account;
    account.id = reader.requiredString(QLatin1StringView("id"));
    account.label = reader.requiredString(QLatin1StringView("label"));
    const std::optional<State> state =
        goAccountStateFromRaw(reader.requiredString(QLatin1StringView("state")));
    const QJsonArray windows = reader.requiredArray(QLatin1StringView("windows"));
    std::optional<QList<OpenCodeGoWindow>> read =
        reader.ok() ? openCodeList<OpenCodeGoWindow>(windows) : std::nullopt;
    if (!state || !read) {
        return std::nullopt;
    }
    account.state = *state;
    account.windows = std::move(*read);
    return account;
}

} // namespace quillmere::providers::opencode
