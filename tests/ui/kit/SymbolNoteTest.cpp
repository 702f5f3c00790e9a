/*
 * Builds notes and a details panel as children of a bare host and inspects them through object
 * names, label texts and layout counts, without showing them. Optional parts are checked by their
 * absence: an empty hint, a missing extra or a divider nobody asked for must leave no widget
 * behind.
 */
#include "ui/kit/SymbolNote.h"

#include "support/TableTest.h"
#include "ui/kit/UsageDetailRow.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::kit {
namespace {

// Labels without text are skipped, so the symbol does not turn up in the result, although it takes
// a place in the layout.
QStringList symbolNoteTexts(const QWidget& note)
{
    QStringList texts;
    for (const QLabel* label : note.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts;
}

TEST(SymbolNoteTest, ShowsTheSymbolTheTitleAndTheHint)
{
    QWidget host;
    QWidget* note = symbolNote(QStringLiteral("moon.zzz"), Qt::gray, QStringLiteral("Nothing yet"),
                               QStringLiteral("Start using it."), Qt::gray, NoteRoom::empty, &host);
    ASSERT_EQ(note->parent(), &host);
    const QLabel* title = note->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Nothing yet"));
    EXPECT_EQ(symbolNoteTexts(*note),
              (QStringList{QStringLiteral("Nothing yet"), QStringLiteral("Start using it.")}));
    // The symbol, the title and the hint.
    EXPECT_EQ(symbolNoteLayout(note)->count(), 3);
}

TEST(SymbolNoteTest, AnEmptyHintAddsNoLine)
{
    QWidget host;
    QWidget* note = symbolNote(QStringLiteral("lock"), Qt::gray, QStringLiteral("Locked"),
                               QString(), Qt::gray, NoteRoom::guide, &host);
    EXPECT_EQ(symbolNoteTexts(*note), QStringList{QStringLiteral("Locked")});
    // The count has to be checked as well: symbolNoteTexts would not notice a hint label that was
    // added with an empty text.
    EXPECT_EQ(symbolNoteLayout(note)->count(), 2);
}

struct NoteRoomCase {
    const char* name;
    NoteRoom room;
    QMargins margins;
    int spacing;
};

// Both kinds keep 8 at the sides; the guide has 4 less above and below but 2 more between its
// items.
const NoteRoomCase kNoteRoomCases[] = {
    {"Empty", NoteRoom::empty, QMargins(8, 24, 8, 24), 8},
    {"Guide", NoteRoom::guide, QMargins(8, 20, 8, 20), 10},
};

class SymbolNoteRoomTest : public ::quillmere::testing::TableTest<NoteRoomCase> {};

TABLE_TEST_P(SymbolNoteRoomTest, LeavesTheRoomOfItsKind)
{
    const NoteRoomCase& c = GetParam();
    QWidget host;
    QWidget* note = symbolNote(QStringLiteral("moon.zzz"), Qt::gray, QStringLiteral("Title"),
                               QString(), Qt::gray, c.room, &host);
    EXPECT_EQ(symbolNoteLayout(note)->contentsMargins(), c.margins);
    EXPECT_EQ(symbolNoteLayout(note)->spacing(), c.spacing);
}

INSTANTIATE_TABLE(Rooms, SymbolNoteRoomTest, kNoteRoomCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsageDetailsPanelTest, PutsADividerOnlyBeforeTheRowsThatAskForOne)
{
    QWidget host;
    // The divider flag is the fourth value; the first two rows leave it out and get none. The
    // middle row has no extra, which is why two detailExtra labels are expected for three rows.
    const QList<UsageDetail> rows{
        {QStringLiteral("Spent"), QStringLiteral("$1.00"), QStringLiteral("/ $20 included")},
        {QStringLiteral("Remaining"), QStringLiteral("$19.00"), std::nullopt},
        {QStringLiteral("Cycle"), QStringLiteral("3d elapsed"), QStringLiteral("/ 30d"), true},
    };
    QWidget* panel = usageDetailsPanel(QStringLiteral("spending"), rows, &host);
    EXPECT_EQ(panel->objectName(), QStringLiteral("spending"));
    EXPECT_EQ(panel->findChildren<QFrame*>(QStringLiteral("divider")).size(), 1);
    QStringList labels;
    // The lookup by name leaves out the labels that hold the values and the extras.
    for (const QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("detailLabel"))) {
        labels.append(label->text());
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Spent"), QStringLiteral("Remaining"),
                                   QStringLiteral("Cycle")}));
    EXPECT_EQ(panel->findChildren<QLabel*>(QStringLiteral("detailExtra")).size(), 2);
}

} // namespace
} // namespace quillmere::ui::kit
