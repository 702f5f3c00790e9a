#include "insights/PromptClassification.h"

#include <gtest/gtest.h>

namespace quillmere::insights::ClaudeAutomation {
namespace {

TEST(PromptClassificationTest, SharesAKeyAcrossNumbersCaseAndSpacing)
{
    const QString first =
        templateKey(u"  Review PR 1234 and\n\nfix   the 2 failing tests in module-7  ");
    EXPECT_EQ(first.size(), 16);
    EXPECT_EQ(first, templateKey(u"review pr 99 and fix the 3 failing tests in module-7"));
    EXPECT_EQ(templateKey(u"Run 3 checks"), QString());
    EXPECT_EQ(
        templateKey(u"Summarise the 3 newest issues in repo 42 and post them to channel 7 please"),
        templateKey(u"Summarise the 3 newest issues in repo 42 and post them to channel 9 now"));
}

struct ClassifyCase {
    const char* name;
    bool hasToolUseResult;
    bool isMeta;
    bool promptSourceIsSystem;
    bool originIsTaskNotification;
    const char* text; // nullptr: no prompt text
    enum { NotAPrompt, EmptyKey, KeyOfText } expected;
};

constexpr const char* kLong = "Please review the pull request and fix every failing test";

const ClassifyCase kClassifyCases[] = {
    {"Typed", false, false, false, false, kLong, ClassifyCase::KeyOfText},
    {"ToolResult", true, false, false, false, kLong, ClassifyCase::NotAPrompt},
    {"Meta", false, true, false, false, kLong, ClassifyCase::NotAPrompt},
    {"SystemSource", false, false, true, false, kLong, ClassifyCase::NotAPrompt},
    {"TaskNotification", false, false, false, true, kLong, ClassifyCase::NotAPrompt},
    {"NoText", false, false, false, false, nullptr, ClassifyCase::NotAPrompt},
    {"Markup", false, false, false, false, " <command>", ClassifyCase::NotAPrompt},
    {"Interrupted", false, false, false, false, "[Request interrupted by user]",
     ClassifyCase::NotAPrompt},
    {"Attachment", false, false, false, false, "[User attached a file]", ClassifyCase::EmptyKey},
    {"Short", false, false, false, false, "hi", ClassifyCase::EmptyKey},
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, TellsTypedPromptsApart)
{
    const ClassifyCase& c = GetParam();
    UserLine line;
    line.hasToolUseResult = c.hasToolUseResult;
    line.isMeta = c.isMeta;
    line.promptSourceIsSystem = c.promptSourceIsSystem;
    line.originIsTaskNotification = c.originIsTaskNotification;
    if (c.text) {
        line.promptText = QString::fromUtf8(c.text);
    }
    const std::optional<QString> key = classifyUserLine(line);
    switch (c.expected) {
    case ClassifyCase::NotAPrompt:
        EXPECT_FALSE(key);
        break;
    case ClassifyCase::EmptyKey:
        EXPECT_EQ(key, QString());
        break;
    case ClassifyCase::KeyOfText:
        EXPECT_EQ(key, templateKey(QString::fromUtf8(c.text)));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassifyTest, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct LabelCase {
    const char* name;
    QString text;
    std::optional<QString> expected;
};

const LabelCase kLabelCases[] = {
    {"FirstSentence", QStringLiteral("## Fix the login page. Then run the tests and report back"),
     QStringLiteral("Fix the login page")},
    {"ShortSentenceKept", QStringLiteral("- Do it. Now"), QStringLiteral("Do it. Now")},
    {"OnlyMarks", QStringLiteral("## # #"), std::nullopt},
    {"EightyKept", QString(80, u'a'), QString(80, u'a')},
    {"CutAtLastSpace", QString(70, u'a') + QStringLiteral(" ") + QString(10, u'b'),
     QString(70, u'a')},
    {"FirstNonEmptyLine", QStringLiteral("\n  \t\nsecond   line"), QStringLiteral("second line")},
};

class LabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelTest, MakesAShortLabel)
{
    EXPECT_EQ(promptLabel(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelTest, ::testing::ValuesIn(kLabelCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PromptClassificationTest, HandsOnPromptsOfOtherToolsOnly)
{
    const QString longText =
        QStringLiteral("Investigate the flaky integration test and write a report");
    const QList<ToolCall> calls = {
        {QStringLiteral("Task"), longText, {}, {}},
        {QStringLiteral("WebFetch"), longText, {}, {}},
        {QStringLiteral("send"), QStringLiteral("first ") + longText, QStringLiteral("short"),
         QStringLiteral("second ") + longText},
    };
    EXPECT_EQ(delegatedPrompts(calls),
              (QStringList{templateKey(QStringLiteral("first ") + longText),
                           templateKey(QStringLiteral("second ") + longText)}));
}

} // namespace
} // namespace quillmere::insights::ClaudeAutomation
