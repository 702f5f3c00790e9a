/*
 * Checks how the choices offered in widget settings are built from a payload, and how stored ids
 * turn back into full choices. Most tests share one payload of four tool records, shaped so that
 * each listing rule keeps or drops something. One test hands in no payload, which leaves the ids
 * as the only source of labels. The last tests cover the stored form: intents are written as ids
 * and raw enum texts, then read back against a payload.
 */
#include "widgets/contract/WidgetConfiguration.h"

#include "support/TableTest.h"
#include "support/TempHome.h"
#include "widgets/contract/WidgetPayload.h"

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

WidgetToolSnapshot configurationTool(const char* toolID, std::optional<QString> slug,
                                     const char* displayName,
                                     std::optional<bool> hasQuotaHeadline = std::nullopt)
{
    WidgetToolSnapshot snapshot;
    snapshot.toolID = QString::fromLatin1(toolID);
    snapshot.accountSlug = std::move(slug);
    snapshot.displayName = QString::fromUtf8(displayName);
    snapshot.compactLabel = snapshot.toolID.left(2).toUpper();
    snapshot.hasQuotaHeadline = hasQuotaHeadline;
    return snapshot;
}

// "codex" is a tool but not enabled, "cursor" is enabled but says false for its quota headline,
// and the two "claude" records share a tool ID while differing in account. The expected lists
// below depend on these differences.
WidgetPayload payload()
{
    WidgetPayload payload;
    payload.tools = {configurationTool("claude", std::nullopt, "Claude"),
                     configurationTool("claude", QStringLiteral("work"), "Claude · Work"),
                     configurationTool("cursor", std::nullopt, "Cursor", false),
                     configurationTool("codex", std::nullopt, "Codex")};
    payload.enabledToolIDs = {QStringLiteral("claude"), QStringLiteral("claude:work"),
                              QStringLiteral("cursor")};
    return payload;
}

QStringList ids(const auto& choices)
{
    QStringList result;
    for (const auto& choice : choices) {
        result.append(choice.id);
    }
    return result;
}

TEST(WidgetConfigurationTest, ToolChoicesListEveryEnabledRecord)
{
    const QList<WidgetToolChoice> choices = WidgetToolChoiceQuery::suggestedEntities(payload());
    // The fixed "highest" comes first, then the enabled records in payload order. "codex" is
    // missing because it is not enabled; "cursor" stays, since the quota flag plays no part in
    // this list.
    EXPECT_EQ(ids(choices), (QStringList{"highest", "claude", "claude:work", "cursor"}));
    EXPECT_EQ(choices.at(2).label, QStringLiteral("Claude · Work"));
    EXPECT_EQ(choices.at(0), WidgetToolChoice::highest());
}

TEST(WidgetConfigurationTest, ProviderChoicesTakeTheFirstQuotaRecordOfEachTool)
{
    const QList<WidgetProviderChoice> choices =
        WidgetProviderChoiceQuery::suggestedEntities(payload());
    // "claude:work" folds into the first "claude" record, and "cursor" is dropped for its false
    // flag. The "claude" record leaves the flag unset and is still listed, so unset does not count
    // as false.
    EXPECT_EQ(ids(choices), (QStringList{"all", "claude"}));
    EXPECT_EQ(choices.at(1).label, QStringLiteral("Claude"));
}

TEST(WidgetConfigurationTest, AccountNameIsCutFromTheProviderLabel)
{
    WidgetPayload only;
    only.tools = {configurationTool("claude", QStringLiteral("work"), "Claude · Work")};
    only.enabledToolIDs = {QStringLiteral("claude:work")};
    // Index 0 is the fixed "all". The sole record is an account record, so " · Work" has to be cut
    // from its display name to leave the tool's own label.
    EXPECT_EQ(WidgetProviderChoiceQuery::suggestedEntities(only).at(1).label,
              QStringLiteral("Claude"));
}

struct ResolveCase {
    const char* name;
    const char* id;
    WidgetToolChoice expected;
};

// Only "claude:work" takes its texts from the payload, where "CL" is the first two letters of the
// tool ID in upper case. The others are built from the id: "codex:home" splits at the first colon,
// the tool part gets a capital and the account part is kept as typed, giving "Codex · home". With
// "claude:work:2" the account part is therefore "work:2".
const ResolveCase kToolResolveCases[] = {
    {"Highest", "highest", WidgetToolChoice::highest()},
    {"Listed", "claude:work", {"claude:work", "Claude · Work", "CL"}},
    {"GoneAccount", "codex:home", {"codex:home", "Codex · home", "Codex"}},
    {"OnlyFirstLetterRaised", "openrouter", {"openrouter", "Openrouter", "Openrouter"}},
    {"SecondColonStays", "claude:work:2", {"claude:work:2", "Claude · work:2", "Claude"}},
    {"EmptyToolPart", ":work", {":work", "Work", "Work"}},
};

