/*
 * Holds a column to being no more than its raw text: equality, hashing and the check for the
 * automatic column all go by that text exactly, without trimming or a change of case.
 */
#include "providers/antigravity/AntigravityQuotaColumn.h"

#include <QSet>

#include <gtest/gtest.h>

namespace quillmere::providers::antigravity {
namespace {

using Column = AntigravityQuotaColumn;

TEST(AntigravityQuotaColumnTest, ColumnsAreEqualExactlyWhenTheirRawValuesAre)
{
    EXPECT_EQ(Column{QStringLiteral("gemini")}, Column{QStringLiteral("gemini")});
    EXPECT_NE(Column{QStringLiteral("gemini")}, Column{QStringLiteral("Gemini")});
    EXPECT_NE(Column{QStringLiteral("gemini")}, Column{QStringLiteral("gemini ")});
    EXPECT_NE(Column{QStringLiteral("gemini")}, Column::automatic());
}

TEST(AntigravityQuotaColumnTest, HashesByTheRawValue)
{
    // Equal columns must hash equally or a QSet would keep duplicates; hashing the text with the
    // same seed ensures it.
    EXPECT_EQ(qHash(Column{QStringLiteral("Claude-and-GPT")}, 7),
              qHash(QStringLiteral("Claude-and-GPT"), 7));
    const QSet<Column> columns{Column{QStringLiteral("gemini")},
                               Column{QStringLiteral("claude-and-gpt")},
                               Column{QStringLiteral("gemini")}, Column::automatic()};
    // Four columns go in, but gemini twice, so three remain.
    EXPECT_EQ(columns.size(), 3);
    EXPECT_TRUE(columns.contains(Column{QStringLiteral("auto")}));
}

TEST(AntigravityQuotaColumnTest, OnlyTheTextAutoIsTheAutomaticColumn)
{
    EXPECT_EQ(Column::automatic().rawValue, QStringLiteral("auto"));
    EXPECT_TRUE(Column{QStringLiteral("auto")}.isAuto());
    EXPECT_FALSE(Column{QStringLiteral("Auto")}.isAuto());
    EXPECT_FALSE(Column{QStringLiteral("gemini")}.isAuto());
    EXPECT_FALSE(Column{}.isAuto());
}

} // namespace
} // namespace quillmere::providers::antigravity
