#include "ui/settings/SettingsSearchIndex.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

SettingsSearchItem searchPage(const QString& destination, const QString& title,
                              const QStringList& keywords)
{
    return {QStringLiteral("page:") + destination,
            title,
            title,
            keywords,
            std::nullopt,
            destination,
            true,
            {}};
}

SettingsSearchItem searchSetting(const QString& title, const QStringList& keywords,
                                 const QStringList& options = {})
{
    return {QStringLiteral("general:") + title,
            title,
            QStringLiteral("General"),
            keywords,
            title,
            QStringLiteral("general"),
            false,
            options};
}

// A small catalog whose scores are worked out by hand below.
QList<SettingsSearchItem> searchItems()
{
    return {
        searchPage(QStringLiteral("general"), QStringLiteral("General"),
                   {QStringLiteral("preferences"), QStringLiteral("menu bar")}),
        searchSetting(QStringLiteral("Appearance"),
                      {QStringLiteral("theme"), QStringLiteral("dark mode")},
                      {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}),
        searchSetting(QStringLiteral("Menu bar size"), {QStringLiteral("text size")}),
        searchSetting(QStringLiteral("Theme picker"), {}),
        searchSetting(QStringLiteral("Café mode"), {}),
        searchPage(QStringLiteral("notifications"), QStringLiteral("Notifications"), {}),
        searchSetting(QStringLiteral("Alerts one"), {}),
        searchSetting(QStringLiteral("Alerts two"), {}),
    };
}

struct Hit {
    const char* title;
    double score;
};

struct SearchCase {
    const char* name;
    const char* query;
    QList<Hit> hits; // in order
};

const SearchCase kSearchCases[] = {
    // A keyword alone: whole word 1.0 times the hidden factor 0.6.
    {"KeywordTheme", "theme", {{"Theme picker", 1.0}, {"Appearance", 0.6}}},
    // An option: 1.0 × 0.85, plus 0.1 as the option is the query.
    {"OptionDark", "dark", {{"Appearance", 0.95}}},
    // Typed without its space: a compound title match at 0.6.
    {"CompoundMenubar", "menubar", {{"Menu bar size", 0.6}}},
    // A title equal to the query: 1.0 + 0.5.
    {"ExactTitle", "Appearance", {{"Appearance", 1.5}}},
    {"CaseAndAccentsIgnored", "\xC3\x80PPEARANCE", {{"Appearance", 1.5}}},
    {"AccentedTitle", "cafe", {{"Café mode", 1.0}}},
    // Two words in the title: 1.0 each, plus 0.25 for the phrase; the page by its keyword.
    {"PhraseInTitle", "menu bar", {{"Menu bar size", 1.25}, {"General", 0.6}}},
    // Only a stop word: a title word that starts with it (0.7 + 0.2 × 3/5); a keyword of a
    // short query counts only whole.
    {"StopWordAlone", "the", {{"Theme picker", 0.82}}},
    // One letter left out: nothing strong, so the fuzzy pass finds it by an insertion.
    {"MissingLetterFuzzy", "notifiations", {{"Notifications", 0.45}}},
    // Equal scores keep the catalog's order.
    {"TiesKeepOrder", "alerts", {{"Alerts one", 1.0}, {"Alerts two", 1.0}}},
    {"NoHit", "zzqx", {}},
    {"EveryWordMustMatch", "dark menu", {}},
    {"OnlyPunctuation", "  !? ", {}},
    {"Empty", "", {}},
};

class SettingsSearchIndexTest : public ::quillmere::testing::TableTest<SearchCase> {};

TABLE_TEST_P(SettingsSearchIndexTest, RanksTheCatalog)
{
    const SearchCase& c = GetParam();
    const SettingsSearchIndex index(searchItems());
    const QList<SettingsSearchResult> results = index.search(QString::fromUtf8(c.query));
    ASSERT_EQ(results.size(), c.hits.size());
    for (qsizetype i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results.at(i).item.title, QString::fromUtf8(c.hits.at(i).title)) << i;
        EXPECT_NEAR(results.at(i).score, c.hits.at(i).score, 1e-9) << i;
    }
}

INSTANTIATE_TABLE(Cases, SettingsSearchIndexTest, kSearchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SettingsSearchIndexDetailTest, HighlightsTheCompoundWords)
{
    const SettingsSearchIndex index(searchItems());
    const QList<SettingsSearchResult> results = index.search(QStringLiteral("menubar"));
    ASSERT_EQ(results.size(), 1);
    const QList<SearchRange> expected{{0, 4}, {5, 8}};
    EXPECT_EQ(results.front().titleHighlights, expected);
}

TEST(SettingsSearchIndexDetailTest, MergesOverlappingHighlights)
{
    const SettingsSearchIndex index(searchItems());
    // "menu" [0,4) and "men" [0,3) (0.7 + 0.2 × 3/4 = 0.85): one range, score 0.925. The
    // General page follows by its keyword "menu bar": (0.6 + 0.85 × 0.6) / 2 = 0.555.
    const QList<SettingsSearchResult> results = index.search(QStringLiteral("menu men"));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(1).item.title, QStringLiteral("General"));
    EXPECT_NEAR(results.at(1).score, 0.555, 1e-9);
    const QList<SearchRange> expected{{0, 4}};
    EXPECT_EQ(results.front().titleHighlights, expected);
    EXPECT_NEAR(results.front().score, 0.925, 1e-9);
}

TEST(SettingsSearchIndexDetailTest, NamesTheMatchedOptionAsListed)
{
    const SettingsSearchIndex index(searchItems());
    const QList<SettingsSearchResult> results = index.search(QStringLiteral("dark"));
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results.front().matchedOption, QStringLiteral("Dark"));
}

struct NormalizeCase {
    const char* name;
    const char* text;
    const char* normalized;
};

const NormalizeCase kNormalizeCases[] = {
    {"Slashes", "Show W/F/S/O metric labels", "show w f s o metric labels"},
    {"PercentKept", "Alert at 10% used", "alert at 10% used"},
    {"Accents", "Ré\xC3\xA9sumé", "réésumé"},
    {"Punctuation", "Username (optional)", "username  optional "},
};

class SettingsSearchNormalizeTest : public ::quillmere::testing::TableTest<NormalizeCase> {};

TABLE_TEST_P(SettingsSearchNormalizeTest, FoldsCharacterForCharacter)
{
    const NormalizeCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QString normalized = SettingsSearchIndex::normalized(text);
    EXPECT_EQ(normalized.size(), text.size());
    QString expected = QString::fromUtf8(c.normalized);
    // The accents fold away: é is e.
    expected.replace(QChar(0xE9), QLatin1Char('e'));
    EXPECT_EQ(normalized, expected);
}

INSTANTIATE_TABLE(Cases, SettingsSearchNormalizeTest, kNormalizeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
