/*
 * Tests the list of a tool's models with switches to hide them, together with the preference that
 * stores the hidden ones. Early tests call the editor's static helpers or the preference object
 * alone; later ones build an editor and read back its summary, switches, labels and list height.
 * The two halves meet in m_models: a click on a switch has to arrive there, and a change made
 * directly on it has to show in the editor.
 */
#include "ui/settings/accounts/ModelBreakdownEditor.h"

#include "base/Preferences.h"
#include "services/ModelVisibilityPreferences.h"
#include "support/TempHome.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsControls.h"

#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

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
        // A missing key reads as an empty object, so it prints as {}. Compact output and
        // QJsonObject's sorted keys make the bytes predictable enough to compare with a literal.
        return QJsonDocument(
                   m_store.dictionary(QStringLiteral("QM.models.excluded")).value_or(QJsonObject()))
            .toJson(QJsonDocument::Compact);
    }

    // Declaration order counts: m_home supplies the path for m_store, and m_models is built on
    // m_store. Destruction runs the other way, so the directory goes last.
    quillmere::testing::TempHome m_home;
    base::Preferences m_store;
    services::ModelVisibilityPreferences m_models;
};

TEST_F(ModelBreakdownEditorTest, RowsByCountThenNameWithHiddenModelsAtZero)
{
    // gpt-5 and o3 tie at 4, which forces the ordering by name. gpt-4o is missing here and stands
    // only in the hidden set below, so its row must come from there with a count of 0.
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
    // With nothing hidden the summary is just the row count; with gpt-4o hidden it is shown of
    // total, here 4 - 1 = 3 of 4.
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
    // Added out of order and with gpt-5 twice: the stored array still has to be sorted and free of
    // duplicates.
    m_models.setExcluded(true, QStringLiteral("o3"), ToolID::Codex);
    m_models.setExcluded(true, QStringLiteral("gpt-5"), ToolID::Codex);
    m_models.setExcluded(true, QStringLiteral("gpt-5"), ToolID::Codex);
    EXPECT_EQ(stored(), QByteArray(R"({"codex":["gpt-5","o3"]})"));
    m_models.showAllModels(ToolID::Codex);
    // The tool keeps its key with an empty array, which is not the same stored value as having no
    // entry at all.
    EXPECT_EQ(stored(), QByteArray(R"({"codex":[]})"));
    EXPECT_TRUE(m_models.excludedModels(ToolID::Codex).isEmpty());
}

TEST_F(ModelBreakdownEditorTest, AListWithANumberLoadsNothing)
{
    // One element that is not a string spoils the whole list: the valid "a" beside it is not
    // salvaged.
    m_store.setDictionary(
        QStringLiteral("QM.models.excluded"),
        QJsonObject{{QStringLiteral("claude"), QJsonArray{QStringLiteral("a"), 1}}});
    EXPECT_TRUE(m_models.excludedModels(ToolID::Claude).isEmpty());
}

TEST_F(ModelBreakdownEditorTest, AStoredValueOfTheWrongShapeLoadsNothing)
{
    // claude is well formed, but codex holds a string where an array belongs. That one bad entry
    // voids the whole dictionary, so claude loads as empty too.
    m_store.setDictionary(QStringLiteral("QM.models.excluded"),
                          QJsonObject{{QStringLiteral("claude"), QJsonArray{QStringLiteral("a")}},
                                      {QStringLiteral("codex"), QStringLiteral("b")}});
    EXPECT_TRUE(m_models.excludedModels(ToolID::Claude).isEmpty());
    // The write starts from what was loaded, which is nothing, so the old claude and codex entries
    // are gone afterwards and gemini stands alone.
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
    // Rows go by count, so index 0 is opus with 3 messages and index 1 is sonnet with 1.
    editor.switches().at(1)->click();
    EXPECT_EQ(m_models.excludedModels(ToolID::Claude),
              QSet<QString>{QStringLiteral("claude-sonnet-4-5-20250929")});
    EXPECT_EQ(editor.summaryText(), QStringLiteral("1 of 2"));
    ASSERT_NE(editor.showAllButton(), nullptr);
    editor.showAllButton()->click();
    EXPECT_EQ(editor.showAllButton(), nullptr);
    EXPECT_EQ(editor.summaryText(), QStringLiteral("2"));
}

