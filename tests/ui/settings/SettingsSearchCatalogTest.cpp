/*
 * Checks which entries the settings search offers for a given `Context`, and that the cache builds
 * its index anew only when the context changes. Most tests switch a condition on and compare the
 * ids that `catalogIds` returns before and after; others search an index built from the same items
 * and look at the first result. An id starts with its pane, as in "network:Host", or with "page:"
 * when the entry is a whole page.
 */
#include "ui/settings/SettingsSearchCatalog.h"

#include "support/TableTest.h"
#include "ui/settings/SettingsSearchCache.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui::settings {
namespace {

using SettingsSearchCatalog::Context;
using SettingsSearchCatalog::Provider;

// Keeps the catalog's order and any repeated id: the tests of the first and last entry rely on the
// one, the test for unique ids on the other.
QStringList catalogIds(const Context& context)
{
    QStringList ids;
    for (const SettingsSearchItem& item : SettingsSearchCatalog::items(context)) {
        ids.append(item.id);
    }
    return ids;
}

// A context with pacing and multi-account on and the rest at its defaults. The condition table
// starts from a bare `Context` instead, since two of its entries would already be listed with this
// one.
Context settingsViewContext()
{
    Context context;
    context.pacing = true;
    context.multiAccount = true;
    return context;
}

TEST(SettingsSearchCatalogTest, WithoutToolsEndsWithTheUsagePool)
{
    const QStringList ids = catalogIds(settingsViewContext());
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.front(), QStringLiteral("page:general"));
    EXPECT_EQ(ids.back(), QStringLiteral("usagePool:Display"));
}

TEST(SettingsSearchCatalogTest, ATurnedOffToolGivesItsPageOnly)
{
    Context context = settingsViewContext();
    context.providers = {{QStringLiteral("claude"), QStringLiteral("Claude"), false}};
    QStringList ids = catalogIds(context);
    // Tools come after the fixed entries, so with `showsRows` off the tool's page is the last
    // entry of the whole catalog.
    EXPECT_EQ(ids.back(), QStringLiteral("page:provider:claude"));
    context.providers.front().showsRows = true;
    ids = catalogIds(context);
    EXPECT_TRUE(ids.contains(QStringLiteral("provider:claude:Usage notifications")));
    // The detail switches stay out while the view lists none.
    EXPECT_FALSE(ids.contains(QStringLiteral("provider:claude:Show token details")));
}

TEST(SettingsSearchCatalogTest, OtherGoAccountsOnlyOnAGoPlan)
{
    Context context = settingsViewContext();
    // The tool's rows are already on, so the plan alone decides whether the row is listed.
    context.providers = {{QStringLiteral("opencode"), QStringLiteral("OpenCode"), true}};
    const QString row = QStringLiteral("provider:opencode:Other Go accounts");
    EXPECT_FALSE(catalogIds(context).contains(row));
    context.openCodeGo = true;
    EXPECT_TRUE(catalogIds(context).contains(row));
}

TEST(SettingsSearchCatalogTest, ProxyFieldsFollowTheMode)
{
    Context context = settingsViewContext();
    SettingsSearchIndex index(SettingsSearchCatalog::items(context));
    QList<SettingsSearchResult> results = index.search(QStringLiteral("host"));
    ASSERT_FALSE(results.isEmpty());
    // Without a manual proxy there is no Host row, and the word leads to the Connection row
    // instead.
    EXPECT_EQ(results.front().item.id, QStringLiteral("network:Connection"));
    context.manualProxy = true;
    // An index holds the items it was built from; changing the context does nothing to it until a
    // new one is made.
    index = SettingsSearchIndex(SettingsSearchCatalog::items(context));
    results = index.search(QStringLiteral("host"));
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results.front().item.id, QStringLiteral("network:Host"));
}

TEST(SettingsSearchCatalogTest, TheSiteAndTheMakerLeadToLinks)
{
    const SettingsSearchIndex index(SettingsSearchCatalog::items(settingsViewContext()));
    for (const QString& query :
         {QStringLiteral("quillmere.app"), QStringLiteral("quillmere team")}) {
        const QList<SettingsSearchResult> results = index.search(query);
        ASSERT_FALSE(results.isEmpty()) << query.toStdString();
        EXPECT_EQ(results.front().item.id, QStringLiteral("about:Links")) << query.toStdString();
    }
}

struct ConditionCase {
    const char* name;
    // Switches on one condition in an otherwise default context. For Activity that is a title that
    // isn't empty rather than a flag.
    void (*set)(Context&);
    const char* id;
};

const ConditionCase kConditionCases[] = {
    {"Pacing", [](Context& c) { c.pacing = true; }, "pacing:Quiet hours"},
    {"OrderAndVisibility", [](Context& c) { c.orderAndVisibility = true; }, "page:order"},
    {"SecondaryClaude", [](Context& c) { c.secondaryClaude = true; },
     "general:Mark the Claude account in use"},
    {"Debug", [](Context& c) { c.debug = true; }, "page:debug"},
    {"MultiAccount", [](Context& c) { c.multiAccount = true; }, "multiAccount:Combined view"},
    {"Activity", [](Context& c) { c.activityTitle = QStringLiteral("Activity"); },
     "page:community"},
};

class SettingsSearchCatalogConditionTest : public ::quillmere::testing::TableTest<ConditionCase> {};

TABLE_TEST_P(SettingsSearchCatalogConditionTest, ListsAnEntryOnlyWhenItsConditionHolds)
{
    Context context;
    const QString id = QString::fromUtf8(GetParam().id);
    // The entry has to be missing first; otherwise one that is listed regardless of its condition
    // would pass.
    EXPECT_FALSE(catalogIds(context).contains(id));
    GetParam().set(context);
    EXPECT_TRUE(catalogIds(context).contains(id));
}

INSTANTIATE_TABLE(Cases, SettingsSearchCatalogConditionTest, kConditionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SettingsSearchCatalogTest, EveryIdIsUnique)
{
    // Many conditions are on at once, with two tools that both show rows. Rows of the same title
    // stay apart only because the id names the tool, as in "provider:claude:Usage notifications".
    Context context = settingsViewContext();
    context.manualProxy = true;
    context.orderAndVisibility = true;
    context.providers = {{QStringLiteral("claude"), QStringLiteral("Claude"), true},
                         {QStringLiteral("codex"), QStringLiteral("Codex"), true}};
    QStringList ids = catalogIds(context);
    const qsizetype count = ids.size();
    // Drops repeated ids, so one duplicate among 50 entries would leave 49 and fail the
    // comparison.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), count);
}

TEST(SettingsSearchCacheTest, RebuildsOnlyWhenTheContextChanges)
{
    SettingsSearchCache cache;
    Context context = settingsViewContext();
    context.providers = {{QStringLiteral("claude"), QStringLiteral("Claude"), false}};
    cache.index(context);
    cache.index(context);
    EXPECT_EQ(cache.builds(), 1);
    // The same object is changed in place, so the cache has to compare contents to notice it.
    context.providers.front().showsRows = true;
    const qsizetype entries = cache.index(context).size();
    EXPECT_EQ(cache.builds(), 2);
    // The tool's page alone would add exactly one entry to the catalog without tools; more than
    // that means its rows are in the index too.
    EXPECT_GT(entries, SettingsSearchCatalog::items(settingsViewContext()).size() + 1);
}

} // namespace
} // namespace quillmere::ui::settings
