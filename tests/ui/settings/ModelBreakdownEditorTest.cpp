#include "ui/settings/accounts/ModelBreakdownEditor.h"

#include "base/Preferences.h"
#include "services/ModelVisibilityPreferences.h"
#include "support/TempHome.h"
#include "ui/settings/SettingsControls.h"

#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;
using Row = ModelBreakdownEditor::Row;

class ModelBreakdownEditorTest : public ::testing::Test {
protected:
    ModelBreakdownEditorTest()
        : m_store(m_home.file(QStringLiteral("prefs.json")))
        , m_models(m_store)
    {
    }

    QByteArray stored() const
    {
        return QJsonDocument(
                   m_store.dictionary(QStringLiteral("QM.models.excluded")).value_or(QJsonObject()))
            .toJson(QJsonDocument::Compact);
    }

    quillmere::testing::TempHome m_home;
    base::Preferences m_store;
    services::ModelVisibilityPreferences m_models;
};

TEST_F(ModelBreakdownEditorTest, RowsByCountThenNameWithHiddenModelsAtZero)
{
    const QMap<QString, qint64> breakdown{{QStringLiteral("gpt-5"), 4},
                                          {QStringLiteral("o3"), 4},
                                          {QStringLiteral("gpt-4.1-mini"), 9},
                                          {QStringLiteral("<synthetic>"), 20}};
    const QList<Row> rows = ModelBreakdownEditor::rows(
        breakdown, {QStringLiteral("gpt-4o"), QStringLiteral("<synthetic>")});
    QStringList ids;
    QList<qint64> counts;
    for (const Row& row : rows) {
        ids.append(row.id);
        counts.append(row.count);
    }
    // "<synthetic>" names no model: no row, though it stays hidden.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("gpt-4.1-mini"), QStringLiteral("gpt-5"),
                                QStringLiteral("o3"), QStringLiteral("gpt-4o")}));
    EXPECT_EQ(counts, (QList<qint64>{9, 4, 4, 0}));
    EXPECT_EQ(ModelBreakdownEditor::summary(rows, {}), QStringLiteral("4"));
    EXPECT_EQ(ModelBreakdownEditor::summary(rows, {QStringLiteral("gpt-4o")}),
              QStringLiteral("3 of 4"));
}

TEST_F(ModelBreakdownEditorTest, CountTexts)
{
    EXPECT_EQ(ModelBreakdownEditor::countText(0), QStringLiteral("0 msgs"));
    EXPECT_EQ(ModelBreakdownEditor::countText(1), QStringLiteral("1 msg"));
    EXPECT_EQ(ModelBreakdownEditor::countText(2), QStringLiteral("2 msgs"));
}

TEST_F(ModelBreakdownEditorTest, StoresSortedSetsAndShowAllKeepsTheKey)
{
    m_models.setExcluded(true, QStringLiteral("o3"), ToolID::Codex);
    m_models.setExcluded(true, QStringLiteral("gpt-5"), ToolID::Codex);
    m_models.setExcluded(true, QStringLiteral("gpt-5"), ToolID::Codex);
    EXPECT_EQ(stored(), QByteArray(R"({"codex":["gpt-5","o3"]})"));
    m_models.showAllModels(ToolID::Codex);
    EXPECT_EQ(stored(), QByteArray(R"({"codex":[]})"));
    EXPECT_TRUE(m_models.excludedModels(ToolID::Codex).isEmpty());
}

TEST_F(ModelBreakdownEditorTest, AListWithANumberLoadsNothing)
{
    m_store.setDictionary(
        QStringLiteral("QM.models.excluded"),
        QJsonObject{{QStringLiteral("claude"), QJsonArray{QStringLiteral("a"), 1}}});
    EXPECT_TRUE(m_models.excludedModels(ToolID::Claude).isEmpty());
}

TEST_F(ModelBreakdownEditorTest, AStoredValueOfTheWrongShapeLoadsNothing)
{
    m_store.setDictionary(QStringLiteral("QM.models.excluded"),
                          QJsonObject{{QStringLiteral("claude"), QJsonArray{QStringLiteral("a")}},
                                      {QStringLiteral("codex"), QStringLiteral("b")}});
    EXPECT_TRUE(m_models.excludedModels(ToolID::Claude).isEmpty());
    m_models.setExcluded(true, QStringLiteral("c"), ToolID::Gemini);
    EXPECT_EQ(stored(), QByteArray(R"({"gemini":["c"]})"));
}

TEST_F(ModelBreakdownEditorTest, SwitchesHideModelsAndShowAllGoesOnceNoneIsHidden)
{
    ModelBreakdownEditor editor(m_models, ToolID::Claude,
                                {{QStringLiteral("claude-opus-4-1-20250805"), 3},
                                 {QStringLiteral("claude-sonnet-4-5-20250929"), 1}});
    EXPECT_EQ(editor.summaryText(), QStringLiteral("2"));
    EXPECT_TRUE(editor.switches().isEmpty()); // folded
    editor.setExpanded(true);
    ASSERT_EQ(editor.switches().size(), 2);
    EXPECT_EQ(editor.showAllButton(), nullptr);
    editor.switches().at(1)->click();
    EXPECT_EQ(m_models.excludedModels(ToolID::Claude),
              QSet<QString>{QStringLiteral("claude-sonnet-4-5-20250929")});
    EXPECT_EQ(editor.summaryText(), QStringLiteral("1 of 2"));
    ASSERT_NE(editor.showAllButton(), nullptr);
    editor.showAllButton()->click();
    EXPECT_EQ(editor.showAllButton(), nullptr);
    EXPECT_EQ(editor.summaryText(), QStringLiteral("2"));
}

TEST_F(ModelBreakdownEditorTest, MessageCountsUseFixedWidthDigits)
{
    ModelBreakdownEditor editor(m_models, ToolID::Codex,
                                {{QStringLiteral("gpt-5"), 12}, {QStringLiteral("o3"), 1}});
    editor.setExpanded(true);
    const QStringList fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).families();
    ASSERT_FALSE(fixed.isEmpty());
    QStringList texts;
    for (const QLabel* label : editor.findChildren<QLabel*>(QStringLiteral("messages"))) {
        if (!label->isHidden()) {
            texts.append(label->text());
            EXPECT_EQ(label->font().families().value(0), fixed.first());
        }
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("12 msgs"), QStringLiteral("1 msg")}));
}

TEST_F(ModelBreakdownEditorTest, NoModelsShowsNothing)
{
    ModelBreakdownEditor editor(m_models, ToolID::Gemini, {});
    EXPECT_EQ(editor.summaryText(), QString());
    EXPECT_EQ(editor.sizeHint().height(), 0);
}

} // namespace
} // namespace quillmere::ui::settings