// The counts set their digits in cells of one width in the settings' own face, not in a
// monospace one, faint at 0.4 as the tertiary texts are.
TEST_F(ModelBreakdownEditorTest, MessageCountsSetTheirDigitsInCells)
{
    ModelBreakdownEditor editor(m_models, ToolID::Codex,
                                {{QStringLiteral("gpt-5"), 12}, {QStringLiteral("o3"), 1}});
    editor.setExpanded(true);
    QStringList texts;
    for (const QLabel* label : editor.findChildren<QLabel*>(QStringLiteral("messages"))) {
        // The editor is never shown, so isVisible() would be false for every label; isHidden() is
        // true just for those hidden themselves.
        if (!label->isHidden()) {
            texts.append(label->text());
            const auto* elided = dynamic_cast<const kit::ElidedLabel*>(label);
            EXPECT_TRUE(elided && elided->hasMonospacedDigits()) << label->text().toStdString();
            EXPECT_EQ(label->font().family().toStdString(),
                      settingsFont(10).family().toStdString());
            const auto* faint =
                qobject_cast<const QGraphicsOpacityEffect*>(label->graphicsEffect());
            ASSERT_NE(faint, nullptr);
            EXPECT_DOUBLE_EQ(faint->opacity(), 0.4);
        }
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("12 msgs"), QStringLiteral("1 msg")}));
}

// shown and reduceMotion are applied by present(); moves is the expected outcome, true only for an
// editor on screen with motion allowed.
struct MotionCase {
    const char* name;
    bool shown;
    bool reduceMotion;
    bool moves;
};

class ModelBreakdownEditorMotionTest : public ModelBreakdownEditorTest,
                                       public ::testing::WithParamInterface<MotionCase> {
protected:
    void present(ModelBreakdownEditor& editor) const
    {
        editor.setProperty(kReduceMotionProperty, GetParam().reduceMotion);
        editor.resize(320, 200);
        if (GetParam().shown) {
            editor.show();
        }
    }
};

TEST_P(ModelBreakdownEditorMotionTest, TheSummaryCountsWhenTheNumberOfModelsChanges)
{
    // gpt-4o has no messages and so owes its row to being hidden: 3 rows, 2 of them shown.
    m_models.setExcluded(true, QStringLiteral("gpt-4o"), ToolID::Codex);
    ModelBreakdownEditor editor(m_models, ToolID::Codex,
                                {{QStringLiteral("gpt-5"), 4}, {QStringLiteral("o3"), 2}});
    present(editor);
    EXPECT_EQ(editor.summaryText(), QStringLiteral("2 of 3"));
    EXPECT_FALSE(editor.isCounting());
    // The hidden model had no messages: showing it again drops its row.
    m_models.setExcluded(false, QStringLiteral("gpt-4o"), ToolID::Codex);
    // summaryText() gives the new figures at once, even while the label still shows the old ones,
    // as the label check further down tells.
    EXPECT_EQ(editor.summaryText(), QStringLiteral("2"));
    EXPECT_EQ(editor.isCounting(), GetParam().moves);
    // The newest label: the old one waits for deletion.
    const QList<QLabel*> labels = editor.findChildren<QLabel*>(QStringLiteral("summary"));
    ASSERT_FALSE(labels.isEmpty());
    const QLabel* label = labels.last();
    EXPECT_EQ(label->text(), GetParam().moves ? QStringLiteral("2 of 3") : QStringLiteral("2"));
    // Same number of models: the new figures show at once.
    m_models.setExcluded(true, QStringLiteral("o3"), ToolID::Codex);
    // o3 has 2 messages, so its row stays and the total remains 2. In the moving case this also
    // has to end the count still running from the step before.
    EXPECT_FALSE(editor.isCounting());
    EXPECT_EQ(editor.summaryText(), QStringLiteral("1 of 2"));
}

