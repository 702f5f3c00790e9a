#include "insights/PromptClassification.h"

#include "support/TableTest.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace quillmere::insights::ClaudeAutomation {
namespace {

TEST(PromptClassificationTest, SharesAKeyAcrossNumbersCaseAndSpacing)
{
    const QString first =
        templateKey(u"  Review PR 1234 and\n\nfix   the 2 failing tests in module-7  ").toString();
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
    {"MarkupAfterWideSpace", false, false, false, false, "\u3000\u00a0<command-name>",
     ClassifyCase::NotAPrompt},
    {"AccentBeforeMarkup", false, false, false, false,
     "\u00e9<command> and a prompt long enough for a template key", ClassifyCase::KeyOfText},
    {"InterruptedWithAccent", false, false, false, false,
     "[Request interr\u00fcpted] and a prompt long enough for a template key",
     ClassifyCase::KeyOfText},
    {"AttachmentPrefixOnly", false, false, false, false, "[User attached", ClassifyCase::EmptyKey},
    {"ContinuedSession", false, false, false, false,
     "This session is being continued from a previous conversation that ran out",
     ClassifyCase::NotAPrompt},
    {"ContinuedCutShort", false, false, false, false,
     "This session is being continued from a previous conversatio", ClassifyCase::KeyOfText},
};

class ClassifyTest : public ::quillmere::testing::TableTest<ClassifyCase> {};

TABLE_TEST_P(ClassifyTest, TellsTypedPromptsApart)
{
    const ClassifyCase& c = GetParam();
    UserLine line;
    line.hasToolUseResult = c.hasToolUseResult;
    line.isMeta = c.isMeta;
    line.promptSourceIsSystem = c.promptSourceIsSystem;
    line.originIsTaskNotification = c.originIsTaskNotification;
    const QString text = QString::fromUtf8(c.text);
    // The parser hands over UTF-8 views; other callers UTF-16 text. Both decide alike.
    for (const bool utf8 : {false, true}) {
        if (c.text) {
            line.promptText = utf8 ? QAnyStringView(QUtf8StringView(c.text)) : QAnyStringView(text);
        }
        const std::optional<TemplateKey> key = classifyUserLine(line);
        switch (c.expected) {
        case ClassifyCase::NotAPrompt:
            EXPECT_FALSE(key) << "UTF-8: " << utf8;
            break;
        case ClassifyCase::EmptyKey:
            EXPECT_EQ(key, QString()) << "UTF-8: " << utf8;
            break;
        case ClassifyCase::KeyOfText:
            EXPECT_EQ(key, templateKey(text)) << "UTF-8: " << utf8;
            EXPECT_FALSE(key->isEmpty());
            break;
        }
    }
}

INSTANTIATE_TABLE(Cases, ClassifyTest, kClassifyCases,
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
    {"SecretKeyPrefix", QStringLiteral("Use sk-ant-abc to call the service"),
     QStringLiteral("Use \u2026 to call the service")},
    {"SecretKeysFirstAndLast", QStringLiteral("sk-one then sk-"),
     QStringLiteral("\u2026 then \u2026")},
    {"NearSecretPrefixesKept", QStringLiteral("ask sk sk_ Sk-x task-sk-"),
     QStringLiteral("ask sk sk_ Sk-x task-sk-")},
    {"LongTokenWithDigit", QStringLiteral("Token ghp_1234567890abcdefghij works"),
     QStringLiteral("Token \u2026 works")},
    {"NineteenCharactersKept", QStringLiteral("Token ghp_1234567890abcde works"),
     QStringLiteral("Token ghp_1234567890abcde works")},
    {"TwentyCharactersHidden", QStringLiteral("Token ghp_1234567890abcdef works"),
     QStringLiteral("Token \u2026 works")},
    {"LongWordWithoutDigitKept", QStringLiteral("internationalization_of_everything please"),
     QStringLiteral("internationalization_of_everything please")},
    {"SecretsBesideOtherScripts",
     QStringLiteral("caf\u00e9 sk-abc \U0001F600 ghp_1234567890abcdefghij \u00e9t\u00e9 \u4e2d"),
     QStringLiteral("caf\u00e9 \u2026 \U0001F600 \u2026 \u00e9t\u00e9 \u4e2d")},
    {"OtherCharactersKept", QStringLiteral("See 2026-03-14T10:11:12.345Z-longer-stamp"),
     QStringLiteral("See 2026-03-14T10:11:12.345Z-longer-stamp")},
    // Twenty bytes of UTF-8 but fewer characters, and a secret a control sends to the general
    // reading.
    {"AccentedLongWordKept", QStringLiteral("Token ghé_1234567890abcdef works"),
     QStringLiteral("Token ghé_1234567890abcdef works")},
    {"SecretBesideAControl", QStringLiteral("Use sk-abc \x01 then ghp_1234567890abcdefghij"),
     QStringLiteral("Use … \x01 then …")},
};

class LabelTest : public ::quillmere::testing::TableTest<LabelCase> {};

TABLE_TEST_P(LabelTest, MakesAShortLabel)
{
    EXPECT_EQ(promptLabel(GetParam().text), GetParam().expected);
    const QByteArray bytes = GetParam().text.toUtf8();
    EXPECT_EQ(promptLabel(QUtf8StringView(bytes)), GetParam().expected);
    const std::optional<QByteArray> expectedUtf8 =
        GetParam().expected ? std::optional<QByteArray>(GetParam().expected->toUtf8())
                            : std::nullopt;
    EXPECT_EQ(promptLabelUtf8(GetParam().text), expectedUtf8);
    EXPECT_EQ(promptLabelUtf8(QUtf8StringView(bytes)), expectedUtf8);
}

INSTANTIATE_TABLE(Cases, LabelTest, kLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PromptClassificationTest, HandsOnPromptsOfOtherToolsOnly)
{
    const QString longText =
        QStringLiteral("Investigate the flaky integration test and write a report");
    const QString first = QStringLiteral("first ") + longText;
    const QString second = QStringLiteral("second ") + longText;
    const QList<ToolCall> calls = {
        {u"Task", longText, {}, {}},
        {u"WebFetch", longText, {}, {}},
        {u"send", first, u"short", second},
    };
    EXPECT_EQ(delegatedPrompts(calls),
              (QList<TemplateKey>{templateKey(QStringLiteral("first ") + longText),
                                  templateKey(QStringLiteral("second ") + longText)}));
}

struct NameCase {
    const char* name;
    const char* text; // UTF-8
    bool headless;    // as an entry point
    bool handedOn;    // as a tool's name, its prompt handed on
};

const NameCase kNameCases[] = {
    {"SdkCli", "sdk-cli", true, true},
    {"GithubAction", "claude-code-github-action", true, true},
    {"Interactive", "cli", false, true},
    {"LongerThanSdkCli", "sdk-cli-2", false, true},
    {"StartOfSdkCli", "sdk-cl", false, true},
    {"OtherCase", "SDK-CLI", false, true},
    {"Empty", "", false, true},
    {"WebFetch", "WebFetch", false, false},
    {"Agent", "Agent", false, false},
    {"Task", "Task", false, false},
    {"TaskWithSuffix", "Tasks", false, true},
    {"StartOfAgent", "Agen", false, true},
    {"LowerCaseTask", "task", false, true},
    {"NonAscii", "T\xC3\xA4sk", false, true},
};

class NameTest : public ::quillmere::testing::TableTest<NameCase> {};

// The parser hands over UTF-8 views, other callers UTF-16 or Latin-1 text: all three decide alike.
TABLE_TEST_P(NameTest, ComparesNamesInEveryEncoding)
{
    const NameCase& c = GetParam();
    const QString utf16 = QString::fromUtf8(c.text);
    const QByteArray latin1 = utf16.toLatin1();
    const QString prompt =
        QStringLiteral("Investigate the flaky integration test and write a short report");
    for (const QAnyStringView view :
         {QAnyStringView(QUtf8StringView(c.text)), QAnyStringView(utf16),
          QAnyStringView(QLatin1StringView(latin1))}) {
        EXPECT_EQ(isHeadlessEntrypoint(view), c.headless) << view.toString().toStdString();
        EXPECT_EQ(handsOnPrompts(view), c.handedOn) << view.toString().toStdString();
        const QList<ToolCall> calls = {{view, prompt, {}, {}}};
        EXPECT_EQ(delegatedPrompts(calls),
                  c.handedOn ? QList<TemplateKey>{templateKey(prompt)} : QList<TemplateKey>{})
            << view.toString().toStdString();
    }
}

INSTANTIATE_TABLE(Cases, NameTest, kNameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The plain forms of the key and the label: the whole text lowered, split and measured. The
// functions under test read only what their result needs; on every text both must agree.
bool referenceIsWhitespace(char32_t scalar)
{
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) {
        return true;
    }
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

QString referenceTemplateKey(const QString& text)
{
    const QString lowered = text.toLower();
    std::u32string normalised;
    bool previousWasWhitespace = true;
    bool previousWasDigit = false;
    for (qsizetype at = 0; at < lowered.size() && normalised.size() < 64; ++at) {
        char32_t scalar = lowered.at(at).unicode();
        if (QChar::isHighSurrogate(scalar) && at + 1 < lowered.size() &&
            lowered.at(at + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(lowered.at(at), lowered.at(at + 1));
            ++at;
        }
        if (referenceIsWhitespace(scalar)) {
            if (!previousWasWhitespace) {
                normalised.push_back(U' ');
            }
            previousWasWhitespace = true;
            previousWasDigit = false;
        } else if (QChar::category(scalar) == QChar::Number_DecimalDigit) {
            if (!previousWasDigit) {
                normalised.push_back(U'#');
            }
            previousWasDigit = true;
            previousWasWhitespace = false;
        } else {
            normalised.push_back(scalar);
            previousWasWhitespace = false;
            previousWasDigit = false;
        }
    }
    while (!normalised.empty() && normalised.back() == U' ') {
        normalised.pop_back();
    }
    if (normalised.size() < 40) {
        return QString();
    }
    const QByteArray utf8 =
        QString::fromUcs4(normalised.data(), static_cast<qsizetype>(normalised.size())).toUtf8();
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : utf8) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

QList<qsizetype> referenceGraphemeEnds(const QString& text, qsizetype limit)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (ends.size() < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        ends.append(next);
    }
    return ends;
}

std::optional<QString> referenceLabel(const QString& text)
{
    const auto isNewline = [](QChar c) {
        const char16_t code = c.unicode();
        return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
    };
    const auto isSpaceOrTab = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    QStringView firstLine;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isNewline(text.at(at))) {
            continue;
        }
        QStringView piece = QStringView(text).mid(start, at - start);
        start = at + 1;
        while (!piece.isEmpty() && isSpaceOrTab(piece.front())) {
            piece = piece.mid(1);
        }
        while (!piece.isEmpty() && isSpaceOrTab(piece.back())) {
            piece.chop(1);
        }
        if (!piece.isEmpty()) {
            firstLine = piece;
            break;
        }
    }
    QString joined;
    qsizetype wordStart = -1;
    for (qsizetype at = 0; at <= firstLine.size(); ++at) {
        const bool space = at == firstLine.size() || firstLine.at(at).isSpace();
        if (!space && wordStart < 0) {
            wordStart = at;
        } else if (space && wordStart >= 0) {
            if (!joined.isEmpty()) {
                joined.append(u' ');
            }
            joined.append(firstLine.mid(wordStart, at - wordStart));
            wordStart = -1;
        }
    }
    qsizetype skip = 0;
    while (skip < joined.size() && QStringView(u"#*>-_` ").contains(joined.at(skip))) {
        ++skip;
    }
    QString label = joined.mid(skip);
    if (label.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype sentenceEnd = label.indexOf(QLatin1StringView(". "));
    if (sentenceEnd >= 0 && referenceGraphemeEnds(label.left(sentenceEnd), 12).size() >= 12) {
        label = label.left(sentenceEnd);
    }
    const QList<qsizetype> ends = referenceGraphemeEnds(label, 81);
    if (ends.size() <= 80) {
        return label;
    }
    const QString head = label.left(ends.at(79));
    const qsizetype lastSpace = head.lastIndexOf(u' ');
    return lastSpace >= 0 ? head.left(lastSpace) : head;
}

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int at = 0; at < times; ++at) {
        out += piece;
    }
    return out;
}