class WidgetToolResolveTest : public ::quillmere::testing::TableTest<ResolveCase> {};

TABLE_TEST_P(WidgetToolResolveTest, ResolvesStoredIds)
{
    const ResolveCase& c = GetParam();
    const QList<WidgetToolChoice> choices =
        WidgetToolChoiceQuery::entities({QString::fromUtf8(c.id)}, payload());
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices.first(), c.expected);
}

INSTANTIATE_TABLE(Cases, WidgetToolResolveTest, kToolResolveCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetConfigurationTest, WithoutAPayloadFileOnlyTheFixedChoicesAreListed)
{
    const quillmere::testing::TempHome home;
    EXPECT_EQ(ids(WidgetToolChoiceQuery::suggestedEntities()), QStringList{"highest"});
    EXPECT_EQ(ids(WidgetProviderChoiceQuery::suggestedEntities()), QStringList{"all"});
    // Resolving keeps order and repeats: three ids give three choices, the last two equal. Without
    // a payload the label is "Claude · work", with the small "w" of the id.
    const QList<WidgetToolChoice> resolved = WidgetToolChoiceQuery::entities(
        {QStringLiteral("claude:work"), QStringLiteral("highest"), QStringLiteral("highest")});
    EXPECT_EQ(resolved.at(0), (WidgetToolChoice{"claude:work", "Claude · work", "Claude"}));
    EXPECT_EQ(resolved.at(1), resolved.at(2));
    EXPECT_EQ(WidgetProviderChoiceQuery::entities({QStringLiteral("openrouter")}).first(),
              (WidgetProviderChoice{"openrouter", "Openrouter"}));
}

TEST(WidgetConfigurationTest, IntentsStoreIdsAndRawValues)
{
    const AccountsLimitWidgetIntent fresh;
    EXPECT_EQ(fresh.toJson(),
              (QJsonObject{{"limit", "weekly"}, {"percent", "left"}, {"order", "mostRoom"}}));
    AccountsLimitWidgetIntent intent;
    intent.provider = WidgetProviderChoice{QStringLiteral("claude"), QStringLiteral("Claude")};
    intent.limit = WidgetLimitChoice::FiveHour;
    intent.order = WidgetOrderChoice::App;
    EXPECT_EQ(AccountsLimitWidgetIntent::fromJson(intent.toJson(), payload()), intent);

    FocusWidgetIntent focus{WidgetToolChoice{"claude:work", "Claude · Work", "CL"},
                            WidgetDetailStyle::Enhanced};
    // Just the id is written for the tool. The label and the short text have to come back from the
    // payload passed to fromJson.
    EXPECT_EQ(focus.toJson(), (QJsonObject{{"tool", "claude:work"}, {"style", "enhanced"}}));
    EXPECT_EQ(FocusWidgetIntent::fromJson(focus.toJson(), payload()), focus);
    // An unknown style and a missing tool fall back to the defaults instead of failing the read.
    EXPECT_EQ(FocusWidgetIntent::fromJson(QJsonObject{{"style", "fancy"}}, payload()),
              FocusWidgetIntent{});
}

TEST(WidgetConfigurationTest, EnumerationsKeepTheirRawValuesAndTitles)
{
    EXPECT_EQ(toRaw(WidgetLimitChoice::FiveHour), QStringLiteral("fiveHour"));
    EXPECT_EQ(caseTitle(WidgetLimitChoice::FiveHour), QStringLiteral("5-hour"));
    EXPECT_EQ(caseTitle(WidgetPercentChoice::Left), QStringLiteral("Percent left"));
    EXPECT_EQ(caseTitle(WidgetOrderChoice::MostRoom), QStringLiteral("Most room first"));
    EXPECT_EQ(widgetOrderChoiceFromRaw(QStringLiteral("app")), WidgetOrderChoice::App);
    // Matching is by exact text, so a capital letter is enough to get no value.
    EXPECT_FALSE(widgetDetailStyleFromRaw(QStringLiteral("Classic")));
}

} // namespace
} // namespace quillmere::widgets