TEST_P(ModelBreakdownEditorMotionTest, TappingTheLabelBlendsTheListIn)
{
    ModelBreakdownEditor editor(m_models, ToolID::Codex, {{QStringLiteral("gpt-5"), 4}});
    present(editor);
    editor.setExpanded(true);
    EXPECT_FALSE(kit::isCrossFading(editor)); // not from the label
    editor.setExpanded(false);
    auto* disclosure = editor.findChild<QPushButton*>(QStringLiteral("disclosure"));
    ASSERT_NE(disclosure, nullptr);
    disclosure->click();
    EXPECT_TRUE(editor.isExpanded());
    EXPECT_EQ(kit::isCrossFading(editor), GetParam().moves);
}

TEST_P(ModelBreakdownEditorMotionTest, TappingTheLabelSlidesTheListOpenAndShut)
{
    m_models.setExcluded(true, QStringLiteral("o3"), ToolID::Codex);
    ModelBreakdownEditor editor(m_models, ToolID::Codex,
                                {{QStringLiteral("gpt-5"), 4}, {QStringLiteral("o3"), 2}});
    present(editor);
    EXPECT_EQ(editor.listHeight(), 0);
    editor.setExpanded(true);
    // setExpanded() jumps straight to the end, which yields the full height to measure the
    // animated steps against.
    const int full = editor.listHeight();
    ASSERT_GT(full, 0);
    editor.setExpanded(false);
    EXPECT_EQ(editor.listHeight(), 0);
    // The closing pass starts from the open list that the first pass leaves behind.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opening" : "closing");
        // The newest label: the old one waits for deletion.
        const QList<QPushButton*> labels =
            editor.findChildren<QPushButton*>(QStringLiteral("disclosure"));
        labels.last()->click();
        // The state flips with the click; only the height lags behind while a motion runs.
        EXPECT_EQ(editor.isExpanded(), opens);
        // Ended motions and their lists wait for deletion.
        QList<QVariantAnimation*> motions =
            editor.findChildren<QVariantAnimation*>(QStringLiteral("listMotion"));
        motions.removeIf([](const QVariantAnimation* motion) {
            return motion->state() != QAbstractAnimation::Running;
        });
        const int settled = opens ? full : 0;
        if (!GetParam().moves) {
            EXPECT_TRUE(motions.isEmpty());
            EXPECT_EQ(editor.listHeight(), settled);
            continue;
        }
        ASSERT_EQ(motions.size(), 1);
        QVariantAnimation* motion = motions.first();
        EXPECT_EQ(motion->duration(), ModelBreakdownEditor::kExpandMilliseconds);
        EXPECT_EQ(editor.listHeight(), opens ? 0 : full);
        // Setting the time by hand keeps the test independent of real time. Halfway, the height
        // need only lie strictly between the ends, whatever the easing.
        motion->setCurrentTime(motion->duration() / 2);
        EXPECT_GT(editor.listHeight(), 0);
        EXPECT_LT(editor.listHeight(), full);
        // Reaching the end also stops the animation, so the next pass filters it out as no longer
        // running.
        motion->setCurrentTime(motion->duration());
        EXPECT_EQ(editor.listHeight(), settled);
    }
}

INSTANTIATE_TEST_SUITE_P(Motion, ModelBreakdownEditorMotionTest,
                         ::testing::Values(MotionCase{"Shown", true, false, true},
                                           MotionCase{"ReducedMotion", true, true, false},
                                           MotionCase{"Hidden", false, false, false}),
                         [](const ::testing::TestParamInfo<MotionCase>& testCase) {
                             return testCase.param.name;
                         });

TEST_F(ModelBreakdownEditorTest, NoModelsShowsNothing)
{
    ModelBreakdownEditor editor(m_models, ToolID::Gemini, {});
    EXPECT_EQ(editor.summaryText(), QString());
    // Zero height, so that a tool without models takes up no room in its layout.
    EXPECT_EQ(editor.sizeHint().height(), 0);
}

} // namespace
} // namespace quillmere::ui::settings