struct ReferenceCase {
    const char* name;
    QString text;
};

const ReferenceCase kReferenceCases[] = {
    {"Ascii", QStringLiteral("Refactor the parser so every line is read once. Then run all tests")},
    {"LongAsciiLine", repeated(QStringLiteral("word "), 900)},
    {"LongSentence", repeated(QStringLiteral("word "), 70) + QStringLiteral(". tail")},
    {"SentenceAtTheCut", repeated(QStringLiteral("abcd "), 16) + QStringLiteral(". tail")},
    {"SentenceJustBeforeTheCut", repeated(QStringLiteral("abcd "), 15) + QStringLiteral("abc. x")},
    // The ASCII reading sees 82 joined characters: sentence ends and cuts around them.
    {"SentenceEndsAtEighty",
     repeated(QStringLiteral("abc "), 19) + QStringLiteral("abcd. tail words here")},
    {"SentenceEndsAtEightyOne",
     repeated(QStringLiteral("abc "), 19) + QStringLiteral("abcde. tail words here")},
    {"ElevenCharacterSentence",
     QStringLiteral("Fix it rite. ") + repeated(QStringLiteral("x "), 50)},
    {"TwelveCharacterSentence",
     QStringLiteral("Fix it right. ") + repeated(QStringLiteral("x "), 50)},
    {"AccentedElevenCharacterSentence",
     QStringLiteral("Fix it r\u00efte. ") + repeated(QStringLiteral("x \u00e9 "), 30)},
    {"AccentedTwelveCharacterSentence",
     QStringLiteral("Fix it r\u00efght. ") + repeated(QStringLiteral("x \u00e9 "), 30)},
    {"MarksTabsAndSpaces", QStringLiteral("\t ## *\t> Fix\tthe   bug ## in-line\n next line")},
    {"MarksOnlyThenText", QStringLiteral("# - _ `\nsecond line")},
    {"ControlCharacters", QStringLiteral("a\x01b\x1f c\x7f ") + repeated(QStringLiteral("d "), 50)},
    {"AccentAfterTheAsciiPart",
     repeated(QStringLiteral("abcdefgh "), 10) + QStringLiteral("caf\u00e9")},
    {"AccentAtEightyOne", repeated(QStringLiteral("a"), 81) + QStringLiteral("\u00e9 b")},
    {"ManyLeadingMarks", repeated(QStringLiteral("#"), 700) + QStringLiteral(" Title here")},
    {"LeadingBlankLines", repeated(QStringLiteral(" \t\n"), 200) + QStringLiteral("text")},
    {"WideSpaces", repeated(QStringLiteral("a\u3000\u00a0\u2003"), 300)},
    {"LineSeparators", QStringLiteral("\u2028\u2029\u0085\r\n  first line\u2028second")},
    {"Combining", repeated(QStringLiteral("e\u0301\u0323\u0308"), 200)},
    {"CombiningAtTheBudget",
     repeated(QStringLiteral("a"), 255) + repeated(QStringLiteral("\u0301"), 400)},
    // 80 characters end 256 code units in, the last one's final mark just after.
    {"CharacterSplitAtTheBudget",
     QStringLiteral("a") + repeated(QStringLiteral("e\u0301\u0323"), 60) +
         repeated(QStringLiteral("e\u0301\u0323\u0308"), 19) + QStringLiteral(" more words")},
    {"AsciiThenMark", repeated(QStringLiteral("a"), 81) + QStringLiteral("\u0301 more")},
    {"AsciiThenMarkAtEighty", repeated(QStringLiteral("a"), 80) + QStringLiteral("\u0301 b")},
    {"Emoji",
     repeated(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA "),
              60)},
    {"SkinTones", repeated(QStringLiteral("\U0001F44D\U0001F3FD"), 200)},
    {"Flags", repeated(QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB"), 100)},
    // Joined emoji, one joiner too many, and a joiner after a character that is no emoji.
    {"JoinedEmojiAtTheCut", repeated(QStringLiteral("a"), 78) +
                                QStringLiteral("\U0001F468\u200D\U0001F469\u200D") +
                                QStringLiteral("\U0001F467\u200D\U0001F466 tail")},
    {"TwoJoiners", repeated(QStringLiteral("\U0001F44D\U0001F3FD\u200D\u200D\U0001F44D "), 30)},
    {"JoinerAfterLetterAndMark", repeated(QStringLiteral("x\u0308\u200D\U0001F44D a\u200Db "), 30)},
    {"JoinedSymbols", repeated(QStringLiteral("\U0001F469\u200D\u2695\uFE0F \u2640\u200D"), 40)},
    // Qt pairs no regional indicators right after an emoji or a symbol that may be one.
    {"FlagsAfterEmoji", repeated(QStringLiteral("\u2642\U0001F1EA\U0001F1EA\U0001F1E9 "), 40)},
    {"FlagsAfterCopyright", repeated(QStringLiteral("\u00a9\U0001F1E9\U0001F1EA "), 40)},
    {"FlagsAfterMarks", repeated(QStringLiteral("\U0001F44D\u0301\U0001F1E9\U0001F1EA "), 40)},
    {"Keycaps", repeated(QStringLiteral("1\uFE0F\u20E3#\uFE0F\u20E3 "), 40)},
    // Scripts whose clusters Qt forms its own way.
    {"Tibetan", repeated(QStringLiteral("\u0F56\u0F7C\u0F51\u0F0B\U0001F44D "), 40)},
    {"Devanagari", repeated(QStringLiteral("\u0915\u094D\u0937\u093F "), 60)},
    {"Thai", repeated(QStringLiteral("\u0E01\u0E33\u0E19\u0E49\u0E33 "), 60)},
    {"Hangul", repeated(QStringLiteral("\u1100\u1161\u11A8 "), 100)},
    {"Cjk", repeated(QStringLiteral("\u89e3\u6790\u5668\u3002 "), 100)},
    {"TurkishAndDigits", repeated(QStringLiteral("\u0130STANBUL \u0663\u0664 DIYARBAKIR 12 "), 20)},
    {"Greek", repeated(QStringLiteral("\u03a3\u03a6\u0391\u039b\u039c\u0391 "), 40)},
    {"LoneSurrogates", QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" and ") +
                           QChar(0xDC00) + repeated(QStringLiteral(" words"), 20)},
    // ASCII words read in runs: after marks that fill the room, after emoji and symbols, at a
    // trailing space and around runs of spaces.
    {"AsciiWordsFillTheRoom",
     repeated(QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 30), 15) +
         repeated(QStringLiteral("abc def "), 20)},
    {"AsciiWordsAfterEmoji", repeated(QStringLiteral("\U0001F44Dabc \u00a9def \u200Dghi "), 10)},
    {"TrailingSpace", QStringLiteral("short words end ")},
    {"SpacesAndTabsBetweenWords", repeated(QStringLiteral("ab  cd\t ef \t"), 12)},
    {"LoneHighSurrogateLast", QStringLiteral("ends with ") + QChar(0xD83D)},
    {"HighSurrogateBeforeAPair", QStringLiteral("x") + QChar(0xD83D) + QChar(0xD83D) +
                                     QChar(0xDE00) + QStringLiteral(" y ") + QChar(0xDE00)},
    {"CodeBlock", QStringLiteral("```cpp\nint main() { return 0; }\n```\nWhy?")},
    {"PastedLog",
     repeated(QStringLiteral("2026-03-14T10:11:12.345Z ERROR [worker-3] cache miss 17\n"), 40)},
    {"OnlyMarks", QStringLiteral("## - > `")},
    {"Blank", QStringLiteral(" \t\n\u3000")},
    {"Empty", QString()},
    // Non-ASCII labels read in one pass: their cut, sentences and spaces around the limit.
    {"AccentedEighty", repeated(QStringLiteral("\u00e9"), 80)},
    {"AccentedEightyOne", repeated(QStringLiteral("\u00e9"), 81)},
    {"AccentedEightyTwo", repeated(QStringLiteral("\u00e9"), 82)},
    {"AccentedWordsCut", repeated(QStringLiteral("\u00e9t\u00e9 "), 30)},
    {"AccentedSentenceEndsAtEightyOne",
     repeated(QStringLiteral("\u00e9t\u00e9 "), 20) + QStringLiteral("\u00e9. tail words")},
    {"AccentedSentenceEndsAtEighty",
     repeated(QStringLiteral("\u00e9t\u00e9 "), 19) + QStringLiteral("\u00e9t\u00e9. tail words")},
    {"EmojiSentenceAtTheCut", repeated(QStringLiteral("\U0001F44D\U0001F3FD "), 40) +
                                  QStringLiteral("\U0001F44D. next sentence")},
    {"FamilyAtTheCut", repeated(QStringLiteral("\u00e9"), 79) +
                           QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 tail")},
    {"FlagAtTheCut", repeated(QStringLiteral("\u00e9"), 79) +
                         QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 tail")},
    {"MarkAfterTheCut", repeated(QStringLiteral("\u00e9"), 81) + QStringLiteral("\u0301 more")},
    {"WideSpacesBetweenWords", repeated(QStringLiteral("caf\u00e9\u3000\u00a0\u2003"), 40)},
    {"LeadingMarksThenAccents", QStringLiteral("## > - \u00e9t\u00e9 \u00e0 Paris")},
    {"AccentThenNewline", QStringLiteral("caf\u00e9\nsecond line")},
    {"AccentThenLineSeparator", QStringLiteral("caf\u00e9\u2028second line")},
    {"AccentThenControl", QStringLiteral("caf\u00e9 \x01 ") + repeated(QStringLiteral("d "), 50)},
    {"AccentThenHangul",
     QStringLiteral("caf\u00e9 ") + repeated(QStringLiteral("\u1100\u1161 "), 50)},
    {"MarksBeyondTheRoom",
     repeated(QStringLiteral("a") + repeated(QStringLiteral("\u0301"), 60), 12)},
    {"CyrillicAndGreekCapitals",
     repeated(QStringLiteral("\u041e\u0428\u0418\u0411\u041a\u0410 \u03a3\u03a6 "), 20)},
    {"KelvinAndAngstrom", repeated(QStringLiteral("\u212a\u212b\u2160\u24b6 "), 30)},
};

class ReferenceTest : public ::quillmere::testing::TableTest<ReferenceCase> {};

TABLE_TEST_P(ReferenceTest, KeyAndLabelMatchThePlainForms)
{
    const QString& text = GetParam().text;
    const QByteArray utf8 = text.toUtf8();
    const QString expectedKey = referenceTemplateKey(text);
    EXPECT_EQ(templateKey(text), expectedKey);
    const std::optional<QString> expectedLabel = referenceLabel(text);
    EXPECT_EQ(promptLabel(text), expectedLabel);
    // The UTF-8 labels are the labels' toUtf8(), lone surrogates as "?".
    const std::optional<QByteArray> expectedUtf8 =
        expectedLabel ? std::optional<QByteArray>(expectedLabel->toUtf8()) : std::nullopt;
    EXPECT_EQ(promptLabelUtf8(text), expectedUtf8);
    if (QString::fromUtf8(utf8) == text) { // UTF-8 cannot carry a lone surrogate
        EXPECT_EQ(templateKey(QUtf8StringView(utf8)), expectedKey);
        EXPECT_EQ(promptLabel(QUtf8StringView(utf8)), expectedLabel);
        EXPECT_EQ(promptLabelUtf8(QUtf8StringView(utf8)), expectedUtf8);
    }
}

INSTANTIATE_TABLE(Cases, ReferenceTest, kReferenceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Bytes that break the UTF-8 contract read as U+FFFD a byte, the bytes after a broken
// sequence read again; a lead byte above 0xF4 still reads as the start of four.
struct InvalidUtf8Case {
    const char* name;
    QByteArray bytes;
    QString read;
};

const QString kInvalidLead = repeated(QStringLiteral("plenty of words before "), 3);

const InvalidUtf8Case kInvalidUtf8Cases[] = {
    {"LoneContinuation", "abc \x80 def", QStringLiteral("abc \uFFFD def")},
    {"TwoBytesCut", "abc \xC3( def", QStringLiteral("abc \uFFFD( def")},
    {"ThreeBytesCut", "abc \xE2\x82( def", QStringLiteral("abc \uFFFD\uFFFD( def")},
    {"FourBytesCut", "abc \xF0\x9F\x98( def", QStringLiteral("abc \uFFFD\uFFFD\uFFFD( def")},
    {"EndsInsideASequence", "abc def \xE2\x82", QStringLiteral("abc def \uFFFD\uFFFD")},
    {"LeadAboveF4", "abc \xF8\x88\x80\x80 def", QStringLiteral("abc \u8000 def")},
    {"ValidMix", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
     QStringLiteral("caf\u00e9 \u20ac \U0001F600")},
};

class InvalidUtf8Test : public ::quillmere::testing::TableTest<InvalidUtf8Case> {};

TABLE_TEST_P(InvalidUtf8Test, ReadsAsReplacementCharacters)
{
    const QByteArray bytes = kInvalidLead.toUtf8() + GetParam().bytes;
    const QString read = kInvalidLead + GetParam().read;
    EXPECT_EQ(templateKey(QUtf8StringView(bytes)), templateKey(read));
    EXPECT_EQ(promptLabel(QUtf8StringView(bytes)), promptLabel(read));
    EXPECT_EQ(promptLabel(QUtf8StringView(GetParam().bytes)), promptLabel(GetParam().read));
}

INSTANTIATE_TABLE(Cases, InvalidUtf8Test, kInvalidUtf8Cases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Texts of ASCII words, single and repeated spaces, tabs, line ends, digits, controls and a few
// other scalars, in UTF-8 and UTF-16: ASCII words are read a word of bytes at a time, the rest
// one by one, and both give the plain form's key wherever the words fall.
TEST(PromptClassificationTest, KeysOfMixedTextsMatchThePlainForm)
{
    const std::array<QString, 14> pieces{
        QStringLiteral("Review"),     QStringLiteral("the"),   QStringLiteral(" "),
        QStringLiteral("  "),         QStringLiteral("\t"),    QStringLiteral("\n"),
        QStringLiteral("42"),         QStringLiteral("PR-7"),  QStringLiteral("caf\u00e9"),
        QStringLiteral("\u0001"),     QStringLiteral("\x7f"),  QStringLiteral("\U0001F600"),
        QStringLiteral("README.md,"), QStringLiteral("\u00A0")};
    std::mt19937 random(41);
    int mismatches = 0;
    for (int text = 0; text < 4000; ++text) {
        QString prompt;
        const int count = static_cast<int>(random() % 40);
        for (int piece = 0; piece < count; ++piece) {
            prompt += pieces[random() % pieces.size()];
        }
        const QString expected = referenceTemplateKey(prompt);
        if (templateKey(prompt) != expected ||
            templateKey(QUtf8StringView(prompt.toUtf8())) != expected) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every assigned scalar lowered and classed as QString does it, in UTF-16 and in UTF-8: thirty
// at a time, each after an "x" so that no run of digits or spaces merges them.
TEST(PromptClassificationTest, KeysMatchThePlainFormForEveryScalar)
{
    std::vector<char32_t> scalars;
    for (char32_t scalar = 0x80; scalar <= 0x10FFFF; ++scalar) {
        const QChar::Category category = QChar::category(scalar);
        if (category != QChar::Other_NotAssigned && category != QChar::Other_PrivateUse &&
            category != QChar::Other_Surrogate) {
            scalars.push_back(scalar);
        }
    }
    int mismatches = 0;
    for (std::size_t at = 0; at < scalars.size(); at += 30) {
        const qsizetype count =
            static_cast<qsizetype>(std::min<std::size_t>(30, scalars.size() - at));
        QString text = QStringLiteral("abcd");
        for (qsizetype offset = 0; offset < count; ++offset) {
            text += u'x';
            text += QString::fromUcs4(&scalars[at + static_cast<std::size_t>(offset)], 1);
        }
        const QString expected = referenceTemplateKey(text);
        if (templateKey(text) != expected ||
            templateKey(QUtf8StringView(text.toUtf8())) != expected) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every assigned scalar at the label's cut, alone, with a mark, with a joiner and an emoji and
// beside regional indicators, in UTF-16 and in UTF-8.
TEST(PromptClassificationTest, LabelsMatchThePlainFormAroundEveryScalar)
{
    const QString lead = repeated(QStringLiteral("ab "), 26);
    int mismatches = 0;
    for (char32_t scalar = 0x80; scalar <= 0x10FFFF; ++scalar) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse ||
            category == QChar::Other_Surrogate) {
            continue;
        }
        const QString one = QString::fromUcs4(&scalar, 1);
        const QString text = lead + one + QStringLiteral("\u0301") + one +
                             QStringLiteral("\u200D\U0001F44D\U0001F1E9") + one +
                             QStringLiteral("\U0001F1EA\U0001F1E9 tail");
        const std::optional<QString> expected = referenceLabel(text);
        const std::optional<QByteArray> expectedUtf8 =
            expected ? std::optional<QByteArray>(expected->toUtf8()) : std::nullopt;
        if (promptLabel(text) != expected ||
            promptLabel(QUtf8StringView(text.toUtf8())) != expected ||
            promptLabelUtf8(QUtf8StringView(text.toUtf8())) != expectedUtf8) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Words of ASCII are read eight bytes at a time: each piece at every offset into those bytes,
// and so at every length around the label's cut, in UTF-16 and in UTF-8.
TEST(PromptClassificationTest, LabelsMatchThePlainFormAtEveryOffset)
{
    const QString pieces[] = {
        QStringLiteral(" "),        QStringLiteral("  "),
        QStringLiteral("\t"),       QStringLiteral(". "),
        QStringLiteral(".  "),      QStringLiteral(" . "),
        QStringLiteral("~ \x7f"),   QStringLiteral("\x01"),
        QStringLiteral("\u00e9 "),  QStringLiteral("\u0301"),
        QStringLiteral("\u00a0"),   QStringLiteral("\U0001F44D."),
        QStringLiteral(" \n"),      QStringLiteral("\u3000"),
        QStringLiteral("x\u0308 "), QStringLiteral(" \u4e2d\u6587"),
    };
    int mismatches = 0;
    for (const QString& piece : pieces) {
        for (int lead = 0; lead < 96; ++lead) {
            const QString text = QStringLiteral("Fix") + repeated(QStringLiteral("w"), lead) +
                                 piece + repeated(QStringLiteral("ab cd. "), 16);
            const std::optional<QString> expected = referenceLabel(text);
            const std::optional<QByteArray> expectedUtf8 =
                expected ? std::optional<QByteArray>(expected->toUtf8()) : std::nullopt;
            if (promptLabel(text) != expected ||
                promptLabelUtf8(QUtf8StringView(text.toUtf8())) != expectedUtf8) {
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace quillmere::insights::ClaudeAutomation
